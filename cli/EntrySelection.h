#pragma once
// Which entries the ENTRY arguments of list, test, extract, delete and info
// pick. An argument without wildcards selects what a list row with that raw
// path covers (RowCovers), so a folder path ending in "/" takes the folder
// and everything below it; one that covers nothing as given is tried once
// more as a folder ("Photos" as "Photos/"), since typing the slash is easy
// to forget. An argument with wildcards is a pattern (EntryPattern.h). No
// arguments select every entry. Exclusions (-x) take away what they select,
// by the same rules.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "engine/ZipArchive.h"

namespace cli {

struct EntrySelection {
  // Entry indices, in archive order, each once.
  std::vector<int32_t> indices;
  // The arguments that selected nothing.
  std::vector<std::string> unmatched;
};

// Without `guessFolders` a path selects no folder unless it ends in "/": for
// delete, where a guess costs data.
EntrySelection SelectEntries(const ZipArchive& archive, const std::vector<std::string>& patterns,
                             const std::vector<std::string>& excludes = {},
                             bool guessFolders = true);

// The same, naming on ctx.err each argument that selected nothing; `status`
// becomes 1 when there was one.
EntrySelection SelectAndReport(const ZipArchive& archive, const std::vector<std::string>& patterns,
                               const std::vector<std::string>& excludes, CommandContext& ctx,
                               int& status);

// The -x and --exclude values a command was given.
inline std::vector<std::string> Excludes(const Arguments& parsed) {
  return parsed.Values(kExcludeOption.name, kExcludeLongOption.name);
}

// The uncompressed bytes of the selected entries, for a progress bar.
uint64_t SelectedBytes(const ZipArchive& archive, const EntrySelection& selection);

}  // namespace cli
