#pragma once
// Testing entries, as `pellarc test` and the desktop's Test Archive do it:
// every file entry decompressed and checked against its CRC-32 and size,
// with its Mac structure (EntryWorkers splits the entries across threads).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/core/EntryWorkers.h"

class ZipArchive;

struct EntryTestResult {
  // kFolder: a folder, which needs no test, among the entries given.
  enum class Kind { kPassed, kFailed, kSkipped, kFolder };
  Kind kind = Kind::kPassed;
  // Why it failed, or why it could not be tested (encrypted, an unknown method).
  std::string why;
};

// Tests the entries `indices` of `archive`, open read-only on `file`; folders
// among them need no test and are reported as such. `report` gets each entry's result on
// the calling thread, in the order of `indices`. False when `poll` stopped
// the test; the entries reported are then the ones before the stop.
bool TestEntries(ZipArchive& archive, const FolderItem& file, const std::vector<int32_t>& indices,
                 int threads, const std::function<void(int32_t, const EntryTestResult&)>& report,
                 const EntryWorkers::Poll& poll);
