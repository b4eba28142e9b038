// pellarc delete ARCHIVE ENTRY... [-x PATTERN]... [--wait] [-v]
//
// Each ENTRY selects entries as EntrySelection says: the entries whose raw
// path equals it and, for a folder ("NAME/", never a guess), everything
// below it; or what a pattern matches. The entries go, then the archive is compacted so that their bytes
// go too.
#include <ostream>

#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/EntrySelection.h"
#include "cli/TextEscape.h"

namespace cli {
namespace {
const char kUsage[] = "pellarc delete ARCHIVE ENTRY... [-x PATTERN]... [--wait] [-v]";
}  // namespace

int DeleteCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args,
                      {kWaitOption, kVerboseOption, kVerboseLongOption, kExcludeOption,
                       kExcludeLongOption},
                      parsed, error)) {
    return UsageError(ctx, error, kUsage);
  }
  const bool verbose = parsed.Has(kVerboseOption.name) || parsed.Has(kVerboseLongOption.name);
  if (parsed.positional.size() < 2) {
    return UsageError(ctx, "delete needs an archive and at least one entry", kUsage);
  }
  const std::string& path = parsed.positional[0];
  const std::string shownPath = EscapeForTerminal(path);
  ZipArchive archive;
  if (!OpenExistingForWriting(archive, path, ctx, parsed.Has(kWaitOption.name))) return 2;

  int status = 0;
  const EntrySelection selection = SelectEntries(
      archive, {parsed.positional.begin() + 1, parsed.positional.end()}, Excludes(parsed), false);
  for (const std::string& row : selection.unmatched) {
    ctx.err << "pellarc: " << shownPath << ": no entry \"" << EscapeForTerminal(row) << "\"\n";
    status = 1;
  }

  if (!selection.indices.empty()) {
    for (int32_t i : selection.indices) {
      if (verbose) ctx.out << "deleting: " << EscapeForTerminal(archive.Entry(i)->RawPath()) << "\n";
    }
    // From the last down, so that the indices still to visit stay put.
    for (auto it = selection.indices.rbegin(); it != selection.indices.rend(); ++it) {
      archive.RemoveEntry(*it);
    }
    if (!archive.Compact()) {
      ctx.err << "pellarc: " << shownPath << ": " << archive.ErrorMessage() << "\n";
      status = 1;
    }
  }
  if (!archive.Close()) {
    ctx.err << "pellarc: " << shownPath << ": " << archive.ErrorMessage() << "\n";
    status = 1;
  }
  return status;
}

}  // namespace cli
