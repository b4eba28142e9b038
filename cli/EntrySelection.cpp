/*
 * Turns ENTRY and -x arguments into entry indices through one mark per entry number. The marks
 * start all set when there are no arguments and all clear otherwise. Each argument sets the marks
 * of what it selects, each exclusion then clears its own, and the set marks are read off in
 * archive order. Only arguments, not exclusions, that mark nothing are recorded as unmatched.
 */
#include "cli/EntrySelection.h"

#include <ostream>

#include "app/core/RowCoverage.h"
#include "cli/EntryPattern.h"
#include "cli/TextEscape.h"

namespace cli {
namespace {

// Sets `mark` to `value` for each entry that `argument` selects; whether
// there was one.
bool markSelected(const ZipArchive& archive, const std::string& argument, std::vector<bool>& mark,
                  bool value, bool guessFolders) {
  const int32_t count = archive.EntryCount();
  bool any = false;
  // A pattern is tried against every entry and is never retried as a folder.
  if (IsPattern(argument)) {
    for (int32_t i = 1; i <= count; ++i) {
      archive.LookAt(i, [&](const ZipEntry& entry) {
        if (PatternSelects(argument, entry.RawPath())) {
          mark[static_cast<size_t>(i)] = value;
          any = true;
        }
      });
    }
    return any;
  }
  std::string row = argument;
  // The second pass runs only with guessFolders and only when the first found nothing: "Photos"
  // becomes "Photos/". It is skipped for an empty row or one already ending in "/".
  for (int pass = 0; pass < (guessFolders ? 2 : 1) && !any; ++pass) {
    if (pass == 1) {
      if (row.empty() || row.back() == '/') break;
      row += '/';
    }
    for (int32_t i = 1; i <= count; ++i) {
      archive.LookAt(i, [&](const ZipEntry& entry) {
        if (RowCovers(row, entry.RawPath())) {
          mark[static_cast<size_t>(i)] = value;
          any = true;
        }
      });
    }
  }
  return any;
}

}  // namespace

EntrySelection SelectEntries(const ZipArchive& archive, const std::vector<std::string>& patterns,
                             const std::vector<std::string>& excludes, bool guessFolders) {
  EntrySelection selection;
  const int32_t count = archive.EntryCount();
  // One slot more than the count, because entries are numbered from 1 and slot 0 stays unused.
  std::vector<bool> picked(static_cast<size_t>(count) + 1, patterns.empty());
  for (const std::string& pattern : patterns) {
    if (!markSelected(archive, pattern, picked, true, guessFolders)) selection.unmatched.push_back(pattern);
  }
  // Exclusions run after every argument, so an excluded entry stays out whatever order the options
  // came in.
  for (const std::string& pattern : excludes) markSelected(archive, pattern, picked, false, guessFolders);
  for (int32_t i = 1; i <= count; ++i) {
    if (picked[static_cast<size_t>(i)]) selection.indices.push_back(i);
  }
  return selection;
}

EntrySelection SelectAndReport(const ZipArchive& archive, const std::vector<std::string>& patterns,
                               const std::vector<std::string>& excludes, CommandContext& ctx,
                               int& status) {
  EntrySelection selection = SelectEntries(archive, patterns, excludes);
  for (const std::string& pattern : selection.unmatched) {
    ctx.err << "pellarc: no entry matches \"" << EscapeForTerminal(pattern) << "\"\n";
    status = 1;
  }
  return selection;
}

uint64_t SelectedBytes(const ZipArchive& archive, const EntrySelection& selection) {
  uint64_t total = 0;
  for (int32_t i : selection.indices) {
    total += archive.EntrySize64(i);
  }
  return total;
}

}  // namespace cli
