#pragma once
// Rebuilds an archive whose central directory is lost, cut off or damaged (a
// crash, another tool, a truncated download) from what its local headers
// still tell.
//
// The damaged archive is only read, never changed. Entries are found by their
// local header signatures, in file order. An entry's data ends where its
// local header says or, when the header leaves its sizes to a data descriptor
// behind the data, at the first descriptor whose compressed size is the
// distance to it and whose CRC-32 and size the data passes. Every entry whose
// data is all there and passes its CRC-32 goes into the new archive, with its
// sizes in its local header; records of the old directory that survive lend
// their attributes (made-by, external attributes, comments, extra fields) to
// the entries they describe.
//
// The new archive is written under a temporary name in the folder of `out`
// and gets its name only once it is complete: a repair that fails leaves
// nothing behind, and a file that is there already is never replaced.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FolderItem.h"

class ZipRepair {
 public:
  // What became of one entry found in the damaged archive.
  struct Finding {
    // Where its local header starts in the damaged archive.
    int64_t offset = 0;
    // UTF-8; empty when the header holds no name.
    std::string path;
    bool recovered = false;
    // For an entry lost, why; for one recovered, what the user should know
    // (it could not be checked), else empty.
    std::string note;
  };

  // Writes the rebuilt archive to `out`, which must not exist. True when the
  // new archive was written (some entries may still have been lost: see
  // Findings); false with a message when nothing was written: the damaged
  // archive can't be read, `out` exists, no entry could be recovered, or
  // writing failed. Needs the compression plug-in, which checks the data.
  bool Repair(const FolderItem& archive, const FolderItem& out);

  // Every entry found, in file order, with the last Repair's verdict.
  const std::vector<Finding>& Findings() const { return findings_; }
  int32_t RecoveredCount() const;
  int32_t LostCount() const;
  std::string ErrorMessage() const { return errmsg_; }
  // Whether the last Repair got as far as reading the damaged archive: a
  // failure before that is the caller's (no such archive, `out` exists).
  bool ArchiveRead() const { return archiveRead_; }

 private:
  class Rebuild;

  std::vector<Finding> findings_;
  std::string errmsg_;
  bool archiveRead_ = false;
};
