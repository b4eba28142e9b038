// test and extract on several threads: whatever --threads says, the same
// lines in the same order, the same exit status, and the same files on disk
// (data, forks and Finder information in their sidecars, modes, times), also
// where entries meet each other: two entries of one name, a MacBinary entry
// that gets back a name another entry has, companions, links, a file that is
// there already, a path through a file of the same run, damaged entries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cli/Cli.h"
#include "cli/CliTestSupport.h"
#include "engine/AppleDoubleBytes.h"
#include "engine/ExtractSupport.h"
#include "platform/ForkStore.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

ziptest::Entry stored(const std::string& name, const std::string& data = "") {
  return {.name = name, .data = data, .time = clitest::kTime, .date = clitest::kDate};
}

ziptest::Entry deflated(const std::string& name, const std::string& data) {
  ziptest::Entry e = stored(name, extracttest::RawDeflate(data));
  e.method = 8;
  e.crc = ziptest::Crc32(data);
  e.size = static_cast<uint32_t>(data.size());
  return e;
}

std::string text(size_t n, uint32_t seed) {
  std::string s;
  const std::string noise = extracttest::Noise(n, seed);
  for (char c : noise) s += static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
  return s;
}

// Enough entries in enough folders for every thread to get work, with the
// cases that must stay in order among them.
ziptest::Archive mixedArchive() {
  ziptest::Archive a;
  for (int folder = 0; folder < 4; ++folder) {
    a.entries.push_back(stored("Fill" + std::to_string(folder) + "/"));
    for (int n = 0; n < 40; ++n) {
      const std::string name = "Fill" + std::to_string(folder) + "/f" + std::to_string(n) + ".txt";
      const std::string data = text(static_cast<size_t>(50 + 97 * n), static_cast<uint32_t>(n + 1));
      a.entries.push_back(n % 3 == 0 ? stored(name, data) : deflated(name, data));
    }
  }
  a.entries.push_back(stored("Docs/"));
  a.entries.push_back(deflated("Docs/a.txt", text(5000, 3)));
  a.entries.push_back(stored("Docs/b.txt", "old name, new data"));
  // Damaged in the middle: its CRC does not match.
  ziptest::Entry damaged = deflated("Docs/damaged.txt", text(3000, 4));
  damaged.crc = 0x12345678;
  a.entries.push_back(damaged);
  a.entries.push_back(stored("Docs/dup.txt", "first"));
  a.entries.push_back(deflated("Docs/Read Me", "read me\n"));
  a.entries.push_back(stored("Docs/dup.txt", "second"));
  // A MacBinary entry that gets its Macintosh name back, and a later entry
  // of that name; another whose name is free.
  a.entries.push_back(stored("Mac/App.bin", extracttest::MacBinaryStream(
                                                text(300, 5), "rsrc", {.name = "App"})));
  a.entries.push_back(stored("Mac/App", "plain file of the same name"));
  a.entries.push_back(deflated("Mac/Tool.bin", extracttest::MacBinaryStream(
                                                   text(900, 6), text(200, 7), {.name = "Tool Box"})));
  ziptest::Entry link = stored("Docs/link", "a.txt");
  link.versionMadeBy = 3 << 8 | 30;
  link.externalAttributes = 0120777u << 16;
  a.entries.push_back(link);
  // A path through a file this run writes: from here on, one by one.
  a.entries.push_back(stored("Docs/a.txt/inner", "nowhere"));
  a.entries.push_back(stored("secret.bin", "????"));
  a.entries.back().method = 12;
  a.entries.back().flags = 1;
  a.entries.push_back(stored("__MACOSX/Docs/._Read Me",
                             adtest::Bytes({.type = "ttro", .creator = "ttxt", .rsrc = "styl"})));
  a.entries.push_back(
      stored("__MACOSX/Lonely/._Ghost", adtest::Bytes({.type = "APPL", .creator = "GHST"})));
  return a;
}

// Everything below `root` that a user could tell apart: kinds, bytes, link
// targets, permission bits, the modification times of files. Folders and
// sidecars are dated when they are written, which two runs need not share.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> items;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(item.path().c_str(), &st);
    std::ostringstream what;
    what << std::oct << st.st_mode << std::dec << " ";
    const bool sidecar = item.path().filename().string().rfind("._", 0) == 0;
    if (item.is_regular_file() && !sidecar) what << st.st_mtim.tv_sec << " ";
    if (item.is_symlink()) {
      what << "-> " << fs::read_symlink(item.path()).string();
    } else if (item.is_regular_file()) {
      what << testsupport::ReadFile(item.path());
    } else if (!item.is_directory()) {
      what << "?";
    }
    items[fs::relative(item.path(), root).string()] = what.str();
  }
  return items;
}

class ThreadsCommand : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ForkStore::Install(nullptr);
    testsupport::WriteFile(archive(), mixedArchive().Build().bytes);
  }
  void TearDown() override { ForkStore::Install(nullptr); }
  fs::path archive() const { return dir_.path() / "mixed.zip"; }
  // Where one thread extracts, and where GetParam() threads do.
  fs::path oneDir() const { return dir_.path() / "one"; }
  fs::path manyDir() const { return dir_.path() / "many"; }
  // Extracts into `folder`, where Docs/b.txt is there already.
  clitest::Outcome extract(const fs::path& folder, int threads, std::vector<std::string> more = {}) {
    fs::remove_all(folder);
    fs::create_directories(folder / "Docs");
    testsupport::WriteFile(folder / "Docs/b.txt", "was here before");
    fs::last_write_time(folder / "Docs/b.txt", fs::file_time_type(std::chrono::hours(1)));
    std::vector<std::string> args = {"extract",       archive().string(), "-d",
                                     folder.string(), "--threads",        std::to_string(threads)};
    args.insert(args.end(), more.begin(), more.end());
    clitest::Outcome r = clitest::Run(args);
    // The same text whichever folder it went to.
    for (std::string* s : {&r.out, &r.err}) {
      for (size_t at; (at = s->find(folder.string())) != std::string::npos;) {
        s->replace(at, folder.string().size(), "OUT");
      }
    }
    return r;
  }
  testsupport::TempDir dir_;
};

TEST_P(ThreadsCommand, TestPrintsWhatOneThreadPrints) {
  const std::string threads = std::to_string(GetParam());
  const clitest::Outcome one = clitest::Run({"test", "-v", archive().string(), "--threads", "1"});
  const clitest::Outcome many = clitest::Run({"test", "-v", archive().string(), "-j", threads});
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(many.status, one.status);
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.err, one.err);
  EXPECT_NE(many.err.find("Test of \"Docs/damaged.txt\" failed"), std::string::npos) << many.err;
  EXPECT_NE(many.err.find("Skipped \"secret.bin\""), std::string::npos) << many.err;
  EXPECT_NE(many.out.find(", 1 failed, 1 skipped\n"), std::string::npos) << many.out;
}

TEST_P(ThreadsCommand, TestReadsStandardInputOnThreadsToo) {
  std::ifstream file(archive(), std::ios::binary);
  std::ostringstream out, err;
  const int status = cli::Run({"test", "-", "--threads", std::to_string(GetParam())}, out, err,
                              nullptr, &file);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.str().find("tested, 1 failed, 1 skipped"), std::string::npos) << out.str();
}

TEST_P(ThreadsCommand, ExtractWritesWhatOneThreadWrites) {
  const clitest::Outcome one = extract(oneDir(), 1, {"-v"});
  const clitest::Outcome many = extract(manyDir(), GetParam(), {"-v"});
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(many.status, one.status);
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.err, one.err);
  EXPECT_EQ(tree(manyDir()), tree(oneDir()));

  // The cases that meet each other ended as one thread ends them.
  EXPECT_NE(many.err.find("\"OUT/Docs/b.txt\" exists already"), std::string::npos) << many.err;
  EXPECT_NE(many.err.find("\"OUT/Docs/dup.txt\" was written by an earlier entry"),
            std::string::npos)
      << many.err;
  EXPECT_NE(many.err.find("Extraction of \"Docs/damaged.txt\" failed"), std::string::npos);
  EXPECT_NE(many.err.find("\"OUT/Mac/App\" was written by an earlier entry"), std::string::npos)
      << many.err;
  EXPECT_EQ(testsupport::ReadFile(manyDir() / "Docs/b.txt"), "was here before");
  EXPECT_EQ(testsupport::ReadFile(manyDir() / "Docs/dup.txt"), "first");
  EXPECT_FALSE(fs::exists(manyDir() / "Docs/damaged.txt"));
  EXPECT_TRUE(fs::exists(manyDir() / "Mac/Tool Box"));
  EXPECT_TRUE(fs::exists(manyDir() / "Docs/._Read Me"));
  EXPECT_TRUE(fs::exists(manyDir() / "Lonely/._Ghost"));
}

TEST_P(ThreadsCommand, ExtractAnswersLikeOneThread) {
  // Replacing and keeping apply to files from before and from this run alike.
  for (const char* policy : {"-o", "-n"}) {
    SCOPED_TRACE(policy);
    const clitest::Outcome one = extract(oneDir(), 1, {policy});
    const clitest::Outcome many = extract(manyDir(), GetParam(), {policy});
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    EXPECT_EQ(tree(manyDir()), tree(oneDir()));
  }
}

TEST_P(ThreadsCommand, JunkedPathsMeetInOneFolderAsOnOneThread) {
  const clitest::Outcome one = extract(oneDir(), 1, {"-j", "-n"});
  const clitest::Outcome many = extract(manyDir(), GetParam(), {"-j", "-n"});
  EXPECT_EQ(many.status, one.status);
  EXPECT_EQ(many.err, one.err);
  EXPECT_EQ(tree(manyDir()), tree(oneDir()));
}

TEST(ThreadsOption, NeedsAWholeNumber) {
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"test", "x.zip", "--threads", "0"}},
      {{"test", "x.zip", "-j", "two"}},
      {{"extract", "x.zip", "--threads", "3x"}},
      {{"extract", "x.zip", "--threads", "1000"}},
  };
  for (const Case& c : cases) {
    const clitest::Outcome r = clitest::Run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[3];
    EXPECT_NE(r.err.find("--threads needs a number from 1 to 256"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadsCommand, ::testing::Values(1, 2, 8),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return "threads_" + std::to_string(param.param);
                         });

}  // namespace
