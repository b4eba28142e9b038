#pragma once
// Rebuilding a damaged archive, as both front ends offer it: the engine's
// repair and the words that sum it up.
#include <string>

#include "engine/ZipRepair.h"
#include "platform/FolderItem.h"

struct RepairOutcome {
  // The rebuilt archive was written.
  bool written = false;
  // The damaged archive could not be read, or `out` is taken: nothing was
  // tried.
  bool notStarted = false;
  // The engine's message when nothing was written.
  std::string error;
  int32_t recovered = 0;
  int32_t lost = 0;
  // "3 entries recovered, 1 lost"
  std::string Summary() const;
  // Whether everything found is in the rebuilt archive.
  bool Complete() const { return written && lost == 0; }
};

// Rebuilds `archive` into the new file `out`; `repair` keeps what became of
// each entry.
RepairOutcome RepairArchive(const FolderItem& archive, const FolderItem& out, ZipRepair& repair);
