// pellarc extract and pellarc test: what they write, what they select, how
// they report failures, and that nothing lands outside the chosen folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/CliTestSupport.h"
#include "engine/ExtractSupport.h"
#include "platform/ForkStore.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using extracttest::RawDeflate;

// Method 8 is deflate. The CRC and size come from the plain data, while the stored bytes are the
// raw-deflated stream.
ziptest::Entry deflated(const std::string& name, const std::string& data) {
  return {.name = name, .data = RawDeflate(data), .method = 8, .crc = ziptest::Crc32(data),
          .size = static_cast<uint32_t>(data.size())};
}

// Every file and folder below `root`, as "path" or "path/" with the file's
// contents, sorted.
std::map<std::string, std::string> tree(const fs::path& root) {
  // Symbolic links are marked with "@", folders with "/", and files carry their contents.
  std::map<std::string, std::string> items;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    // The link check comes first because is_directory follows links, so a link to a folder would
    // otherwise be listed as a folder.
    if (it->is_symlink()) {
      items[rel + "@"] = "";
    } else if (it->is_directory()) {
      items[rel + "/"] = "";
    } else {
      items[rel] = testsupport::ReadFile(it->path());
    }
  }
  return items;
}

class ExtractCommand : public ::testing::Test {
 protected:
  // With this store, a resource fork lands in a "._" file beside its data fork, as the MacBinary
  // test checks.
  void SetUp() override { ForkStore::Select("appledouble"); }
  std::string write(const std::string& name, const ziptest::Archive& a) {
    const fs::path p = work / name;
    testsupport::WriteFile(p, a.Build().bytes);
    return p.string();
  }
  testsupport::TempDir work;
  testsupport::TempDir dest;
};

TEST_F(ExtractCommand, ExtractsEverythingBelowTheFolder) {
  ziptest::Archive a;
  a.entries.push_back(deflated("README", "read me"));
  // "docs/guide/" has no entry of its own, yet it is expected below, so extraction creates missing
  // parent folders.
  a.entries.push_back({.name = "docs/"});
  a.entries.push_back(deflated("docs/guide/part1.txt", "part one"));
  a.entries.push_back({.name = "docs/empty/"});
  a.entries.push_back({.name = "stored.bin", .data = "stored bytes"});
  const std::string zip = write("a.zip", a);
  // Neither "new" nor "folder" exists yet; extract must create the whole destination path.
  const fs::path target = dest / "new" / "folder";

  clitest::Outcome r = clitest::Run({"extract", zip, "-d", target.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // A successful extract writes nothing to stdout or stderr.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::map<std::string, std::string> expected = {
      {"README", "read me"},      {"docs/", ""},
      {"docs/guide/", ""},        {"docs/guide/part1.txt", "part one"},
      {"docs/empty/", ""},        {"stored.bin", "stored bytes"}};
  EXPECT_EQ(tree(target), expected);
}

TEST_F(ExtractCommand, EntryArgumentsSelectAsListRowsDo) {
  ziptest::Archive a;
  a.entries.push_back(deflated("README", "read me"));
  a.entries.push_back({.name = "docs/"});
  a.entries.push_back(deflated("docs/a.txt", "a"));
  a.entries.push_back(deflated("pics/b.jpg", "b"));
  a.entries.push_back(deflated("other.txt", "o"));
  const std::string zip = write("a.zip", a);
  // "readme" selects README because case is ignored. The control byte in "missing\x1b" is printed
  // escaped as \x1B in the message, and status 1 reports the unmatched argument while still
  // extracting other.txt.
  struct {
    std::vector<std::string> entries;
    std::map<std::string, std::string> expected;
    int status;
    std::string err;
  } cases[] = {
      {{"readme"}, {{"README", "read me"}}, 0, ""},
      {{"docs/"}, {{"docs/", ""}, {"docs/a.txt", "a"}}, 0, ""},
      // A folder without its entry, named without the slash.
      {{"pics"}, {{"pics/", ""}, {"pics/b.jpg", "b"}}, 0, ""},
      {{"missing\x1b", "other.txt"},
       {{"other.txt", "o"}},
       1,
       "pellarc: no entry matches \"missing\\x1B\"\n"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir out;
    std::vector<std::string> args = {"extract", zip, "-d", out.path().string()};
    args.insert(args.end(), c.entries.begin(), c.entries.end());
    clitest::Outcome r = clitest::Run(args);
    // The first entry argument names the failing case.
    EXPECT_EQ(r.status, c.status) << c.entries[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(tree(out.path()), c.expected) << c.entries[0];
  }
}

TEST_F(ExtractCommand, FailedEntriesAreReportedAndTheRestExtracted) {
  ziptest::Archive a;
  a.entries.push_back(deflated("first", "1"));
  ziptest::Entry bad = deflated("bad\x07name", "some data here");
  // Flipping one bit of the CRC leaves the deflate data intact; the run still goes on to extract
  // "last".
  bad.crc = *bad.crc ^ 1;
  a.entries.push_back(bad);
  // Flag bit 1 marks the entry encrypted. In the next entry, 0x0800 marks the name as UTF-8, and
  // its 8 bytes include a NUL.
  a.entries.push_back({.name = "secret", .data = "????", .flags = 1});
  a.entries.push_back({.name = std::string("nul\0byte", 8), .data = "n", .flags = 0x0800});
  // 300 bytes is over the 255-byte name limit named in the message.
  a.entries.push_back({.name = std::string(300, 'L'), .data = "long"});
  a.entries.push_back(deflated("last", "2"));
  const std::string zip = write("a.zip", a);

  clitest::Outcome r = clitest::Run({"extract", zip, "-d", dest.path().string()});
  // Status 1 reports failed entries while the good ones are still written.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Extraction of \"bad\\x07name\" failed: An error -3 occured while deflation\n"
            "Extraction of \"secret\" failed: Unsupported format (encrypted)\n"
            "Extraction of \"nul\\x00byte\" failed: Entry name holds a NUL byte, which file names "
            "can't hold\n"
            "Extraction of \"" + std::string(300, 'L') +
                "\" failed: Entry name is longer than the file system allows (255 bytes)\n");
  const std::map<std::string, std::string> expected = {{"first", "1"}, {"last", "2"}};
  EXPECT_EQ(tree(dest.path()), expected);
}

TEST_F(ExtractCommand, NothingLandsOutsideTheFolder) {
  // dest/inner is the destination; dest itself and `elsewhere` must stay as
  // they are.
  testsupport::TempDir elsewhere;
  const fs::path inner = dest / "inner";
  fs::create_directories(inner);
  // One link to a folder and one to a file, both pointing at `elsewhere`; entries below "link"
  // must not be written through it.
  fs::create_directory_symlink(elsewhere.path(), inner / "link");
  fs::create_symlink(elsewhere / "file-target", inner / "filelink");
  testsupport::WriteFile(elsewhere / "file-target", "untouched");

  ziptest::Archive a;
  for (std::string name : {"../up", "a/../../up2", "../../../../../../../../tmp/pellarc-slip",
                           "link/planted", "link/deep/planted", "./../dot"}) {
    a.entries.push_back(deflated(name, "evil"));
  }
  // The leading slash is dropped, so this entry lands at inner/abs/inside.
  a.entries.push_back(deflated("/abs/inside", "fine"));
  // From a DOS host a backslash is a separator; from a Unix host, part of a name.
  a.entries.push_back(deflated("..\\backslash", "evil"));
  ziptest::Entry unixName = deflated("..\\backslash", "fine");
  // The upper byte 3 marks a Unix host and 30 means spec version 3.0, so this entry's backslash
  // stays part of its name.
  unixName.versionMadeBy = 3 << 8 | 30;
  a.entries.push_back(unixName);
  // With -o this replaces the link "filelink" itself with a file; the check on `elsewhere` shows
  // the link's target keeps "untouched".
  a.entries.push_back(deflated("filelink", "replaced"));
  const std::string zip = write("slip.zip", a);

  // Replacing the link at "filelink" is asked for; its target stays.
  clitest::Outcome r = clitest::Run({"extract", zip, "-d", inner.string(), "-o"});
  EXPECT_EQ(r.status, 1);
  const std::string leaves = "\" failed: Entry path leads outside the destination folder\n";
  const std::string alias =
      "\" failed: Entry path leads through an alias (symbolic link) in the destination; won't "
      "follow it\n";
  // The DOS entry's name is reported with its backslash turned into a slash.
  EXPECT_EQ(r.err, "Extraction of \"../up" + leaves + "Extraction of \"a/../../up2" + leaves +
                       "Extraction of \"../../../../../../../../tmp/pellarc-slip" + leaves +
                       "Extraction of \"link/planted" + alias + "Extraction of \"link/deep/planted" +
                       alias + "Extraction of \"./../dot" + leaves +
                       "Extraction of \"../backslash" + leaves);
  EXPECT_EQ(tree(elsewhere.path()),
            (std::map<std::string, std::string>{{"file-target", "untouched"}}));
  // The absolute target of the deep "../" chain must not exist after the run.
  EXPECT_FALSE(fs::exists("/tmp/pellarc-slip"));
  const std::map<std::string, std::string> outer = {
      {"inner/", ""},          {"inner/abs/", ""}, {"inner/abs/inside", "fine"},
      {"inner/..\\backslash", "fine"}, {"inner/filelink", "replaced"}, {"inner/link@", ""}};
  EXPECT_EQ(tree(dest.path()), outer);
}

TEST_F(ExtractCommand, MacBinaryEntriesAreSplitUnlessAskedNotTo) {
  const std::string mac = extracttest::MacBinaryStream(
      "data fork", "resource fork", extracttest::MacBinaryFields{.name = "Mac File"});
  ziptest::Archive a;
  a.entries.push_back(deflated("Mac File", mac));
  const std::string zip = write("mac.zip", a);

  clitest::Outcome r = clitest::Run({"extract", zip, "-d", (dest / "split").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::ReadFile(dest / "split" / "Mac File"), "data fork");
  // With the appledouble store, the resource fork is written beside the file as "._Mac File".
  EXPECT_TRUE(fs::exists(dest / "split" / "._Mac File"));

  r = clitest::Run({"extract", zip, "-d", (dest / "whole").string(), "--no-macbinary"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With --no-macbinary, the whole MacBinary stream is written as the file's data and no sidecar
  // appears.
  EXPECT_EQ(testsupport::ReadFile(dest / "whole" / "Mac File"), mac);
  EXPECT_FALSE(fs::exists(dest / "whole" / "._Mac File"));
}

TEST_F(ExtractCommand, UsageAndArchiveErrors) {
  testsupport::WriteFile(work / "text.txt", "not an archive at all, just text");
  struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"extract"}, 2},
      {{"test"}, 2},
      {{"extract", (work / "missing.zip").string()}, 2},
      {{"test", (work / "text.txt").string()}, 2},
      {{"extract", "--bogus", (work / "text.txt").string()}, 2},
  };
  for (const auto& c : cases) {
    clitest::Outcome r = clitest::Run(c.args);
    // The argument count identifies the case, since the vector itself cannot be streamed.
    EXPECT_EQ(r.status, c.status) << c.args.size();
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.out, "");
  }
}

// --- test ----------------------------------------------------------------------

TEST_F(ExtractCommand, TestChecksEveryExtractableEntry) {
  ziptest::Archive a;
  a.entries.push_back(deflated("one", "first entry"));
  a.entries.push_back({.name = "folder/"});
  a.entries.push_back({.name = "two", .data = "second entry"});
  a.entries.push_back({.name = "secret", .data = "????", .flags = 1});
  ziptest::Built b = a.Build();
  const fs::path good = work / "good.zip";
  testsupport::WriteFile(good, b.bytes);
  // One flipped byte in the stored entry's data.
  std::string bytes = b.bytes;
  // The third entry ("two") starts at localOffsets[2]. Its fixed local header is 30 bytes and its
  // name 3 bytes, so +4 flips the fifth byte of "second entry", assuming no extra field.
  bytes[b.localOffsets[2] + 30 + 3 + 4] ^= 0x01;
  const fs::path flipped = work / "flipped.zip";
  testsupport::WriteFile(flipped, bytes);

  // An entry that could not be verified is no success, even when quiet.
  clitest::Outcome r = clitest::Run({"test", good.string()});
  // Status 1 comes from the skipped encrypted entry alone. The folder is not counted among the 2
  // entries tested.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "2 entries tested, no errors, 1 skipped\n");
  EXPECT_EQ(r.err, "Skipped \"secret\": Unsupported format (encrypted)\n");

  // Naming only "one" and "two" leaves "secret" out, so nothing is skipped and the status is 0.
  r = clitest::Run({"test", good.string(), "one", "two"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");

  // -q drops the summary from stdout; failures and skips still go to stderr.
  r = clitest::Run({"-q", "test", flipped.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Test of \"two\" failed: Data appears to be corrupted\n"
            "Skipped \"secret\": Unsupported format (encrypted)\n");

  // Selecting only "one" keeps the flipped entry out of the test.
  r = clitest::Run({"test", flipped.string(), "one"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1 entry tested, no errors\n");
}

}  // namespace
