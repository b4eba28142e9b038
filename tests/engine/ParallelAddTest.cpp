// Adding on several threads: the archive is the same byte for byte whatever
// the number of threads, other tools read it, and a cancelled or failed add
// leaves it as before with no thread left running.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/AddPipeline.h"
#include "engine/MacBinary.h"
#include "engine/WriteTestSupport.h"
#include "platform/ForkStoreTesting.h"
#include "platform/plugin/ZStream.h"

using namespace writetest;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kBlock = AddPipeline::kBlockSize;
const std::string kReadError = "Read error, the archived item may be corrupted";

// The threads of this process: none of an add's may outlive it.
size_t ThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// ThreadCount once the threads that were joined are gone: a joined thread
// may still be listed in /proc for a moment after its join returned.
size_t ThreadCountAfterJoin(size_t expected) {
  size_t n = ThreadCount();
  for (int i = 0; i < 200 && n > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = ThreadCount();
  }
  return n;
}

// Every entry's data, read from the archive's bytes and checked against its
// CRC-32 and sizes.
std::map<std::string, std::string> Contents(const fs::path& zip) {
  const std::string b = testsupport::ReadFile(zip);
  std::map<std::string, std::string> entries;
  for (const RecordPair& r : ReadLayout(b).entries) {
    const size_t at = r.localOffset + 30 + Get16(b, r.localOffset + 26) + Get16(b, r.localOffset + 28);
    const std::string data = b.substr(at, r.centralCompressed);
    std::string bytes = r.centralMethod == 0 ? data : InflatedRaw(data, r.centralSize);
    EXPECT_EQ(ziptest::Crc32(bytes), r.centralCRC) << r.name;
    EXPECT_EQ(r.localCRC, r.centralCRC) << r.name;
    entries[r.name] = std::move(bytes);
  }
  return entries;
}

// What a ZStream makes of `data` fed in 16 KiB pieces, as adds always fed
// it: the deflate data of one stream.
// Adds `folder` as "in" to a new archive `zip` on `threads` threads, with
// `monitor` watching the entries go in.
void AddWatched(const fs::path& zip, const fs::path& folder, int threads,
                const std::shared_ptr<ZipProgressNotifier>& monitor) {
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip), true));
  a.SetWorkerThreads(threads);
  a.SetProgressMonitor(monitor);
  EXPECT_TRUE(a.AddFolderContents(FolderItem(folder), "in", 1, false));
  a.SetProgressMonitor(nullptr);
  ASSERT_TRUE(a.Close());
}

std::string OneStream(const std::string& data) {
  struct Sink : IStreamWriter {
    void Write(std::string_view d) override { all.append(d); }
    int32_t LastError() override { return 0; }
    std::string all;
  };
  auto sink = std::make_shared<Sink>();
  {
    ZStream z(true, sink, nullptr);
    for (size_t at = 0; at < data.size(); at += 16384) z.Write(std::string_view(data).substr(at, 16384));
    z.Close();
  }
  return sink->all.substr(10, sink->all.size() - 18);
}

std::string Padded(std::string s) { return s.append((128 - s.size() % 128) % 128, '\0'); }

// A monitor that lets the add go on past each problem, and keeps what it
// was told: the item's name, the code and the message.
struct ErrorRecorder : ZipProgressNotifier {
  void ReportError(const FolderItem& item, int32_t code, const std::string& message,
                   bool& abort) override {
    errors.push_back(item.Name() + " " + std::to_string(code) + " " + message);
    abort = false;
  }
  std::vector<std::string> errors;
};

class ParallelAdd : public testing::Test {
 protected:
  void SetUp() override {
    ForkStore::Select("appledouble");
    // A runtime may start helper threads of its own with the first thread
    // (a sanitizer does): they are running before anything is counted.
    AddPipeline warmUp(1);
  }
  void TearDown() override { ForkStore::Select("appledouble"); }

  fs::path Make(const fs::path& relative, const std::string& data, const std::string& rsrc = "") {
    const fs::path path = dir / "in" / relative;
    fs::create_directories(path.parent_path());
    testsupport::WriteFile(path, data);
    if (!rsrc.empty()) forktest::WriteFork(path, rsrc);
    files[relative.string()] = data;
    return path;
  }

  // Many small files in a few folders, an empty one, and files around the
  // block size.
  void MakeTree() {
    for (int f = 0; f < 3; ++f) {
      for (int i = 0; i < 40; ++i) {
        const std::string name = "d" + std::to_string(f) + "/f" + std::to_string(i);
        // Small, yet large enough on average for the walk to read them ahead.
        Make(name, i % 3 == 0 ? NoiseBytes(static_cast<size_t>(6000 + i * 37), static_cast<uint32_t>(i + 1))
                              : TextBytes(static_cast<size_t>(9000 + i * 101 + f)));
      }
    }
    Make("empty", "");
    Make("one block", TextBytes(static_cast<size_t>(kBlock)));
    Make("one block and a byte", TextBytes(static_cast<size_t>(kBlock + 1)));
    Make("blocks", TextBytes(static_cast<size_t>(2 * kBlock + 4321)) + NoiseBytes(100000));
  }

  // Files of a few bytes, which go to the workers in batches, with two among
  // them too large for a batch to take whole.
  void MakeTinyTree() {
    for (int f = 0; f < 3; ++f) {
      for (int i = 0; i < 100; ++i) {
        Make("d" + std::to_string(f) + "/f" + std::to_string(i),
             TextBytes(static_cast<size_t>(20 + (i * 7 + f) % 60)));
      }
    }
    Make("d1/f50", TextBytes(70000));
    Make("d2/f70", TextBytes(static_cast<size_t>(kBlock + 3)));
  }

  // The tree under "in" added as the application adds a dropped folder.
  std::string AddWith(int32_t threads, ZipArchive::ForkForm form = ZipArchive::ForkForm::MacBinary,
                      int32_t mode = ZipArchive::MacBinarySmart()) {
    const fs::path zip = dir / ("t" + std::to_string(threads) + ".zip");
    fs::remove(zip);
    const size_t threadsBefore = ThreadCount();
    {
      ZipArchive a;
      EXPECT_TRUE(a.Open(FolderItem(zip), true)) << a.ErrorMessage();
      a.SetWorkerThreads(threads);
      a.SetForkForm(form);
      const FolderItem root(dir / "in");
      EXPECT_GT(a.AddItemToRoot(root, mode), 0) << a.ErrorMessage();
      EXPECT_TRUE(a.AddFolderContents(root, "in", mode, false)) << a.ErrorMessage();
      EXPECT_EQ(ThreadCountAfterJoin(threadsBefore), threadsBefore);
      EXPECT_TRUE(a.Close()) << a.ErrorMessage();
    }
    return testsupport::ReadFile(zip);
  }

  testsupport::TempDir dir;
  std::map<std::string, std::string> files;
};

// ---- The same archive whatever the number of threads -----------------------

struct FormCase {
  const char* name;
  ZipArchive::ForkForm form;
  int32_t mode;
  bool withForks;
};

class SameArchive : public ParallelAdd, public testing::WithParamInterface<FormCase> {};

TEST_P(SameArchive, ForOneTwoAndEightThreads) {
  const FormCase& c = GetParam();
  MakeTree();
  if (c.withForks) {
    Make("Tool", TextBytes(3000), "resource fork bytes");
    Make("Big Tool", TextBytes(static_cast<size_t>(2 * kBlock + 7)), NoiseBytes(5000));
  }
  const std::string one = AddWith(1, c.form, c.mode);
  const std::string two = AddWith(2, c.form, c.mode);
  const std::string eight = AddWith(8, c.form, c.mode);
  EXPECT_TRUE(one == two) << "1 and 2 threads differ";
  EXPECT_TRUE(one == eight) << "1 and 8 threads differ";

  const fs::path zip = dir / "t2.zip";
  const auto stored = Contents(zip);
  std::map<std::string, std::string> plain;
  for (const auto& [name, data] : files) {
    const bool forked = c.withForks && (name == "Tool" || name == "Big Tool");
    const bool macBinary = c.form == ZipArchive::ForkForm::MacBinary &&
                           (c.mode == ZipArchive::MacBinaryAlways() ||
                            (c.mode == ZipArchive::MacBinarySmart() && forked));
    const auto it = stored.find("in/" + name);
    ASSERT_NE(it, stored.end()) << name;
    if (macBinary) {
      ASSERT_GE(it->second.size(), 128u);
      EXPECT_TRUE(it->second.substr(128, Padded(data).size()) == Padded(data)) << name;
    } else {
      EXPECT_TRUE(it->second == data) << name;
      plain["in/" + name] = data;
    }
  }
  ExpectOtherToolsAgree(zip, plain, kUnzip | kPython);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SameArchive,
    testing::Values(FormCase{"PlainFiles", ZipArchive::ForkForm::MacBinary,
                             ZipArchive::MacBinarySmart(), false},
                    FormCase{"MacBinaryForks", ZipArchive::ForkForm::MacBinary,
                             ZipArchive::MacBinarySmart(), true},
                    FormCase{"EverythingMacBinary", ZipArchive::ForkForm::MacBinary,
                             ZipArchive::MacBinaryAlways(), true},
                    FormCase{"ForksDropped", ZipArchive::ForkForm::MacBinary,
                             ZipArchive::MacBinaryNever(), true},
                    FormCase{"MacOSForm", ZipArchive::ForkForm::MacOSX,
                             ZipArchive::MacBinarySmart(), true}),
    [](const testing::TestParamInfo<FormCase>& param) { return std::string(param.param.name); });

// Files up to a block compress as they always have; a larger one is cut
// into blocks, which only makes it a little larger.
TEST_F(ParallelAdd, OnlyDataOverABlockIsCutAndItsSizeBarelyGrows) {
  const std::string text = TextBytes(static_cast<size_t>(4 * kBlock));
  Make("small", text.substr(0, static_cast<size_t>(kBlock)));
  Make("large", text);
  AddWith(2);
  const auto stored = Contents(dir / "t2.zip");
  EXPECT_EQ(stored.at("in/small"), text.substr(0, static_cast<size_t>(kBlock)));
  EXPECT_EQ(stored.at("in/large"), text);

  const std::string b = testsupport::ReadFile(dir / "t2.zip");
  for (const RecordPair& r : ReadLayout(b).entries) {
    const size_t at = r.localOffset + 30 + Get16(b, r.localOffset + 26) + Get16(b, r.localOffset + 28);
    const std::string data = b.substr(at, r.centralCompressed);
    // A ZStream's compression of the same bytes, as one stream.
    const std::string whole = testsupport::ReadFile(dir / "in" / r.name.substr(3));
    const std::string single = OneStream(whole);
    if (r.name == "in/small") {
      EXPECT_TRUE(data == single) << "a file of one block is compressed exactly as before";
    } else if (r.name == "in/large") {
      EXPECT_NE(data, single);
      EXPECT_LT(static_cast<double>(data.size()), 1.005 * static_cast<double>(single.size()));
    }
  }
}

}  // namespace

namespace {

// ---- Cancelled and failed adds ----------------------------------------------

// Stops the add at one point: before a given file, or when a given entry's
// progress passes a given count.
class Stopper : public ZipProgressNotifier {
 public:
  void WillAddItem(const FolderItem& item, bool& abort) override {
    if (item.Name() == beforeFile) abort = true;
  }
  void ReportProgress(ZipEntry& entry, int32_t, int32_t done, bool& abort) override {
    if (entry.RawPath() == inEntry && done >= atDone) abort = true;
  }
  std::string beforeFile;
  std::string inEntry;
  int32_t atDone = 0;
  void ReportError(const FolderItem&, int32_t, const std::string&, bool& abort) override {
    abort = false;
  }
};

struct StopCase {
  const char* name;
  std::string beforeFile;
  std::string inEntry;
  int32_t atDone;
  bool tinyFiles = false;
};

class CancelledAdd : public ParallelAdd, public testing::WithParamInterface<StopCase> {
 protected:
  // An archive with entries of its own, then the tree added into it on
  // `threads` threads and stopped; with `rollBack` as the application does.
  std::string StoppedAdd(int32_t threads, bool rollBack, const std::string& before) {
    const fs::path zip = dir / "stopped.zip";
    testsupport::WriteFile(zip, before);
    const size_t threadsBefore = ThreadCount();
    {
      ZipArchive a;
      EXPECT_TRUE(a.Open(FolderItem(zip), true)) << a.ErrorMessage();
      a.SetWorkerThreads(threads);
      auto stopper = std::make_shared<Stopper>();
      stopper->beforeFile = GetParam().beforeFile;
      stopper->inEntry = GetParam().inEntry;
      stopper->atDone = GetParam().atDone;
      a.SetProgressMonitor(stopper);
      a.Mark();
      const FolderItem root(dir / "in");
      if (a.AddItemToRoot(root, 1) > 0) {
        EXPECT_FALSE(a.AddFolderContents(root, "in", 1, false));
      }
      EXPECT_EQ(ThreadCountAfterJoin(threadsBefore), threadsBefore) << "a worker outlived the add";
      if (rollBack) a.Rollback();
      a.SetProgressMonitor(nullptr);
      EXPECT_TRUE(a.Close()) << a.ErrorMessage();
    }
    return testsupport::ReadFile(zip);
  }
};

TEST_P(CancelledAdd, LeavesTheArchiveAsBeforeAndNoThreadRunning) {
  const auto makeTree = [&] { GetParam().tinyFiles ? MakeTinyTree() : MakeTree(); };
  makeTree();
  const std::string before = AddWith(1);
  fs::rename(dir / "in", dir / "first");
  files.clear();
  makeTree();
  Make("d1/changed", TextBytes(777));
  for (int32_t threads : {1, 2, 8}) {
    EXPECT_TRUE(StoppedAdd(threads, true, before) == before) << threads << " threads";
  }
  // Without a rollback, what went in before the stop is the same however
  // many threads compressed it.
  const std::string one = StoppedAdd(1, false, before);
  EXPECT_TRUE(StoppedAdd(2, false, before) == one);
  EXPECT_TRUE(StoppedAdd(8, false, before) == one);
}

INSTANTIATE_TEST_SUITE_P(
    StopPoints, CancelledAdd,
    testing::Values(StopCase{"BeforeTheFirstFile", "blocks", "", 0},
                    StopCase{"BeforeAFileMidway", "f20", "", 0},
                    StopCase{"AtTheStartOfAnEntry", "", "in/d0/f10", 0},
                    StopCase{"InsideABlockedFile", "", "in/blocks", 2 * kBlock},
                    StopCase{"BeforeATinyFileMidway", "f60", "", 0, true},
                    StopCase{"InsideALargeFileAmongTinyOnes", "", "in/d2/f70", kBlock / 2, true}),
    [](const testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

// A file that goes away or shrinks after it was read ahead is taken as it
// is at its turn, as on one thread: reported, and the rest goes in.
TEST_F(ParallelAdd, AFileThatChangesAfterItWasReadAheadIsTakenAsItIsAtItsTurn) {
  MakeTree();
  const fs::path vanishes = Make("d2/vanishes", TextBytes(5000));
  const fs::path shrinks = Make("d2/shrinks", TextBytes(3 * kBlock));
  struct Meddler : ErrorRecorder {
    void WillAddItem(const FolderItem& item, bool&) override {
      if (item.Name() == "vanishes") fs::remove(item.Path());
    }
    void ReportProgress(ZipEntry& e, int32_t, int32_t done, bool&) override {
      if (e.RawPath() == "in/d2/shrinks" && done == 0) fs::resize_file(shrinkPath, 10);
    }
    fs::path shrinkPath;
  };
  std::vector<std::string> firstErrors;
  std::string first;
  for (int32_t threads : {1, 2, 8}) {
    testsupport::WriteFile(vanishes, TextBytes(5000));
    testsupport::WriteFile(shrinks, TextBytes(3 * kBlock));
    const fs::path zip = dir / "changed.zip";
    fs::remove(zip);
    auto meddler = std::make_shared<Meddler>();
    meddler->shrinkPath = shrinks;
    AddWatched(zip, dir / "in", threads, meddler);
    EXPECT_EQ(meddler->errors,
              (std::vector<std::string>{"shrinks -2 " + kReadError,
                                        "vanishes -38 Opening the source data stream failed"}))
        << threads << " threads";
    const std::string bytes = testsupport::ReadFile(zip);
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << threads << " threads";
  }
}

// ---- Tiny files ------------------------------------------------------------

// Files of a few bytes: the first few are read ahead, the rest the writer
// does itself once it sees how small they are. The archive is the same on
// every thread count, namesakes by case included.
TEST_F(ParallelAdd, TinyFilesComeOutTheSameOnEveryThreadCount) {
  for (int f = 0; f < 4; ++f) {
    for (int i = 0; i < 150; ++i) {
      const std::string name = "t" + std::to_string(f) + "/f" + std::to_string(i);
      Make(name, i % 7 == 0 ? std::string() : TextBytes(static_cast<size_t>(5 + (i * 13 + f) % 110)));
    }
  }
  // Both go in; the later replaces the earlier as it does on one thread.
  Make("t1/Same", TextBytes(40));
  Make("t1/same", TextBytes(60));
  // Too large for a batch of small files to take whole.
  Make("t2/f75", TextBytes(70000));
  Make("t3/f140", TextBytes(static_cast<size_t>(kBlock + 3)));
  const std::string one = AddWith(1);
  const std::string two = AddWith(2);
  const std::string eight = AddWith(8);
  EXPECT_TRUE(one == two) << "1 and 2 threads differ";
  EXPECT_TRUE(one == eight) << "1 and 8 threads differ";
  const auto stored = Contents(dir / "t8.zip");
  EXPECT_EQ(stored.size(), files.size() - 1 + 1);  // one namesake fewer, and the folder
  EXPECT_EQ(stored.count("in/t1/Same") + stored.count("in/t1/same"), 1u);
  for (const auto& [name, data] : files) {
    if (name == "t1/Same" || name == "t1/same") continue;
    const auto it = stored.find("in/" + name);
    ASSERT_NE(it, stored.end()) << name;
    EXPECT_TRUE(it->second == data) << name;
  }
}

// Files read ahead are closed by the workers, later than they were read:
// when the add is over, none is open any more.
TEST_F(ParallelAdd, NoFileStaysOpenAfterAnAddOfManySmallFiles) {
  for (int i = 0; i < 300; ++i) Make("s/f" + std::to_string(i), TextBytes(static_cast<size_t>(20 + i % 50)));
  auto openFiles = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const size_t before = openFiles();
  for (int32_t threads : {2, 8}) {
    AddWith(threads);
    EXPECT_EQ(openFiles(), before) << threads << " threads";
  }
}

// A small file is looked at again at its turn, read ahead or not: one
// that changed since goes in as it is then, as on one thread.
struct TinyChange {
  const char* name;
  std::function<void(const fs::path&)> change;
  // The entry's data afterwards; null when the file is reported instead.
  const char* after;
};

// The walk lists the next folder while it writes the last files before it;
// a folder changed after that is still taken as it is at its turn.
TEST_F(ParallelAdd, AFolderChangedAfterItWasListedAheadIsTakenAsItIsAtItsTurn) {
  for (int i = 0; i < 200; ++i) Make("d0/f" + std::to_string(1000 + i), TextBytes(30));
  Make("d1/gone", "a file that goes away");
  Make("d1/stays", "a file that stays");
  struct Meddler : ErrorRecorder {
    void WillAddItem(const FolderItem& item, bool&) override {
      if (item.Name() != "f1199") return;
      fs::remove(d1 / "gone");
      testsupport::WriteFile(d1 / "new", "a file that came");
    }
    fs::path d1;
  };
  std::string first;
  for (int32_t threads : {1, 2, 8}) {
    fs::remove(dir / "in" / "d1" / "new");
    testsupport::WriteFile(dir / "in" / "d1" / "gone", "a file that goes away");
    // Its last change long before the add, so that the one made while
    // adding shows whatever the clock's grain.
    fs::last_write_time(dir / "in" / "d1", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const fs::path zip = dir / "listed.zip";
    fs::remove(zip);
    auto meddler = std::make_shared<Meddler>();
    meddler->d1 = dir / "in" / "d1";
    AddWatched(zip, dir / "in", threads, meddler);
    EXPECT_TRUE(meddler->errors.empty()) << threads << " threads";
    const auto stored = Contents(zip);
    EXPECT_EQ(stored.count("in/d1/gone"), 0u) << threads << " threads";
    EXPECT_EQ(stored.count("in/d1/new"), 1u) << threads << " threads";
    EXPECT_EQ(stored.count("in/d1/stays"), 1u) << threads << " threads";
    const std::string bytes = testsupport::ReadFile(zip);
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << threads << " threads";
  }
}

class TinyFileChanged : public ParallelAdd, public testing::WithParamInterface<TinyChange> {};

TEST_P(TinyFileChanged, IsTakenAsItIsAtItsTurn) {
  const TinyChange& c = GetParam();
  // Many files before it, so that it is read well ahead of its turn when
  // files of its size are read ahead.
  for (int i = 0; i < 200; ++i) Make("a" + std::to_string(1000 + i), TextBytes(30));
  const fs::path changing = Make("zz changing", "the bytes read ahead");
  struct Meddler : ErrorRecorder {
    void WillAddItem(const FolderItem& item, bool&) override {
      if (item.Name() != "zz changing") return;
      // Time for the workers to have read it, which they most often have.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      change(item.Path());
      // The same date in every round, so that the archives can be compared
      // byte for byte; the change shows in the length or the file itself.
      if (fs::exists(item.Path())) fs::last_write_time(item.Path(), changedAt);
    }
    std::function<void(const fs::path&)> change;
    fs::file_time_type changedAt;
  };
  const fs::file_time_type changedAt = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::string first;
  for (int32_t threads : {1, 2, 8}) {
    testsupport::WriteFile(changing, "the bytes read ahead");
    const fs::path zip = dir / "changed.zip";
    fs::remove(zip);
    auto meddler = std::make_shared<Meddler>();
    meddler->change = c.change;
    meddler->changedAt = changedAt;
    AddWatched(zip, dir / "in", threads, meddler);
    const auto stored = Contents(zip);
    const auto it = stored.find("in/zz changing");
    if (c.after) {
      EXPECT_TRUE(meddler->errors.empty()) << threads << " threads";
      ASSERT_NE(it, stored.end()) << threads << " threads";
      EXPECT_EQ(it->second, c.after) << threads << " threads";
    } else {
      EXPECT_EQ(meddler->errors,
                std::vector<std::string>{"zz changing -38 Opening the source data stream failed"})
          << threads << " threads";
      EXPECT_EQ(it, stored.end()) << threads << " threads";
    }
    const std::string bytes = testsupport::ReadFile(zip);
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TinyFileChanged,
    testing::Values(
        TinyChange{"Shrinks", [](const fs::path& p) { fs::resize_file(p, 9); }, "the bytes"},
        TinyChange{"Grows",
                   [](const fs::path& p) { testsupport::WriteFile(p, "the bytes read ahead, and more"); },
                   "the bytes read ahead, and more"},
        TinyChange{"IsReplacedByAnotherFile",
                   [](const fs::path& p) {
                     const fs::path other = p.parent_path().parent_path() / "other";
                     testsupport::WriteFile(other, "another file's bytes");
                     fs::rename(other, p);
                   },
                   "another file's bytes"},
        TinyChange{"GoesAway", [](const fs::path& p) { fs::remove(p); }, nullptr}),
    [](const testing::TestParamInfo<TinyChange>& param) { return std::string(param.param.name); });

// A disk that fills up in the middle of a large file: the add fails, and
// with the rollback the archive is what it was.
TEST_F(ParallelAdd, AWriteFailureMidwayLeavesTheArchiveAsBefore) {
  Make("small", TextBytes(1000));
  const std::string before = AddWith(1);
  Make("zz large", NoiseBytes(static_cast<size_t>(4 * kBlock)));
  for (int32_t threads : {1, 2}) {
    const fs::path zip = dir / "full.zip";
    testsupport::WriteFile(zip, before);
    const size_t threadsBefore = ThreadCount();
    {
      ZipArchive a;
      ASSERT_TRUE(a.Open(FolderItem(zip), true));
      a.SetWorkerThreads(threads);
      a.Mark();
      {
        FileSizeLimit limit(static_cast<int64_t>(before.size()) + 2 * kBlock);
        EXPECT_FALSE(a.AddFolderContents(FolderItem(dir / "in"), "in", 1, false));
      }
      EXPECT_EQ(ThreadCountAfterJoin(threadsBefore), threadsBefore);
      a.Rollback();
      EXPECT_TRUE(a.Close()) << a.ErrorMessage();
    }
    EXPECT_TRUE(testsupport::ReadFile(zip) == before) << threads << " threads";
  }
}

// A single large file on its own uses every thread too, and its memory stays
// within a few blocks per thread (measured by bench_large).
TEST_F(ParallelAdd, ALargeFileAddedAloneIsTheSameOnEveryThreadCount) {
  const fs::path big = Make("big", TextBytes(static_cast<size_t>(5 * kBlock + 3)));
  std::string first;
  for (int32_t threads : {1, 2, 8}) {
    const fs::path zip = dir / "alone.zip";
    fs::remove(zip);
    {
      ZipArchive a;
      ASSERT_TRUE(a.Open(FolderItem(zip), true));
      a.SetWorkerThreads(threads);
      ASSERT_GT(a.AddItemToRoot(FolderItem(big), 1), 0) << a.ErrorMessage();
      ASSERT_TRUE(a.Close());
    }
    const std::string bytes = testsupport::ReadFile(zip);
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << threads << " threads";
  }
  EXPECT_EQ(Contents(dir / "alone.zip").at("big"), files["big"]);
}

}  // namespace
