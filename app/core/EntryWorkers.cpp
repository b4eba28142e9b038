#include "app/core/EntryWorkers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>

#include "engine/ZipArchive.h"
#include "engine/ZipProgressNotifier.h"
#include "platform/Processors.h"
#include "platform/Threads.h"

namespace {

// What opening the archive costs a worker, per entry of the archive, in
// bytes of decompression that take as long (measured: reading the directory
// costs about as much as inflating 400 bytes an entry; taking the directory
// the calling thread read, as workers on an archive opened for reading do,
// about as much as 4, counted here twice over).
constexpr uint64_t kOpenCostPerEntry = 400;
constexpr uint64_t kSharedOpenCostPerEntry = 8;
// Below this much work a thread costs more than it saves.
constexpr uint64_t kLeastWork = 1u << 20;
// A job this large goes out before the others, so that no worker is left
// with a large entry when the rest are done.
constexpr uint64_t kLargeJob = 4u << 20;
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// Small jobs are taken in runs of up to this many, or this much work, so
// that taking a job and handing it back costs little beside it.
constexpr size_t kMostJobsATake = 64;
constexpr uint64_t kMostWorkATake = 256u << 10;

// A worker archive's notifier: counts the bytes its entries report and
// passes the stop on to the running entry. The count reaches the shared one
// in steps (Flush), not with every report: a counter that two threads write
// all the time costs more than a small entry's work.
class WorkerNotifier : public ZipProgressNotifier {
 public:
  WorkerNotifier(std::atomic<uint64_t>& bytes, const std::atomic<bool>& stop)
      : bytes_(bytes), stop_(stop) {}
  void ReportProgress(ZipEntry&, int32_t, int32_t done, bool& abort) override {
    // Sizes come as the record's signed 32-bit values.
    const uint64_t now = static_cast<uint32_t>(done);
    // Each entry starts with a report of 0: the next entry of the job.
    if (now == 0) {
      jobReported_ += reported_;
      reported_ = 0;
    }
    if (now > reported_) {
      add(now - reported_);
      reported_ = now;
    }
    abort = stop_.load(std::memory_order_relaxed);
  }
  // The job is over, however it ended: all of its bytes count as done.
  void JobDone(uint64_t size) {
    if (size > jobReported_ + reported_) add(size - jobReported_ - reported_);
    jobReported_ = 0;
    reported_ = 0;
  }
  void Flush() {
    if (pending_ != 0) bytes_.fetch_add(pending_, std::memory_order_relaxed);
    pending_ = 0;
  }

 private:
  static constexpr uint64_t kFlushAt = 1u << 20;
  void add(uint64_t n) {
    pending_ += n;
    if (pending_ >= kFlushAt) Flush();
  }
  std::atomic<uint64_t>& bytes_;
  const std::atomic<bool>& stop_;
  uint64_t reported_ = 0;
  uint64_t jobReported_ = 0;
  uint64_t pending_ = 0;
};

// The same on the calling thread's own archive: reports go straight to Poll.
class InlineNotifier : public ZipProgressNotifier {
 public:
  // `shared`: where workers count their bytes, handed on with these; none
  // when there are no workers.
  InlineNotifier(const EntryWorkers::Poll& poll, std::atomic<uint64_t>* shared)
      : poll_(poll), shared_(shared) {}
  void ReportProgress(ZipEntry&, int32_t, int32_t done, bool& abort) override {
    const uint64_t now = static_cast<uint32_t>(done);
    if (now == 0) {
      done_ += reported_;
      reported_ = 0;
    }
    uint64_t delta = 0;
    if (now > reported_) {
      delta = now - reported_;
      reported_ = now;
    }
    delta += fromOthers();
    if (poll_(delta)) stopped = true;
    abort = stopped;
  }
  // Moves past the rest of a job; true when Poll asked to stop.
  bool JobDone(uint64_t size) {
    const uint64_t rest = size > done_ + reported_ ? size - done_ - reported_ : 0;
    done_ = 0;
    reported_ = 0;
    if (poll_(rest + fromOthers())) stopped = true;
    return stopped;
  }
  bool stopped = false;

 private:
  // What the workers counted since the last look; the shared counter is
  // written only when there is something to take.
  uint64_t fromOthers() {
    if (!shared_ || shared_->load(std::memory_order_relaxed) == 0) return 0;
    return shared_->exchange(0, std::memory_order_relaxed);
  }
  const EntryWorkers::Poll& poll_;
  std::atomic<uint64_t>* shared_;
  uint64_t reported_ = 0;
  uint64_t done_ = 0;
};

// The order in which jobs are dealt out: the large ones first, largest
// first, then the others in their own order.
std::vector<size_t> dealingOrder(const std::vector<uint64_t>& sizes) {
  std::vector<size_t> order;
  order.reserve(sizes.size());
  for (size_t job = 0; job < sizes.size(); ++job) {
    if (sizes[job] >= kLargeJob) order.push_back(job);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  for (size_t job = 0; job < sizes.size(); ++job) {
    if (sizes[job] < kLargeJob) order.push_back(job);
  }
  return order;
}

// Cuts the dealing order into takes: the positions in `order` where each take
// starts, and one past the last. A take is a run of jobs that together cost
// little, or one job alone.
std::vector<size_t> takes(const std::vector<size_t>& order, const std::vector<uint64_t>& sizes,
                          uint64_t jobCost) {
  std::vector<size_t> starts;
  uint64_t work = kMostWorkATake;
  size_t count = kMostJobsATake;
  for (size_t k = 0; k < order.size(); ++k) {
    const uint64_t cost = sizes[order[k]] + jobCost;
    if (count == kMostJobsATake || work + cost > kMostWorkATake) {
      starts.push_back(k);
      work = 0;
      count = 0;
    }
    work += cost;
    ++count;
  }
  starts.push_back(order.size());
  return starts;
}

}  // namespace

int EntryWorkers::Cores() { return std::min(ProcessorCount(), 256); }

int EntryWorkers::Threads(const ZipArchive& archive, const Plan& plan,
                          const std::vector<uint64_t>& sizes) {
  if (sizes.size() < 2) return 1;
  const int most = static_cast<int>(std::min<size_t>(sizes.size(), 256));
  if (plan.threads > 0) return std::min(plan.threads, most);
  const int n = std::min(Cores(), most);
  if (n < 2) return 1;
  // The calling thread works from the start; each other thread first opens
  // the archive, and then shares what is left. With work W and an opening
  // costing O, n threads take about (W + (n-1) O) / n against W for one:
  // they pay off when O < W.
  const uint64_t work = std::accumulate(sizes.begin(), sizes.end(), uint64_t{0}) +
                        plan.jobCost * sizes.size();
  const uint64_t open = (archive.IsWritable() ? kOpenCostPerEntry : kSharedOpenCostPerEntry) *
                        static_cast<uint64_t>(archive.EntryCount());
  return work >= kLeastWork && open < work ? n : 1;
}

bool EntryWorkers::Run(ZipArchive& archive, const FolderItem& file, const Plan& plan,
                       const std::vector<uint64_t>& sizes, const Work& work,
                       const Deliver& deliver, const Poll& poll) {
  const size_t jobs = sizes.size();
  const int threads = Threads(archive, plan, sizes);
  if (threads <= 1) {
    auto notifier = std::make_shared<InlineNotifier>(poll, nullptr);
    archive.SetProgressMonitor(notifier);
    for (size_t job = 0; job < jobs; ++job) {
      work(archive, job);
      if (notifier->stopped) break;
      deliver(job);
      if (notifier->JobDone(sizes[job])) break;
    }
    archive.SetProgressMonitor(nullptr);
    return !notifier->stopped;
  }

  // The calling thread works too, on its own archive, between handing back
  // what is ready: it saves one opening of the archive, and it is busy
  // while the workers open theirs.
  const std::vector<size_t> order = dealingOrder(sizes);
  const std::vector<size_t> starts = takes(order, sizes, plan.jobCost);
  const size_t takeCount = starts.size() - 1;
  // Each on a cache line of its own: the threads write them at different
  // rates.
  alignas(64) std::atomic<size_t> next{0};
  alignas(64) std::atomic<bool> stop{false};
  alignas(64) std::atomic<uint64_t> bytes{0};
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by `mutex`.
  std::vector<char> finished(jobs, 0);
  int running = threads - 1;
  std::exception_ptr failure;

  // Marks the jobs at `order` positions [from, to) finished.
  auto markFinished = [&](size_t from, size_t to) {
    std::lock_guard lock(mutex);
    // A job that ran into a stop may be cut short: it does not count.
    if (!stop.load()) {
      for (size_t k = from; k < to; ++k) finished[order[k]] = 1;
    }
    changed.notify_one();
  };
  // The workers take the directory as the calling thread read it, rather
  // than each reading and checking it again.
  const std::shared_ptr<const ZipArchive::SharedDirectory> shared = archive.ShareDirectory();
  auto worker = [&] {
    try {
      ZipArchive own;
      if (shared ? own.OpenShared(file, *shared) : own.Open(file, false)) {
        auto notifier = std::make_shared<WorkerNotifier>(bytes, stop);
        own.SetProgressMonitor(notifier);
        // What every job needs, read from here. The originals lie among the
        // calling thread's own variables, which it changes with each job it
        // runs: read there from another core, they made every job wait for
        // their cache line.
        const Work ownWork = work;
        const size_t* const jobAt = order.data();
        const size_t* const takeAt = starts.data();
        const uint64_t* const sizeOf = sizes.data();
        for (size_t t; !stop.load() && (t = next.fetch_add(1)) < takeCount;) {
          size_t k = takeAt[t];
          for (; k < takeAt[t + 1] && !stop.load(); ++k) {
            const size_t job = jobAt[k];
            ownWork(own, job);
            notifier->JobDone(sizeOf[job]);
          }
          notifier->Flush();
          markFinished(takeAt[t], k);
        }
        own.SetProgressMonitor(nullptr);
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
    std::lock_guard lock(mutex);
    --running;
    changed.notify_one();
  };
  std::vector<WorkerThread> pool;
  pool.reserve(static_cast<size_t>(threads - 1));
  auto joinAll = [&] {
    stop = true;
    for (auto& thread : pool) thread.Join();
  };

  bool stopped = false;
  try {
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    auto notifier = std::make_shared<InlineNotifier>(poll, &bytes);
    archive.SetProgressMonitor(notifier);
    size_t delivered = 0;
    while (delivered < jobs && !stopped) {
      size_t ready = delivered;
      {
        std::lock_guard lock(mutex);
        while (ready < jobs && finished[ready]) ++ready;
      }
      for (; delivered < ready; ++delivered) deliver(delivered);
      if (delivered == jobs) break;
      if (notifier->JobDone(0)) {
        stopped = true;
        break;
      }
      if (size_t t = next.fetch_add(1); t < takeCount) {
        size_t k = starts[t];
        for (; k < starts[t + 1]; ++k) {
          const size_t job = order[k];
          work(archive, job);
          if (notifier->stopped || notifier->JobDone(sizes[job])) {
            stopped = true;
            break;
          }
        }
        markFinished(starts[t], k);
        continue;
      }
      // Nothing left to take: wait for the workers' jobs, in order.
      std::unique_lock lock(mutex);
      changed.wait_for(lock, kPollInterval, [&] { return finished[delivered] || running == 0; });
      if (running == 0 && !finished[delivered]) {
        // Only a failure stops a worker before the jobs are done.
        break;
      }
    }
    archive.SetProgressMonitor(nullptr);
  } catch (...) {
    archive.SetProgressMonitor(nullptr);
    joinAll();
    throw;
  }
  if (stopped) stop = true;
  joinAll();
  if (failure) std::rethrow_exception(failure);
  return !stopped;
}
