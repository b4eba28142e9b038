#pragma once
// Work on the entries of one archive, split across worker threads.
//
// The work comes as jobs (an entry to test, a run of entries to extract).
// Each worker opens the archive file read-only for itself when it starts and
// runs the jobs it takes on that archive object: no engine object is ever
// shared between threads, only the directory as the calling thread read it,
// which never changes. Jobs are taken from one shared counter, the
// largest first and then the rest in the order given, so that the workers
// finish together; results are handed back on the calling thread strictly
// in job order, so that whatever a command prints reads as it would with
// one thread.
//
// With one thread, or when the work is too small to pay for opening the
// archive again, the jobs run on the calling thread on the caller's archive,
// one after the other, exactly as a plain loop would run them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/FolderItem.h"

class ZipArchive;

class EntryWorkers {
 public:
  // Runs job `job` on `archive` (the calling thread's archive, or a worker's).
  // Called on a worker thread: it may touch only `archive`, its entries, and
  // what belongs to this job alone.
  using Work = std::function<void(ZipArchive& archive, size_t job)>;
  // Hands job `job` back on the calling thread, in job order.
  using Deliver = std::function<void(size_t job)>;
  // Called on the calling thread as the work goes on, with the uncompressed
  // bytes done since the last call; true asks every worker to stop. A job
  // that a stop cut short is not delivered.
  using Poll = std::function<bool(uint64_t bytes)>;

  struct Plan {
    // The threads asked for; 0 chooses by the work, up to the cores.
    int threads = 0;
    // What one job costs besides its bytes, as bytes of data it would take
    // the same time to decompress: what tells many tiny jobs from few large.
    uint64_t jobCost = 0;
  };

  // Runs `sizes.size()` jobs; `sizes` are their uncompressed bytes (progress,
  // and the order in which they are dealt out). `archive` is open read-only
  // on `file`. False when a Poll stopped the work; then only the jobs before
  // the first one that did not finish were delivered.
  static bool Run(ZipArchive& archive, const FolderItem& file, const Plan& plan,
                  const std::vector<uint64_t>& sizes, const Work& work, const Deliver& deliver,
                  const Poll& poll);

  // How many threads Run uses for this work: 1 means the calling thread alone.
  static int Threads(const ZipArchive& archive, const Plan& plan,
                     const std::vector<uint64_t>& sizes);
  // The number of cores; at least 1.
  static int Cores();
};
