#include "engine/AddPipeline.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <utility>

#include "platform/Processors.h"
#include "platform/plugin/ZStream.h"
#include "platform/plugin/ZStreamBlock.h"
#include "streams/FileReader.h"

namespace {

// The gzip member framing around what a ZStream compresses; the entry gets
// only the deflate data between them.
constexpr size_t kGzipHeaderSize = 10;
constexpr size_t kGzipTrailerSize = 8;
// Input goes to a ZStream in the pieces the direct path feeds it, and is read
// in pieces of at most this.
constexpr int64_t kFeedPiece = 16384;
constexpr int64_t kReadPiece = int64_t{1} << 16;
// A look ahead over this many entries is plenty for small files, and keeps
// the files held open few.
constexpr int64_t kTasksAhead = 64;
// The most deflate refers back.
constexpr size_t kDictionarySize = 32768;
// A file of a small-file batch is taken whole up to this; a larger one is
// left to the add, which opens it again at its turn.
constexpr int64_t kSmallWhole = 65536;

// Collects what a compressing ZStream produces, without the member header.
class MemoryWriter : public IStreamWriter {
 public:
  void Write(std::string_view data) override {
    if (skip_ > 0) {
      const size_t dropped = std::min(skip_, data.size());
      data.remove_prefix(dropped);
      skip_ -= dropped;
    }
    bytes.append(data);
  }
  int32_t LastError() override { return 0; }
  std::string bytes;

 private:
  size_t skip_ = kGzipHeaderSize;
};

uint32_t Le32(const std::string& bytes, size_t at) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

}  // namespace

struct AddJob {
  // The source: a file opened by the task that reads it first, or a stream
  // open already.
  std::optional<FolderItem> item;
  SeqDataInputStreamPtr source;
  // A file job's open file, kept until the job is over so that the writer
  // can tell whether the file changed after it was read.
  BinaryStreamPtr file;
  bool opened = false;
  bool openFailed = false;
  FolderItem::Status status;
  int64_t length = -1;
  bool blocks = false;
  // Tasks: -1 until the length is known.
  int64_t taskCount = -1;

  // Under the pipeline's lock.
  int64_t claimed = 0;
  int64_t readsDone = 0;
  int64_t consumed = 0;
  bool reading = false;
  bool cancelled = false;
  struct Result {
    bool done = false;
    bool failed = false;
    bool counted = false;
    std::string bytes;
    uint32_t crc = 0;
    int64_t input = 0;
    int64_t held = 0;
  };
  // The results from task `consumed` on, oldest first. Most jobs are one
  // small file, and an empty deque costs two allocations; this costs none.
  class Results {
   public:
    Result& emplace_back() { return items_.emplace_back(); }
    Result& operator[](size_t i) { return items_[first_ + i]; }
    Result& front() { return items_[first_]; }
    Result& back() { return items_.back(); }
    void pop_back() { items_.pop_back(); }
    void clear() {
      items_.clear();
      first_ = 0;
    }
    void pop_front() {
      if (++first_ == items_.size()) {
        items_.clear();
        first_ = 0;
      } else if (first_ * 2 >= items_.size()) {
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(first_));
        first_ = 0;
      }
    }

   private:
    std::vector<Result> items_;
    size_t first_ = 0;
  };
  Results results;
  // Read in task order by one thread at a time; what the next block's
  // dictionary is made of.
  std::string tail;

  // The owner's alone: what its pieces came to.
  bool failed = false;
  int64_t fed = 0;
  uint32_t crc = 0;
  // Done by a small-file batch before the owner took it: no other thread
  // touches it any more, so the lock is not needed, and its file is closed.
  bool settled = false;
  // Made, with the memory it holds, by a worker: a worker frees it too.
  bool workerMade = false;
  // The piece handed out last, which the owner writes from.
  std::string delivered;

  bool Finished() const { return taskCount >= 0 && consumed >= taskCount; }
};

// Small files read and compressed together, by one thread, and handed to
// the owner in one go.
struct SmallFileBatch {
  FolderItem folder;
  std::vector<FolderItem> items;
  // Whoever runs the batch fills these; null for a file too large to take
  // whole. The owner takes them once `done` says so.
  std::vector<AddJobPtr> jobs;
  // Under the pipeline's lock.
  bool claimed = false;
  bool cancelled = false;
  std::atomic<bool> done{false};
};

bool AddPipeline::UsesBlocks(int64_t length) {
  if (length <= kBlockSize) return false;
  const std::shared_ptr<PluginHost> host = PluginHost::Instance();
  return ZStreamBlock::Available(*host);
}

int32_t AddPipeline::DefaultThreads() { return std::min(ProcessorCount(), 64); }

AddPipeline::AddPipeline(int32_t workers) {
  const int64_t n = std::max<int32_t>(workers, 0);
  maxBytes_ = std::max<int64_t>(4, 2 * n + 2) * kBlockSize;
  maxTasks_ = kTasksAhead + n;
  frontWindow_ = 2 * n + 2;
  maxSmallRunners_ =
      static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(n, ProcessorCount() - 1)));
  workers_.reserve(static_cast<size_t>(n));
  try {
    for (int64_t i = 0; i < n; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // Fewer threads only make it slower; the owner does what is left.
  }
}

AddPipeline::~AddPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const AddJobPtr& job : queue_) job->cancelled = true;
    for (const SmallFileBatchPtr& batch : smallQueue_) batch->cancelled = true;
  }
  workReady_.notify_all();
  readTurn_.notify_all();
  taskDone_.notify_all();
  for (WorkerThread& t : workers_) t.Join();
  // No thread runs now: the sources of unfinished file jobs are ours to
  // close.
  for (const AddJobPtr& job : queue_) {
    if (job->item && job->source) job->source->Close();
  }
  CloseAll(closing_);
}

std::vector<AddJobPtr> AddPipeline::SubmitFiles(const std::vector<const FolderItem*>& items) {
  std::vector<AddJobPtr> jobs;
  jobs.reserve(items.size());
  for (const FolderItem* item : items) {
    jobs.push_back(std::make_shared<AddJob>());
    jobs.back()->item = *item;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), jobs.begin(), jobs.end());
    WakeWorkers(jobs.size() > 1);
  }
  return jobs;
}

SmallFileBatchPtr AddPipeline::SubmitSmallFiles(const FolderItem& folder,
                                                const std::vector<const FolderItem*>& items) {
  auto batch = std::make_shared<SmallFileBatch>();
  batch->folder = folder;
  batch->items.reserve(items.size());
  for (const FolderItem* item : items) batch->items.push_back(*item);
  batch->jobs.resize(items.size());
  std::lock_guard lock(mutex_);
  smallQueue_.push_back(batch);
  // A worker that may not run it would only wake up to sleep again.
  if (smallRunners_ < maxSmallRunners_) WakeWorkers();
  return batch;
}

SmallFileBatchPtr AddPipeline::ClaimSmallFiles() {
  while (!smallQueue_.empty() && (smallQueue_.front()->claimed || smallQueue_.front()->cancelled)) {
    smallQueue_.pop_front();
  }
  for (const SmallFileBatchPtr& batch : smallQueue_) {
    if (batch->claimed || batch->cancelled) continue;
    batch->claimed = true;
    return batch;
  }
  return nullptr;
}

AddJobPtr AddPipeline::SubmitStream(SeqDataInputStreamPtr stream, int64_t length) {
  auto job = std::make_shared<AddJob>();
  job->source = std::move(stream);
  job->opened = true;
  job->length = length;
  job->blocks = UsesBlocks(length);
  job->taskCount = length <= 0 ? 0 : job->blocks ? (length + kBlockSize - 1) / kBlockSize : 1;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(job);
    WakeWorkers(true);
  }
  return job;
}

bool AddPipeline::Claimable(const AddJob& job) const {
  if (job.cancelled) return false;
  // A file's tasks beyond its first are known once it is open.
  if (job.taskCount < 0) return job.claimed == 0;
  return job.claimed < job.taskCount;
}

void AddPipeline::Claim(AddJob& job, int64_t index, bool counted) {
  job.claimed = index + 1;
  AddJob::Result& r = job.results.emplace_back();
  r.counted = counted;
  if (counted) {
    // What the task will hold: a block, or less once the length is known.
    // A file not yet opened counts for nothing until it is: most are small,
    // and counting each as a block would keep the workers few files ahead.
    // Each worker overruns the bound by at most the one file it opens.
    const int64_t remaining = job.length < 0 ? 0 : job.length - index * kBlockSize;
    r.held = std::clamp<int64_t>(remaining, 0, kBlockSize);
    heldBytes_ += r.held;
    ++heldTasks_;
  }
}

bool AddPipeline::WithinBudget() const { return heldTasks_ < maxTasks_ && heldBytes_ < maxBytes_; }

bool AddPipeline::ClaimForWorker(Task& task) {
  const bool withinBudget = WithinBudget();
  while (!queue_.empty() && !Claimable(*queue_.front()) &&
         (queue_.front()->cancelled || queue_.front()->taskCount >= 0)) {
    queue_.pop_front();
  }
  for (const AddJobPtr& job : queue_) {
    if (!Claimable(*job)) continue;
    // The budget may be taken by files behind a large one whose size became
    // known only when it was opened; the first job in line still gets a few
    // blocks ahead of the owner, or the owner would compress it alone.
    const bool first = job == queue_.front();
    if (!withinBudget && !(first && job->claimed - job->consumed < frontWindow_)) return false;
    task.job = job;
    task.index = job->claimed;
    Claim(*job, task.index, true);
    return true;
  }
  return false;
}

void AddPipeline::Release(AddJob& job, int64_t index) {
  AddJob::Result& r = job.results[static_cast<size_t>(index - job.consumed)];
  if (!r.counted) return;
  r.counted = false;
  Unhold(r.held);
}

void AddPipeline::Unhold(int64_t bytes) {
  const bool full = !WithinBudget();
  heldBytes_ -= bytes;
  --heldTasks_;
  // Only a worker stopped by the budget has news in this.
  if (full && WithinBudget()) WakeWorkers();
}

void AddPipeline::WakeWorkers(bool all) {
  if (idleWorkers_ == 0) return;
  if (all) {
    workReady_.notify_all();
  } else {
    workReady_.notify_one();
  }
}

void AddPipeline::WakeReaders() {
  if (readWaiters_ > 0) readTurn_.notify_all();
}

void AddPipeline::WakeOwner() {
  if (ownerWaits_ > 0) taskDone_.notify_all();
}

void AddPipeline::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!closing_.empty() || !retired_.empty()) {
      std::vector<SeqDataInputStreamPtr> sources;
      sources.swap(closing_);
      std::vector<AddJobPtr> jobs;
      jobs.swap(retired_);
      lock.unlock();
      CloseAll(sources);
      jobs.clear();
      lock.lock();
      continue;
    }
    Task task;
    SmallFileBatchPtr small;
    auto claim = [&] {
      return ClaimForWorker(task) ||
             (smallRunners_ < maxSmallRunners_ && (small = ClaimSmallFiles()) != nullptr);
    };
    if (!stopping_ && !claim()) {
      ++idleWorkers_;
      workReady_.wait(lock, [&] { return stopping_ || claim(); });
      --idleWorkers_;
    }
    if (small) {
      ++smallRunners_;
      lock.unlock();
      RunSmallFiles(*small, true);
      small = nullptr;
      lock.lock();
      --smallRunners_;
      continue;
    }
    if (stopping_ && !task.job) return;
    lock.unlock();
    Run(task);
    lock.lock();
  }
}

namespace {

// Compresses the input of tasks: blocks, or the whole of a small job as a
// ZStream compresses it. One last block with no dictionary comes out of a
// ZStreamBlock byte for byte as a ZStream makes it, with far less to set up
// and take down; so a small job goes that way too where the plug-in offers
// blocks. One compressor serves one thread.
class Compressor {
 public:
  // False when the compressor failed.
  bool Run(bool blocks, const std::string& input, const std::string& dictionary, bool last,
           std::string& out, uint32_t& crc) {
    if (ZStreamBlock* block = Block()) {
      out = blocks ? block->Deflate(input, dictionary, last) : block->Deflate(input, {}, true);
      crc = block->Crc();
      return block->LastError() == 0;
    }
    // Blocks are cut only where the plug-in compresses them (UsesBlocks).
    if (blocks) return false;
    auto writer = std::make_shared<MemoryWriter>();
    ZStream z(true, writer, nullptr);
    for (size_t at = 0; at < input.size(); at += kFeedPiece) {
      z.Write(std::string_view(input).substr(at, kFeedPiece));
    }
    z.Close();
    if (z.LastError() != 0 || writer->bytes.size() < kGzipTrailerSize) return false;
    out = std::move(writer->bytes);
    crc = Le32(out, out.size() - kGzipTrailerSize);
    out.resize(out.size() - kGzipTrailerSize);
    return true;
  }

 private:
  // Null where the plug-in has no block compression.
  ZStreamBlock* Block() {
    if (!looked_) {
      looked_ = true;
      std::shared_ptr<PluginHost> host = PluginHost::Instance();
      if (ZStreamBlock::Available(*host)) block_.emplace(std::move(host));
    }
    return block_ ? &*block_ : nullptr;
  }

  bool looked_ = false;
  std::optional<ZStreamBlock> block_;
};

// Reads `size` bytes, as the direct path reads: a short read does not end
// the reading, and what it left out shows in the count afterwards.
std::string ReadUpTo(SeqDataInputStream& source, int64_t size) {
  if (size <= kReadPiece) return size > 0 ? source.Read(static_cast<int32_t>(size)) : std::string();
  std::string input;
  input.reserve(static_cast<size_t>(size));
  for (int64_t remaining = size; remaining > 0;) {
    const int64_t n = std::min(remaining, kReadPiece);
    input += source.Read(static_cast<int32_t>(n));
    remaining -= n;
  }
  return input;
}

// A file opened and, when small enough, read and compressed whole as a
// ZStream compresses it.
struct WholeFile {
  FolderItem::Status status;
  BinaryStreamPtr stream;  // null when it could not be opened
  SeqDataInputStreamPtr source;
  std::string input;
  std::string out;
  uint32_t crc = 0;
  bool failed = false;
};

// Compresses what was read of a file, whole. An empty file has no data.
void CompressWhole(Compressor& compressor, WholeFile& file) {
  if (file.input.empty() && file.status.length == 0) return;
  file.failed = !compressor.Run(false, file.input, std::string(), true, file.out, file.crc);
}

// Opens `item`; when it holds at most `upTo` bytes, reads and compresses it
// whole. False for a larger file, which is left open and unread.
bool ReadWhole(const FolderItem& item, int64_t upTo, Compressor& compressor, WholeFile& file) {
  try {
    file.stream = item.OpenForReading(file.status);
    if (file.stream && file.status.length > upTo) return false;
    if (file.stream) {
      file.source = std::make_shared<FileReader>(item, file.stream);
      file.input = ReadUpTo(*file.source, file.status.length);
      CompressWhole(compressor, file);
    }
  } catch (...) {
    file.failed = true;
  }
  return true;
}

}  // namespace

bool AddPipeline::RunSmallFile(const Task& task, int64_t wholeUpTo) {
  AddJob& job = *task.job;
  WholeFile file;
  Compressor compressor;
  if (!ReadWhole(*job.item, wholeUpTo, compressor, file)) {
    // A large file: its blocks are told at once, so that they can start.
    std::lock_guard lock(mutex_);
    Opened(job, task.index, file.status, std::move(file.stream), nullptr);
    return false;
  }
  std::lock_guard lock(mutex_);
  Opened(job, task.index, file.status, std::move(file.stream), std::move(file.source));
  job.reading = false;
  job.readsDone = 1;
  Store(job, task.index, file.failed, std::move(file.out), file.crc,
        static_cast<int64_t>(file.input.size()));
  WakeOwner();
  return true;
}

void AddPipeline::RunSmallFiles(SmallFileBatch& batch, bool byWorker) {
  Compressor compressor;
  const OpenFolder folder(batch.folder);
  for (size_t k = 0; k < batch.items.size(); ++k) {
    const FolderItem& item = batch.items[k];
    AddJobPtr job;
    try {
      job = std::make_shared<AddJob>();
    } catch (...) {
      continue;  // the add opens it itself
    }
    job->settled = true;
    job->workerMade = byWorker;
    job->opened = true;
    // A file too large to take whole, or one that could not be read for
    // want of memory, is left to the add, which opens it itself.
    WholeFile file;
    FolderItem::SmallRead got = FolderItem::SmallRead::kTooLarge;
    try {
      got = item.ReadSmallFile(file.status, kSmallWhole, file.input, folder);
    } catch (...) {
      got = FolderItem::SmallRead::kTooLarge;  // as said above
    }
    if (got == FolderItem::SmallRead::kTooLarge) continue;
    if (got == FolderItem::SmallRead::kRead) {
      try {
        CompressWhole(compressor, file);
      } catch (...) {
        file.failed = true;
      }
    }
    job->status = file.status;
    if (got == FolderItem::SmallRead::kNotOpened) {
      job->openFailed = true;
      job->taskCount = 0;
    } else {
      job->length = file.status.length;
      job->taskCount = job->length > 0 ? 1 : 0;
      job->claimed = job->taskCount;
      if (job->taskCount > 0) {
        AddJob::Result& r = job->results.emplace_back();
        r.done = true;
        r.failed = file.failed;
        r.bytes = std::move(file.out);
        r.crc = file.crc;
        r.input = static_cast<int64_t>(file.input.size());
      }
    }
    batch.jobs[k] = std::move(job);
  }
  std::lock_guard lock(mutex_);
  batch.done.store(true, std::memory_order_release);
  WakeOwner();
}

AddJobPtr AddPipeline::TakeSmallFile(SmallFileBatch& batch, size_t k) {
  if (!batch.done.load(std::memory_order_acquire)) {
    std::unique_lock lock(mutex_);
    while (!batch.done.load(std::memory_order_acquire)) {
      if (batch.cancelled) return nullptr;
      const auto run = [&](SmallFileBatch& claimed) {
        lock.unlock();
        RunSmallFiles(claimed, false);
        lock.lock();
      };
      // Nobody has started it; or a worker runs it, and the owner runs one
      // further on meanwhile rather than sleep.
      if (!batch.claimed) {
        batch.claimed = true;
        run(batch);
        continue;
      }
      if (const SmallFileBatchPtr later = ClaimSmallFiles()) {
        run(*later);
        continue;
      }
      ++ownerWaits_;
      taskDone_.wait(lock);
      --ownerWaits_;
    }
  }
  return std::move(batch.jobs[k]);
}

void AddPipeline::CancelSmallFiles(SmallFileBatch& batch) {
  std::lock_guard lock(mutex_);
  batch.cancelled = true;
}

void AddPipeline::Opened(AddJob& job, int64_t index, const FolderItem::Status& status,
                         BinaryStreamPtr stream, SeqDataInputStreamPtr source) {
  job.status = status;
  job.opened = true;
  if (stream) {
    job.file = stream;
    job.source = source ? std::move(source) : std::make_shared<FileReader>(*job.item, std::move(stream));
    job.length = status.length;
    job.blocks = UsesBlocks(job.length);
    job.taskCount = job.length <= 0 ? 0 : job.blocks ? (job.length + kBlockSize - 1) / kBlockSize : 1;
  } else {
    job.openFailed = true;
    job.taskCount = 0;
  }
  // The reservation made before the length was known.
  AddJob::Result& r = job.results[static_cast<size_t>(index - job.consumed)];
  if (r.counted) {
    const int64_t now = std::min(std::max<int64_t>(job.length, 0), kBlockSize);
    heldBytes_ += now - r.held;
    r.held = now;
  }
  if (job.taskCount > 1) WakeWorkers(true);
}

void AddPipeline::Store(AddJob& job, int64_t index, bool failed, std::string out, uint32_t crc,
                        int64_t input) {
  AddJob::Result& r = job.results[static_cast<size_t>(index - job.consumed)];
  r.done = true;
  r.failed = failed;
  r.bytes = std::move(out);
  r.crc = crc;
  r.input = input;
  if (job.cancelled) {
    r.bytes = std::string();
    Release(job, index);
  }
}

void AddPipeline::Run(const Task& task) {
  AddJob& job = *task.job;
  std::unique_lock lock(mutex_);
  // A source is read in order, by one thread at a time.
  if (job.readsDone != task.index || job.reading) {
    ++readWaiters_;
    readTurn_.wait(lock, [&] { return job.readsDone == task.index && !job.reading; });
    --readWaiters_;
  }
  const bool skip = job.cancelled || (job.openFailed);
  job.reading = !skip;
  lock.unlock();
  // A file not yet opened is most often a small one, done in one go.
  if (!skip && !job.opened && RunSmallFile(task)) return;

  std::string input;
  std::string dictionary;
  bool last = false;
  bool failed = false;
  if (!skip) {
    try {
      if (job.source && task.index < job.taskCount) {
        const int64_t want = std::min(kBlockSize, job.length - task.index * kBlockSize);
        input = ReadUpTo(*job.source, job.blocks ? want : job.length);
        last = task.index + 1 == job.taskCount;
        if (job.blocks) {
          // The next block is primed with the last 32 KiB before it.
          dictionary = job.tail;
          std::string tail = input.size() >= kDictionarySize ? std::string() : job.tail;
          tail.append(input, input.size() - std::min(input.size(), kDictionarySize));
          if (tail.size() > kDictionarySize) tail.erase(0, tail.size() - kDictionarySize);
          job.tail = std::move(tail);
        }
      }
    } catch (...) {
      failed = true;
    }
  }
  lock.lock();
  if (job.reading) {
    job.reading = false;
  }
  job.readsDone = std::max(job.readsDone, task.index + 1);
  const bool dropped = job.cancelled;
  WakeReaders();
  // The owner may wait for the open, or for the read to end.
  WakeOwner();
  lock.unlock();

  std::string out;
  uint32_t crc = 0;
  if (!skip && !dropped && !failed && task.index < job.taskCount) {
    try {
      failed = !Compressor().Run(job.blocks, input, dictionary, last, out, crc);
    } catch (...) {
      failed = true;
    }
  }

  lock.lock();
  Store(job, task.index, failed, std::move(out), crc, static_cast<int64_t>(input.size()));
  WakeOwner();
}

// A task the owner runs on a job it holds itself: the job outlives the run,
// so the task needs no share of it.
AddPipeline::Task AddPipeline::Borrowed(AddJob& job, int64_t index) {
  return {AddJobPtr(AddJobPtr(), &job), index};
}

bool AddPipeline::WaitOpened(AddJob& job, FolderItem::Status& status) {
  if (job.settled) {
    status = job.status;
    return !job.openFailed;
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    if (job.opened) {
      status = job.status;
      return !job.openFailed;
    }
    if (job.claimed == 0 && !job.cancelled) {
      // Nobody has started it: the owner does.
      Claim(job, 0, false);
      lock.unlock();
      Run(Borrowed(job, 0));
      lock.lock();
      continue;
    }
    if (job.cancelled) return false;
    WaitForNews(lock);
  }
}

namespace {

// Hands out a piece the owner took off the job; false when it failed.
bool deliver(AddJob& job, AddJob::Result& r, AddPipeline::Piece& piece) {
  job.fed += r.input;
  if (r.failed) {
    job.failed = true;
    return false;
  }
  job.crc = job.consumed == 1 ? r.crc
                              : static_cast<uint32_t>(crc32_combine(job.crc, r.crc, static_cast<z_off_t>(r.input)));
  job.delivered = std::move(r.bytes);
  piece.bytes = job.delivered;
  piece.input = r.input;
  return true;
}

}  // namespace

bool AddPipeline::Next(AddJob& job, Piece& piece) {
  const auto over = [&] { return job.cancelled || job.failed || job.Finished() || job.openFailed; };
  if (job.settled) {
    if (over()) return false;
    AddJob::Result r = std::move(job.results.front());
    job.results.pop_front();
    ++job.consumed;
    return deliver(job, r, piece);
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    if (over()) return false;
    if (job.consumed < job.claimed && job.results.front().done) {
      AddJob::Result r = std::move(job.results.front());
      if (r.counted) Unhold(r.held);
      job.results.pop_front();
      ++job.consumed;
      // The first job in line may take more blocks now, budget or not.
      if (r.counted && job.claimed < job.taskCount) WakeWorkers();
      lock.unlock();
      return deliver(job, r, piece);
    }
    if (job.consumed == job.claimed && (job.taskCount < 0 || job.claimed < job.taskCount)) {
      // The piece wanted next has not been started: the owner does it.
      const int64_t index = job.claimed;
      Claim(job, index, false);
      lock.unlock();
      Run(Borrowed(job, index));
      lock.lock();
      continue;
    }
    WaitForNews(lock);
  }
}

void AddPipeline::WaitForNews(std::unique_lock<std::mutex>& lock) {
  // Rather than sleep until a worker is done with the file it waits for,
  // the owner reads and compresses a file further on that nobody has
  // started: with many small files a sleep and a wake-up a file would cost
  // more than the files. What it does so holds memory as a worker's task
  // would.
  // Only a small file, though: the piece waited for may be done long
  // before a large one, and the writer would wait for the owner. A larger
  // file is given back open, for a worker.
  constexpr int64_t kHelpUpTo = 16384;
  for (const AddJobPtr& job : queue_) {
    if (!WithinBudget()) break;
    if (!job->item || job->opened || job->claimed != 0 || job->cancelled) continue;
    const AddJobPtr later = job;
    Claim(*later, 0, true);
    // Nobody else reads a file that nobody claimed.
    later->reading = true;
    lock.unlock();
    const bool done = RunSmallFile({later, 0}, kHelpUpTo);
    lock.lock();
    if (!done) {
      later->reading = false;
      if (later->claimed == 1) {
        // Nobody took a block of it yet: its first block goes back too.
        AddJob::Result& r = later->results.back();
        if (r.counted) Unhold(r.held);
        later->results.pop_back();
        later->claimed = 0;
        WakeWorkers();
      } else {
        // Workers took blocks behind the first as soon as its length was
        // known, and wait for the first to be read: the owner reads it.
        lock.unlock();
        Run({later, 0});
        lock.lock();
      }
    }
    return;
  }
  ++ownerWaits_;
  taskDone_.wait(lock);
  --ownerWaits_;
}

void AddPipeline::Saw(int64_t length) {
  // A running average that follows the last dozen files or so.
  ++seen_;
  recentAverage_ += (static_cast<double>(std::max<int64_t>(length, 0)) - recentAverage_) / 8;
}

bool AddPipeline::WorthReadingAhead() const {
  constexpr int64_t kFirstLook = 8;
  constexpr double kWorthwhileAverage = 8192;
  return seen_ < kFirstLook || recentAverage_ >= kWorthwhileAverage;
}

bool AddPipeline::Failed(const AddJob& job) const { return job.failed; }

int64_t AddPipeline::SourceLength(const AddJob& job) const {
  // A settled job's file was read whole and closed; the add compared its
  // length and date with the file's at its turn.
  if (job.settled) return -1;
  std::lock_guard lock(mutex_);
  return job.file && !job.reading ? job.file->Length() : -1;
}

int64_t AddPipeline::Fed(const AddJob& job) const { return job.fed; }

uint32_t AddPipeline::Crc(const AddJob& job) const { return job.crc; }

void AddPipeline::Cancel(AddJob& job) {
  if (job.settled) {
    job.cancelled = true;
    job.results.clear();
    return;
  }
  std::unique_lock lock(mutex_);
  job.cancelled = true;
  for (int64_t i = job.consumed; i < job.claimed; ++i) {
    AddJob::Result& r = job.results[static_cast<size_t>(i - job.consumed)];
    if (r.done) {
      r.bytes = std::string();
      Release(job, i);
    }
  }
  // Once no read runs, nothing touches the source again.
  ++ownerWaits_;
  taskDone_.wait(lock, [&] { return !job.reading; });
  --ownerWaits_;
  SeqDataInputStreamPtr source;
  if (job.item) source = std::exchange(job.source, nullptr);
  job.file = nullptr;
  // A worker closes it between its tasks: the owner need not wait for a
  // system call that ends nothing it depends on. A few are left to it
  // at most, so that idle workers keep no files open.
  if (source && !workers_.empty() && closing_.size() < kMaxClosing) {
    closing_.push_back(std::move(source));
    source = nullptr;
  }
  lock.unlock();
  if (source) source->Close();
}

void AddPipeline::Retire(AddJobPtr job) {
  if (!job || !job->workerMade) return;
  retiring_.push_back(std::move(job));
  if (retiring_.size() < kRetireAtOnce) return;
  std::lock_guard lock(mutex_);
  retired_.insert(retired_.end(), std::make_move_iterator(retiring_.begin()),
                  std::make_move_iterator(retiring_.end()));
  retiring_.clear();
}

void AddPipeline::CloseAll(std::vector<SeqDataInputStreamPtr>& sources) {
  for (const SeqDataInputStreamPtr& s : sources) {
    try {
      s->Close();
    } catch (...) {
      // Nobody reads this file any more; a failure to close it loses nothing.
    }
  }
  sources.clear();
}
