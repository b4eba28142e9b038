#pragma once
// Converting an archive between MacBinary entries and macOS's "__MACOSX"
// pairs, as both front ends offer it: the engine's conversion and the words
// that sum it up.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ZipArchive.h"
#include "platform/FolderItem.h"

struct ConvertOutcome {
  // The converted archive was written.
  bool written = false;
  // The source could not be read, or `out` is taken: nothing was tried.
  bool notStarted = false;
  // The engine's message when nothing was written.
  std::string error;
  int32_t converted = 0;
  int32_t copied = 0;
  // "PATH: why" for each file left in its form although the other was asked
  // for; the archive was written all the same.
  std::vector<std::string> notes;
  // "2 files converted, 5 entries copied"
  std::string Summary() const;
};

// Writes `archive` in the form `to` into the new file `out`.
ConvertOutcome ConvertArchive(const FolderItem& archive, const FolderItem& out,
                              ZipArchive::ForkForm to);
