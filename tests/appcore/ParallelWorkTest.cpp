// Testing and extracting on worker threads, as both front ends reach them:
// results in order, and a stop (the progress sheet's Cancel) that ends every
// thread and leaves no file half written.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>

#include "app/core/EntryTests.h"
#include "app/core/EntryWorkers.h"
#include "app/core/ParallelExtract.h"
#include "engine/ExtractSupport.h"
#include "engine/ZipArchive.h"
#include "engine/ZipBytes.h"
#include "platform/plugin/PluginHost.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string contents(int n) {
  // Compresses, and no two entries alike.
  std::string s;
  // Appends numbers from n * 7919 upward, joined by spaces, until there are at least 60000 bytes;
  // each n starts at a different number, so a file's contents identify its entry.
  for (int i = 0; s.size() < 60000; ++i) s += std::to_string(n * 7919 + i) + " ";
  return s;
}

class ParallelWork : public ::testing::TestWithParam<int> {
 protected:
  // The 24 entries are spread over folders F0, F1 and F2 by n % 3.
  static constexpr int kEntries = 24;

  void SetUp() override {
    // Every case needs the plugin host to report Ok; otherwise the fixture stops before building
    // the archive.
    ASSERT_TRUE(PluginHost::Instance()->Ok());
    ziptest::Archive a;
    for (int n = 0; n < kEntries; ++n) {
      const std::string data = contents(n);
      ziptest::Entry e{.name = "F" + std::to_string(n % 3) + "/e" + std::to_string(n),
                       .data = extracttest::RawDeflate(data),
                       .method = 8};
      e.crc = ziptest::Crc32(data);
      e.size = static_cast<uint32_t>(data.size());
      // One damaged entry among them.
      if (n == 9) e.crc = 1;
      a.entries.push_back(e);
    }
    testsupport::WriteFile(file(), a.Build().bytes);
    ASSERT_TRUE(archive_.Open(FolderItem(file()), false)) << archive_.ErrorMessage();
  }

  fs::path file() const { return tmp_.path() / "work.zip"; }
  fs::path out() const { return tmp_.path() / "out"; }

  // Every entry planned as a new file below out().
  std::vector<ParallelExtract::Item> plan() {
    std::vector<ParallelExtract::Item> items;
    for (int32_t i = 1; i <= archive_.EntryCount(); ++i) {
      ParallelExtract::Item item;
      item.index = i;
      item.mode = ParallelExtract::Mode::kWorker;
      // Each item carries its 1-based archive index and a destination below out() made from its
      // entry.
      item.destination = archive_.Entry(i)->MakeDestination(FolderItem(out()), false);
      items.push_back(item);
    }
    return items;
  }

  testsupport::TempDir tmp_;
  ZipArchive archive_;
};

TEST_P(ParallelWork, TestResultsComeInArchiveOrder) {
  std::vector<int32_t> indices, seen;
  for (int32_t i = 1; i <= archive_.EntryCount(); ++i) indices.push_back(i);
  std::map<int32_t, EntryTestResult::Kind> kinds;
  const bool finished = TestEntries(
      archive_, FolderItem(file()), indices, GetParam(),
      [&](int32_t i, const EntryTestResult& r) {
        seen.push_back(i);
        kinds[i] = r.kind;
      },
      [](uint64_t) { return false; });
  EXPECT_TRUE(finished);
  // Results are delivered in index order 1 to 24 whatever the thread count.
  EXPECT_EQ(seen, indices);
  for (int32_t i : indices) {
    EXPECT_EQ(kinds[i], i == 10 ? EntryTestResult::Kind::kFailed : EntryTestResult::Kind::kPassed)
        << i;
  }
}

// The stop comes with the first bytes done: on one thread inside the first
// entry; with workers, they may have done everything before it is seen.
TEST_P(ParallelWork, AStoppedTestReportsOnlyWhatCameBeforeTheStop) {
  std::vector<int32_t> indices, seen;
  for (int32_t i = 1; i <= archive_.EntryCount(); ++i) indices.push_back(i);
  uint64_t done = 0;
  const bool finished = TestEntries(
      archive_, FolderItem(file()), indices, GetParam(),
      [&](int32_t i, const EntryTestResult&) { seen.push_back(i); },
      [&](uint64_t bytes) { return (done += bytes) > 0; });
  // With one thread the stop is seen inside the first entry, so the run cannot finish; with more
  // threads, every entry may already be done.
  if (GetParam() == 1) {
    EXPECT_FALSE(finished);
  }
  // finished holds exactly when every result came, and the results that did come are a leading run
  // of the indices with none skipped.
  EXPECT_EQ(finished, seen.size() == indices.size());
  EXPECT_EQ(seen, std::vector<int32_t>(indices.begin(), indices.begin() + seen.size()));
}

TEST_P(ParallelWork, ExtractionGivesEveryFileItsEntryInOrder) {
  const std::vector<ParallelExtract::Item> items = plan();
  std::vector<size_t> seen;
  const bool finished = ParallelExtract::Run(
      archive_, FolderItem(file()), GetParam(), true, items,
      [&](size_t k, const ParallelExtract::Outcome* outcome) {
        seen.push_back(k);
        ASSERT_NE(outcome, nullptr);
        // k is the 0-based item, and item 9 is the damaged entry.
        EXPECT_EQ(outcome->ok, k != 9) << k << outcome->error;
      },
      [](uint64_t) { return false; });
  EXPECT_TRUE(finished);
  ASSERT_EQ(seen.size(), items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    EXPECT_EQ(seen[k], k);
    const fs::path path = items[k].destination->Path();
    if (k == 9) {
      // The failed entry leaves no file at its destination.
      EXPECT_FALSE(fs::exists(path));
    } else {
      EXPECT_EQ(testsupport::ReadFile(path), contents(static_cast<int>(k)));
    }
  }
}

TEST_P(ParallelWork, AStoppedExtractionLeavesNoPartialFile) {
  const std::vector<ParallelExtract::Item> items = plan();
  size_t delivered = 0;
  uint64_t done = 0;
  const bool finished = ParallelExtract::Run(
      archive_, FolderItem(file()), GetParam(), true, items,
      [&](size_t, const ParallelExtract::Outcome*) { ++delivered; },
      [&](uint64_t bytes) { return (done += bytes) > 0; });
  if (GetParam() == 1) {
    EXPECT_FALSE(finished);
  }
  EXPECT_EQ(finished, delivered == items.size());
  // What is there is whole; nothing else is (no temporary files either).
  size_t files = 0;
  // Only regular files are counted, so the folders made for F0 to F2 are skipped.
  for (const auto& item : fs::recursive_directory_iterator(out())) {
    if (!item.is_regular_file()) continue;
    ++files;
    const std::string name = item.path().filename().string();
    // Any file whose name does not start with e fails here, temporary files included; the number
    // after e picks the expected contents.
    ASSERT_EQ(name[0], 'e') << item.path();
    EXPECT_EQ(testsupport::ReadFile(item.path()), contents(std::stoi(name.substr(1))))
        << item.path();
  }
  if (!finished) {
    // A stop leaves fewer files than items.
    EXPECT_LT(files, items.size());
  }
}

// Many small jobs and some large ones: each runs once, and all come back in
// order.
TEST_P(ParallelWork, EveryJobRunsOnceAndComesBackInOrder) {
  // 500 jobs of 10 bytes, and jobs 3, 250 and 499 of 8 << 20 = 8388608 bytes each.
  std::vector<uint64_t> sizes(500, 10);
  for (size_t job : {3u, 250u, 499u}) sizes[job] = 8u << 20;
  // Atomic because workers increment these counters concurrently; each must end at 1.
  std::vector<std::atomic<int>> runs(sizes.size());
  std::vector<size_t> delivered;
  EntryWorkers::Plan plan;
  plan.threads = GetParam();
  plan.jobCost = 100;
  // The job body ignores the archive; only how often each job runs and the order of delivery are
  // checked.
  const bool finished = EntryWorkers::Run(
      archive_, FolderItem(file()), plan, sizes,
      [&](ZipArchive&, size_t job) { ++runs[job]; },
      [&](size_t job) { delivered.push_back(job); }, [](uint64_t) { return false; });
  EXPECT_TRUE(finished);
  for (size_t job = 0; job < sizes.size(); ++job) EXPECT_EQ(runs[job], 1) << job;
  std::vector<size_t> inOrder(sizes.size());
  std::iota(inOrder.begin(), inOrder.end(), 0);
  EXPECT_EQ(delivered, inOrder);
}

// Runs each test with 1, 2 and 8 threads, named threads_1, threads_2 and threads_8.
INSTANTIATE_TEST_SUITE_P(Threads, ParallelWork, ::testing::Values(1, 2, 8),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return "threads_" + std::to_string(param.param);
                         });

}  // namespace
