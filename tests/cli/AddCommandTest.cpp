// pellarc add: what goes in, under which names, what is reported, and what
// other tools make of the result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/CliTestSupport.h"
#include "engine/MacBinary.h"
#include "engine/ZipArchive.h"
#include "platform/ForkStore.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Runs the add command through clitest::Run on files made in one temporary folder, writes the
// archive into another, and reads the result back with ZipArchive or external tools.
class AddCommand : public ::testing::Test {
 protected:
  // Reinstalling before and after each test keeps one test's fork store from reaching another.
  void SetUp() override { ForkStore::Install(nullptr); }
  void TearDown() override { ForkStore::Install(nullptr); }

  // The archive lives in out, apart from dir, so adding paths below dir never takes it in.
  std::string zip() const { return (out / "a.zip").string(); }
  std::string path(const std::string& relative) const { return (dir / relative).string(); }
  void makeFile(const std::string& relative, const std::string& data,
                const std::string& rsrc = "") {
    fs::create_directories((dir / relative).parent_path());
    testsupport::WriteFile(dir / relative, data);
    // Only files given a resource fork touch the fork store.
    if (rsrc.empty()) return;
    ForkStorePtr store = ForkStore::Current();
    int16_t ref = 0;
    // The fork is opened with write permission, written in one call with its full length, then
    // closed; a failed ASSERT returns from this helper only.
    ASSERT_EQ(store->OpenRF(dir / relative, fsWrPerm, ref), ForkErr::noErr);
    int32_t count = static_cast<int32_t>(rsrc.size());
    ASSERT_EQ(store->FSWrite(ref, count, rsrc.data()), ForkErr::noErr);
    ASSERT_EQ(store->FSClose(ref), ForkErr::noErr);
  }

  clitest::Outcome add(std::vector<std::string> args) {
    // The command line is add, the archive, then the test's arguments, which may still hold
    // options.
    args.insert(args.begin(), {"add", zip()});
    return clitest::Run(args);
  }

  // Name and uncompressed size of every entry, in order.
  std::vector<std::pair<std::string, int32_t>> entries(const std::string& archivePath) const {
    ZipArchive a;
    // EXPECT rather than ASSERT, so a failed open yields an empty list that the caller's
    // comparison then reports.
    EXPECT_TRUE(a.Open(FolderItem(archivePath), false)) << a.ErrorMessage();
    std::vector<std::pair<std::string, int32_t>> list;
    if (!a.IsOpen()) return list;
    for (int32_t i = 1; i <= a.EntryCount(); ++i) {
      list.emplace_back(a.Entry(i)->RawPath(), a.Entry(i)->Size());
    }
    return list;
  }
  std::vector<std::pair<std::string, int32_t>> entries() const { return entries(zip()); }

  // Runs a shell command in `out`; its exit status.
  int shell(const std::string& command) const {
    // The path is quoted for the shell, and the tool's output goes to tool.log in out rather than
    // the test's output.
    return testsupport::RunCommand("cd '" + out.path().string() + "' && " + command +
                                   " >tool.log 2>&1");
  }

  testsupport::TempDir dir;
  testsupport::TempDir out;
};

using Entries = std::vector<std::pair<std::string, int32_t>>;

TEST_F(AddCommand, CreatesTheArchiveAndAddsEachPathAtTheRoot) {
  makeFile("Docs/a.txt", "alpha");
  makeFile("Docs/sub/b.txt", "beta");
  makeFile("single.bin", std::string(1000, 'x'));
  // Neither Docs/empty nor Docs/sub gets an entry: only the folder named on the command line is
  // stored as a folder, as the expected list shows.
  fs::create_directories(dir / "Docs" / "empty");
  const clitest::Outcome r = add({path("Docs"), path("single.bin")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A run without -v prints nothing on either stream.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(entries(), (Entries{{"Docs/", 0}, {"Docs/a.txt", 5}, {"Docs/sub/b.txt", 4},
                                {"single.bin", 1000}}));

  // A second add appends to what is there.
  makeFile("later.txt", "later");
  // The archive exists now, so this adds a fifth entry at the end rather than starting a new
  // archive.
  EXPECT_EQ(add({path("later.txt")}).status, 0);
  EXPECT_EQ(entries().size(), 5u);
  EXPECT_EQ(entries().back(), (std::pair<std::string, int32_t>{"later.txt", 5}));

  // The checks above have already run when a missing tool skips the rest.
  if (!testsupport::HaveProgram("unzip") || !testsupport::HaveProgram("7z")) {
    GTEST_SKIP() << "unzip or 7z is not installed";
  }
  EXPECT_EQ(shell("unzip -t a.zip"), 0);
  EXPECT_EQ(shell("7z t a.zip"), 0);
  // The script tests every entry's checksum and reads one entry by name; a failed assert makes
  // python3 exit nonzero.
  testsupport::WriteFile(out / "check.py",
                         "import zipfile\n"
                         "z = zipfile.ZipFile('a.zip')\n"
                         "assert z.testzip() is None\n"
                         "assert z.read('Docs/sub/b.txt') == b'beta'\n");
  EXPECT_EQ(shell("python3 check.py"), 0);
}

TEST_F(AddCommand, MacBinaryModes) {
  makeFile("Tool", "data", std::string(300, 'r'));
  makeFile("plain", "plain");
  // Tool has a 4-byte data fork and a 300-byte resource fork, so its MacBinary size is a 128-byte
  // header plus the data padded to 128 and the fork padded to 384, giving 640. With no option Tool
  // is wrapped and plain is not, as with smart. never stores Tool's data fork alone (4), and
  // always wraps plain too (128 + 128 = 256).
  const struct {
    std::vector<std::string> options;
    Entries expected;
  } cases[] = {
      {{}, {{"Tool", 128 + 128 + 384}, {"plain", 5}}},
      {{"--macbinary=smart"}, {{"Tool", 640}, {"plain", 5}}},
      {{"--macbinary", "never"}, {{"Tool", 4}, {"plain", 5}}},
      {{"--macbinary=always"}, {{"Tool", 640}, {"plain", 256}}},
  };
  for (const auto& c : cases) {
    // Removed each time, since add appends to an archive that already exists.
    fs::remove(zip());
    // The option is given both as --macbinary=VALUE and as two separate words.
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {path("Tool"), path("plain")});
    const clitest::Outcome r = add(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries(), c.expected) << (c.options.empty() ? "default" : c.options[0]);
  }
}

TEST_F(AddCommand, MacsaveTakesTheMacBinaryEntries) {
  if (!testsupport::HaveProgram("macsave") || !testsupport::HaveProgram("unzip")) {
    GTEST_SKIP() << "macsave (macutils) or unzip is not installed";
  }
  // 277 bytes ending in 77 bytes of 0x01, so the fork is not one repeated character.
  const std::string rsrc = std::string(200, 'r') + std::string(77, '\x01');
  makeFile("Tool", "0123456789", rsrc);
  ASSERT_TRUE(FolderItem(dir / "Tool").SetMacType("APPL"));
  ASSERT_TRUE(FolderItem(dir / "Tool").SetMacCreator("Zzzz"));
  ASSERT_EQ(add({path("Tool")}).status, 0);
  // The unpacker reads the entry extracted to in.bin and writes Tool.data, Tool.rsrc and Tool.info
  // into out.
  ASSERT_EQ(shell("unzip -p a.zip Tool > in.bin && macsave -3 < in.bin"), 0);
  EXPECT_EQ(testsupport::ReadFile(out / "Tool.data"), "0123456789");
  EXPECT_EQ(testsupport::ReadFile(out / "Tool.rsrc"), rsrc);
  const std::string info = testsupport::ReadFile(out / "Tool.info");
  ASSERT_GE(info.size(), 73u);
  // In the MacBinary header the file type is at byte 65 and the creator at 69, so these eight
  // bytes are type then creator.
  EXPECT_EQ(info.substr(65, 8), "APPLZzzz");
}

TEST_F(AddCommand, Aliases) {
  makeFile("Tree/real", "real");
  makeFile("target", "target");
  fs::create_symlink(dir / "target", dir / "Tree" / "link");
  // By default the symbolic link is left out, and nothing about it is reported.
  EXPECT_EQ(add({path("Tree")}).status, 0);
  EXPECT_EQ(entries(), (Entries{{"Tree/", 0}, {"Tree/real", 4}}));
  fs::remove(zip());
  EXPECT_EQ(add({"--follow-aliases", path("Tree")}).status, 0);
  // With --follow-aliases the link's target goes in under the target's name, listed before real.
  EXPECT_EQ(entries(), (Entries{{"Tree/", 0}, {"Tree/target", 6}, {"Tree/real", 4}}));
}

TEST_F(AddCommand, FailuresAreReportedAndTheRestGoesIn) {
  makeFile("Tree/a", "a");
  makeFile("Tree/c", "c");
  // A named pipe is neither a file nor a folder.
  ASSERT_EQ(mkfifo(path("Tree/b").c_str(), 0600), 0);
  makeFile("ok", "ok");
  const clitest::Outcome r = add({path("missing"), path("Tree"), path("ok")});
  // Any failure makes the status 1 and is reported on stderr in the order reached; everything else
  // is still added.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pellarc: " + path("missing") + ": no such file or folder\n" + "pellarc: " +
                       path("Tree/b") + ": Only files and folders can be added\n");
  EXPECT_EQ(entries(), (Entries{{"Tree/", 0}, {"Tree/a", 1}, {"Tree/c", 1}, {"ok", 2}}));
}

TEST_F(AddCommand, FilesWhoseSidecarIsDamagedAreReportedNotAddedWithoutIt) {
  makeFile("Tree/a", "a");
  makeFile("Tree/b", "b");
  // Tree/._b sits next to b as its AppleDouble companion but holds no valid AppleDouble data.
  makeFile("Tree/._b", "not AppleDouble");
  makeFile("c", "c");
  makeFile("._c", "not AppleDouble either");
  // Only Tree and c are named, yet ._c is read as c's companion.
  const clitest::Outcome r = add({path("Tree"), path("c")});
  EXPECT_EQ(r.status, 1);
  const std::string why =
      ": The resource fork and Finder information can't be read, so the file is not added: "
      "damaged AppleDouble file ";
  // The message names both the file and its damaged companion.
  EXPECT_NE(r.err.find("pellarc: " + path("Tree/b") + why + path("Tree/._b")), std::string::npos)
      << r.err;
  // The same reason for c, checked without the tool prefix; why.substr(2) drops the leading colon
  // and space.
  EXPECT_NE(r.err.find(path("c") + ": " + why.substr(2) + path("._c")), std::string::npos) << r.err;
  // Neither b nor c goes in without its fork, and the companion files themselves are not stored.
  EXPECT_EQ(entries(), (Entries{{"Tree/", 0}, {"Tree/a", 1}}));
}

TEST_F(AddCommand, NothingAddedLeavesNoNewArchive) {
  const clitest::Outcome r = add({path("missing")});
  EXPECT_EQ(r.status, 1);
  // A run that adds nothing creates no file.
  EXPECT_FALSE(fs::exists(zip()));
  // An archive that was there stays.
  makeFile("x", "x");
  ASSERT_EQ(add({path("x")}).status, 0);
  EXPECT_EQ(add({path("missing")}).status, 1);
  // A later failing run leaves the existing archive with its one entry.
  EXPECT_EQ(entries(), (Entries{{"x", 1}}));
}

TEST_F(AddCommand, TheArchiveIsNotAddedToItself) {
  makeFile("Tree/a", "a");
  // The archive is written inside the folder being added.
  const std::string inside = path("Tree/inside.zip");
  clitest::Outcome r = clitest::Run({"add", inside, path("Tree")});
  // Skipping the archive itself is reported but does not count as a failure.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "pellarc: " + inside +
                       ": This is the archive being written; it is not added to itself\n");
  EXPECT_EQ(entries(inside), (Entries{{"Tree/", 0}, {"Tree/a", 1}}));

  r = clitest::Run({"add", inside, inside});
  // With the archive as the only path nothing is added, so the status is 1 and its two entries
  // stay.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("it is not added to itself"), std::string::npos) << r.err;
  EXPECT_EQ(entries(inside).size(), 2u);
}

TEST_F(AddCommand, PathsThatNameNoItemOfTheirOwn) {
  makeFile("Project/file", "f");
  const fs::path cwd = fs::current_path();
  // Both runs name the current folder, and its entry is still Project/, taken from the folder's
  // own name.
  fs::current_path(dir / "Project");
  const clitest::Outcome r = add({"."});
  // -q comes after the path, so options are read after paths too.
  const clitest::Outcome r2 = add({"./", "-q"});
  // Restored before any check, so a failing check cannot leave later tests running in Project.
  fs::current_path(cwd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r2.status, 0) << r2.err;
  // The second add replaces what the first wrote.
  EXPECT_EQ(entries(), (Entries{{"Project/", 0}, {"Project/file", 1}}));
}

// The archive, the -v lines and the messages are the same whatever the
// number of threads; the failures come where they come on one thread.
TEST_F(AddCommand, ThreadsChangeNothingButTheSpeed) {
  // File i is 50 * i bytes of one letter, 0 to 1450 bytes, with the letters cycling from a to z.
  for (int i = 0; i < 30; ++i) makeFile("Tree/f" + std::to_string(i), std::string(50 * i, 'a' + i % 26));
  // 3 << 20 = 3145728 bytes followed by the text end.
  makeFile("Tree/big", std::string(3 << 20, 'b') + "end");
  makeFile("Tree/fork", "data", "resource");
  // The pipe makes every run end with status 1 and one fixed message.
  ASSERT_EQ(mkfifo(path("Tree/pipe").c_str(), 0600), 0);
  std::string first, firstOut, firstErr;
  for (const std::vector<std::string>& threads :
       {std::vector<std::string>{"-j", "1"}, {"--threads", "2"}, {"-j", "8"}, {}}) {
    fs::remove(zip());
    std::vector<std::string> args = {"-v", path("Tree")};
    args.insert(args.end(), threads.begin(), threads.end());
    const clitest::Outcome r = add(args);
    EXPECT_EQ(r.status, 1);
    const std::string bytes = testsupport::ReadFile(zip());
    // The first run, on one thread, is the reference the later runs are compared with.
    if (first.empty()) {
      first = bytes;
      firstOut = r.out;
      firstErr = r.err;
      EXPECT_NE(r.out.find("  adding: Tree/big (deflated"), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "pellarc: " + path("Tree/pipe") + ": Only files and folders can be added\n");
      continue;
    }
    // EXPECT_TRUE on == keeps a failure from printing the whole archive's bytes.
    EXPECT_TRUE(bytes == first) << threads.size();
    EXPECT_EQ(r.out, firstOut);
    EXPECT_EQ(r.err, firstErr);
  }
  // Checks only the last archive, which equals the others.
  EXPECT_EQ(shell("unzip -tq a.zip"), 0);
}

TEST_F(AddCommand, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"add"}, "add needs an archive and at least one path"},
      {{"add", "a.zip"}, "add needs an archive and at least one path"},
      {{"add", "--macbinary=sometimes", "a.zip", "x"}, "--macbinary takes never, smart or always"},
      {{"add", "--verbosity", "a.zip", "x"}, "unknown option \"--verbosity\""},
      {{"add", "-j", "0", "a.zip", "x"}, "--threads needs a number from 1 to 256"},
      {{"add", "--threads=two", "a.zip", "x"}, "--threads needs a number from 1 to 256"},
      {{"add", "--threads", "2x", "a.zip", "x"}, "--threads needs a number from 1 to 256"},
  };
  // Each usage error exits with status 2 and prints its reason followed by the usage line.
  // --threads must take the whole argument as a number from 1 to 256, so 0, two and 2x are all
  // refused; the message for -j names --threads.
  for (const auto& c : cases) {
    const clitest::Outcome r = clitest::Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: pellarc add ARCHIVE PATH..."), std::string::npos);
  }
}

}  // namespace
