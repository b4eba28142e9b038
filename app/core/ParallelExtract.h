#pragma once
// Extraction of many entries on worker threads, for the extraction commands
// of both front ends.
//
// The caller plans on its own thread, in archive order: it finds each
// entry's destination (MakeDestination makes the folders on the way), makes
// folders and links itself, and decides which files are plain new files:
// a destination that is not there and that no other entry of the run takes.
// Those go to the workers; everything that needs a decision (a file that is
// there, a second entry of one name, a question to the user) stays with the
// caller, who does it when its turn comes, exactly as it would on one thread.
//
// Files of one folder are extracted one after the other by one worker, in
// archive order, when one of them may rename itself (a MacBinary entry gets
// its Macintosh name back, an entry its name from its Macintosh extra field):
// a rename can only take a name in its own folder, and so it meets the other
// entries of that folder in the order one thread would. A folder's run stops
// at its first entry that stays with the caller, or whose destination turned
// out to be taken when its turn came; the rest of that folder then comes to
// the caller in order too.
//
// Results come back on the calling thread in archive order (in the order of
// the items). A stop (Poll) lets the workers finish nothing more; an entry cut
// short leaves no file behind, as every failed extraction does.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/EntryWorkers.h"
#include "platform/FolderItem.h"

class ZipArchive;

class ParallelExtract {
 public:
  enum class Mode {
    // A new plain file: a worker may extract it.
    kWorker,
    // The caller extracts it when its turn comes; the worker run of its
    // folder stops here.
    kCaller,
    // The caller dealt with it while planning (a folder, a link, an entry
    // without destination); it only waits for its turn to be reported.
    kDone,
  };

  struct Item {
    int32_t index = 0;  // the entry
    Mode mode = Mode::kDone;
    // For kWorker: where it goes, and the macOS companion (0 for none) that
    // goes onto it once it is out.
    std::optional<FolderItem> destination;
    int32_t companion = 0;
    // Whether extracting it may rename it in its folder.
    bool mayRename = false;
  };

  struct Outcome {
    bool ok = false;
    // The engine's message when extraction failed.
    std::string error;
    // The item written: the destination, or the file renamed.
    FolderItem extracted;
    // When the companion could not be applied: why (the file stays as extracted).
    std::optional<std::string> companionError;
  };

  // Runs the kWorker items; `deliver(item, outcome)` comes for every item in
  // order, with the worker's outcome, or none when the caller must do the
  // item now (kCaller and kDone items, and kWorker items a worker did not
  // get to). False when `poll` stopped the run; the items not delivered then
  // were not extracted.
  static bool Run(ZipArchive& archive, const FolderItem& file, int threads, bool macBinary,
                  const std::vector<Item>& items,
                  const std::function<void(size_t item, const Outcome* outcome)>& deliver,
                  const EntryWorkers::Poll& poll);

  // The key of an item's folder: the folder its destination lies in.
  static std::string FolderKey(const FolderItem& destination);
};
