#pragma once
// Compression ahead of the writer, so that an add uses every core.
//
// Worker threads read and compress the data of the entries an add is about to
// write, each through Corvane streams of its own, into bounded buffers. The
// thread that owns the archive takes the results in archive order and writes
// them through the one per-entry write path (ZipArchive::z_zip), so the undo
// record, rollback, Zip64, progress and every check of that path hold as
// they do without threads. The workers never touch the archive.
//
// A job is the data of one entry. Up to kBlockSize bytes it is compressed in
// one piece, giving the very bytes a ZStream gives an entry compressed
// directly (a ZStreamBlock makes them with less to set up, where the plug-in
// offers one). Larger data is cut into blocks of kBlockSize bytes, each
// compressed by a ZStreamBlock with the 32 KiB before it as dictionary and
// ended on a byte boundary, so that one large file keeps several cores busy.
// Where a block starts depends on the data's length alone: an archive comes
// out byte for byte the same whatever the number of threads.
//
// Small files go in batches instead (SubmitSmallFiles): the thread that
// takes a batch opens, reads, compresses and closes its files one after the
// other and tells the owner once, since handing a file of a few bytes to
// another thread and back costs more than the file. The owner takes the
// files of a finished batch without the lock; when the batch it needs is
// still being done, it runs one further on that nobody has started. What a
// worker made for a job, the owner hands back for a worker to free (Retire).
//
// With no worker threads the owner runs each task itself when it needs the
// result, one after the other. The owner also lends a hand whenever the piece
// it waits for has not been started, so it never waits on an idle pool, and
// while it waits for a worker it does a small file further on that nobody
// has started, rather than sleep.
//
// Memory: tasks are started only while the input they hold, read but not yet
// written, stays below a bound of a few blocks per thread, plus a window of
// as many blocks for the first job in line; the owner's own tasks don't
// count, so it always makes progress. A file counts from the moment it is
// opened, so each worker may go past the bound by the one file it opened.
//
// Threads: every public call is made by the owner's thread. The destructor
// cancels what is left and joins the workers: none outlives the pipeline.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FolderItem.h"
#include "platform/Threads.h"
#include "streams/SeqDataInputStream.h"

struct AddJob;
using AddJobPtr = std::shared_ptr<AddJob>;
struct SmallFileBatch;
using SmallFileBatchPtr = std::shared_ptr<SmallFileBatch>;

class AddPipeline {
 public:
  // Data longer than this goes in blocks of this size.
  static constexpr int64_t kBlockSize = int64_t{1} << 20;
  // Whether data of `length` bytes is compressed in blocks here: when it is
  // longer than a block and the plug-in offers block compression.
  static bool UsesBlocks(int64_t length);
  // The number of cores; at least 1.
  static int32_t DefaultThreads();

  // `workers` threads besides the owner's; 0 for none.
  explicit AddPipeline(int32_t workers);
  ~AddPipeline();
  AddPipeline(const AddPipeline&) = delete;
  AddPipeline& operator=(const AddPipeline&) = delete;

  // Files the add takes soon, in order: each opened (as
  // FolderItem::OpenForReading opens it), read and compressed ahead. One
  // wake-up for all: with small files a wake-up a file costs more than the
  // file.
  std::vector<AddJobPtr> SubmitFiles(const std::vector<const FolderItem*>& items);
  // Small files of `folder` the add takes soon, in order, as one batch:
  // whoever runs it opens, reads and compresses them all and tells the owner
  // once. Handing files of a few bytes over one at a time costs more than
  // the files.
  SmallFileBatchPtr SubmitSmallFiles(const FolderItem& folder,
                                     const std::vector<const FolderItem*>& items);
  // The job of file `k` of `batch`, done: the owner runs the batch itself
  // when nobody has started it. Null when the batch was cancelled or the
  // file was too large to be taken whole; the add then opens it itself.
  // A job taken here is the owner's alone: no other thread touches it.
  AddJobPtr TakeSmallFile(SmallFileBatch& batch, size_t k);
  // Drops the batch when nobody has started it. Harmless on one that ran.
  void CancelSmallFiles(SmallFileBatch& batch);
  bool HasWorkers() const { return !workers_.empty(); }

  // `length` bytes of an open stream. The pipeline reads it from now on, and
  // no more once the job is finished or cancelled; its owner closes it.
  AddJobPtr SubmitStream(SeqDataInputStreamPtr stream, int64_t length);

  // For a file job: waits until the file was opened, and gives what the open
  // found. False when it could not be opened: `status` then comes from the
  // file system as FolderItem::GetStatus gives it, and the job is over.
  bool WaitOpened(AddJob& job, FolderItem::Status& status);

  struct Piece {
    // Raw deflate data, held by the job until its next piece or its end.
    std::string_view bytes;
    int64_t input = 0;  // the uncompressed bytes it came from
  };
  // The job's next piece of compressed data, in order; false when there is
  // none left (or compressing failed: see Failed).
  bool Next(AddJob& job, Piece& piece);
  // After the last piece: whether compressing failed, how many input bytes
  // came (fewer than the length when the source ended early), and the CRC-32
  // of them.
  bool Failed(const AddJob& job) const;
  int64_t Fed(const AddJob& job) const;
  // For a file job: the file's length now; -1 for other jobs.
  int64_t SourceLength(const AddJob& job) const;
  uint32_t Crc(const AddJob& job) const;
  // Whether the files taken so far were large enough for reading ahead to
  // pay: handing a file of a few bytes to another thread and back costs more
  // than compressing it, so a walk through tiny files does them itself.
  bool WorthReadingAhead() const;
  // A walk tells the length of each file it added, read ahead or not.
  void Saw(int64_t length);
  // Drops the job: tasks not started never start, and once this returns no
  // thread reads its source any more. Harmless on a finished job.
  void Cancel(AddJob& job);
  // Lets go of a job the add is done with. What a worker made is freed by
  // a worker, a few hundred jobs at a time: a free on the heap of another
  // thread waits for that thread's lock.
  void Retire(AddJobPtr job);

 private:
  struct Task {
    AddJobPtr job;
    int64_t index = 0;
  };

  void Work();
  // The next task a worker may start, under the lock; false for none.
  bool ClaimForWorker(Task& task);
  // Claims `index` of `job`, under the lock.
  void Claim(AddJob& job, int64_t index, bool counted);
  // Reads and compresses a claimed task; takes and leaves the lock unlocked.
  void Run(const Task& task);
  void Release(AddJob& job, int64_t index);
  // Under the lock: whether workers may start more, and a task's share
  // of the budget given back.
  bool WithinBudget() const;
  void Unhold(int64_t bytes);
  static Task Borrowed(AddJob& job, int64_t index);
  // Waits for a worker's news, or makes some: while a file nobody has
  // started waits further on, the owner does it rather than sleep.
  void WaitForNews(std::unique_lock<std::mutex>& lock);
  // The first task of a file job: opens it, and when it is at most
  // `wholeUpTo` bytes reads and compresses it whole, with one look at the
  // shared state at the end. False for a larger file, whose pieces then go
  // the usual way.
  bool RunSmallFile(const Task& task, int64_t wholeUpTo = kBlockSize);
  // Under the lock: what opening the file found, and a task's result.
  void Opened(AddJob& job, int64_t index, const FolderItem::Status& status, BinaryStreamPtr stream,
              SeqDataInputStreamPtr source);
  void Store(AddJob& job, int64_t index, bool failed, std::string out, uint32_t crc,
             int64_t input);
  bool Claimable(const AddJob& job) const;

  // Under the lock: the first batch nobody has started, claimed; null for
  // none.
  SmallFileBatchPtr ClaimSmallFiles();
  // Opens, reads and compresses the files of a claimed batch; takes and
  // leaves the lock unlocked.
  void RunSmallFiles(SmallFileBatch& batch, bool byWorker);

  // Wakes only whoever waits: with many small files a wake-up per file
  // would cost more than the files.
  void WakeWorkers(bool all = false);
  void WakeReaders();
  void WakeOwner();

  mutable std::mutex mutex_;
  // Idle workers wait for a task; a task waits for its turn to read its
  // source; the owner waits for a result.
  std::condition_variable workReady_;
  std::condition_variable readTurn_;
  std::condition_variable taskDone_;
  int32_t idleWorkers_ = 0;
  int32_t readWaiters_ = 0;
  int32_t ownerWaits_ = 0;
  // The files a walk added, and their recent average length: what tells
  // whether reading ahead pays. The owner's alone.
  int64_t seen_ = 0;
  double recentAverage_ = 0;
  std::deque<AddJobPtr> queue_;
  std::deque<SmallFileBatchPtr> smallQueue_;
  // Workers running a small-file batch, and how many may: the owner is busy
  // with every small file too, and a worker more than the cores leave it
  // would take turns with it.
  int32_t smallRunners_ = 0;
  int32_t maxSmallRunners_ = 1;
  // Sources of finished jobs, for a worker to close.
  static constexpr size_t kMaxClosing = 64;
  std::vector<SeqDataInputStreamPtr> closing_;
  static void CloseAll(std::vector<SeqDataInputStreamPtr>& sources);
  // Jobs let go of, gathered by the owner and then handed to the workers.
  static constexpr size_t kRetireAtOnce = 256;
  std::vector<AddJobPtr> retiring_;
  std::vector<AddJobPtr> retired_;
  int64_t heldBytes_ = 0;
  int64_t heldTasks_ = 0;
  int64_t maxBytes_ = 0;
  int64_t maxTasks_ = 0;
  int64_t frontWindow_ = 0;
  bool stopping_ = false;
  std::vector<WorkerThread> workers_;
};
