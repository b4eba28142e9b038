// Extracting entries into files and folders: what lands where, what is
// restored, what is refused, and that nothing is ever written outside the
// chosen folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/ExtractSupport.h"
#include "platform/ForkStore.h"
#include "streams/RsrcForkReader.h"

namespace fs = std::filesystem;

namespace {

using extracttest::MacBinaryStream;
using extracttest::OpenArchive;
using extracttest::RawDeflate;

// 2024-01-02 13:45:10 as DOS time and date.
constexpr uint16_t kTime = 13 << 11 | 45 << 5 | 10 / 2;
constexpr uint16_t kDate = (2024 - 1980) << 9 | 1 << 5 | 2;

// Builds a deflate entry (method 8) whose CRC and size describe the uncompressed text, so a
// successful extract means inflating and checking the CRC both passed. Every entry made here
// carries the kTime/kDate stamp.
ziptest::Entry deflated(const std::string& name, const std::string& data) {
  // The time and date fields get the same constants for every entry, so any extracted file's
  // modification date can be compared against one expected value.
  return {.name = name, .data = RawDeflate(data), .method = 8, .time = kTime, .date = kDate,
          .crc = ziptest::Crc32(data), .size = static_cast<uint32_t>(data.size())};
}

// The AppleDouble store keeps Finder data in a "._" file beside the target. symlink_status is used
// so that a sidecar which is a dangling link still counts as present.
bool sidecarExists(const fs::path& file) {
  return fs::exists(fs::symlink_status(file.parent_path() / ("._" + file.filename().string())));
}

// Every test here runs with the AppleDouble store, so any Finder information that can't be left to
// the file's name shows up as a "._" sidecar that the tests can look for.
class ExtractToDisk : public ::testing::Test {
 protected:
  void SetUp() override { ForkStore::Select("appledouble"); }
  // Paths under the test's own temporary folder. out("") is the folder itself.
  fs::path out(const std::string& name) const { return dest / name; }
  // A fresh temporary folder for each test, so files from one test never reach another.
  testsupport::TempDir dest;
};

// Entries are numbered from 1 in push order, so Entry(1) is "tool" and Entry(4) is "mac.bin".
TEST_F(ExtractToDisk, FileGetsDataTimeAndFinderInformation) {
  ziptest::Archive a;
  ziptest::Entry withBlock = deflated("tool", "binary");
  withBlock.extra = ziptest::MacShortBlock("APPL", "abcd");
  a.entries.push_back(withBlock);
  a.entries.push_back(deflated("notes.txt", "some text"));
  const std::string mac =
      MacBinaryStream("data fork", "resource fork", extracttest::MacBinaryFields{.name = "Mac File"});
  a.entries.push_back(deflated("Mac File", mac));
  // Named by its archive path in a way the header's name can't be.
  a.entries.push_back(deflated("mac.bin", mac));
  OpenArchive z(a);

  // The short Mac extra block on this entry is what supplies the type and creator checked below.
  // Without it the bare name "tool" would give neither.
  ASSERT_TRUE(z.Entry(1)->Extract(FolderItem(out("tool")))) << z.Entry(1)->ErrorMessage();
  EXPECT_EQ(testsupport::ReadFile(out("tool")), "binary");
  EXPECT_EQ(FolderItem(out("tool")).MacType(), "APPL");
  EXPECT_EQ(FolderItem(out("tool")).MacCreator(), "abcd");
  // The expected time is the one packed into kTime/kDate: seconds 5 times 2 gives 10.
  EXPECT_TRUE(FolderItem(out("tool")).ModificationDate() == Date::FromComponents(2024, 1, 2, 13, 45, 10));

  // The name tells type and creator: nothing needs storing beside the file.
  ASSERT_TRUE(z.Entry(2)->Extract(FolderItem(out("notes.txt"))));
  EXPECT_EQ(FolderItem(out("notes.txt")).MacType(), "TEXT");
  EXPECT_FALSE(sidecarExists(out("notes.txt")));

  // The second argument asks for the MacBinary stream to be split into data and resource forks.
  // The type and creator then come from the stream's header, not from the file name.
  ASSERT_TRUE(z.Entry(3)->Extract(FolderItem(out("Mac File")), true)) << z.Entry(3)->ErrorMessage();
  EXPECT_EQ(testsupport::ReadFile(out("Mac File")), "data fork");
  EXPECT_EQ(extracttest::ResourceFork(out("Mac File")), "resource fork");
  EXPECT_EQ(FolderItem(out("Mac File")).MacType(), "TEXT");
  EXPECT_EQ(FolderItem(out("Mac File")).MacCreator(), "ttxt");

  // Without splitting, the MacBinary stream is the data.
  ASSERT_TRUE(z.Entry(3)->Extract(FolderItem(out("whole")), false));
  // Entry 3 is extracted again to a new name, so "Mac File" from the split above is left as it is.
  EXPECT_EQ(testsupport::ReadFile(out("whole")), mac);

  // The header's name is the file's own.
  ASSERT_TRUE(FolderItem(out("Mac File")).Delete());
  ASSERT_TRUE(z.Entry(4)->Extract(FolderItem(out("mac.bin")), true)) << z.Entry(4)->ErrorMessage();
  // After a split, the file is renamed to the name in the MacBinary header. "mac.bin" therefore no
  // longer exists, and its data fork sits under "Mac File".
  EXPECT_FALSE(fs::exists(out("mac.bin")));
  EXPECT_EQ(testsupport::ReadFile(out("Mac File")), "data fork");
}

TEST_F(ExtractToDisk, FailureLeavesNoFileBehind) {
  const std::string mac = MacBinaryStream("data fork", "resource fork");
  ziptest::Archive a;
  ziptest::Entry badPlain = deflated("plain", "some text that is long enough");
  // Flipping the lowest CRC bit makes the check fail only once all the data has been read. This
  // tests clean-up after writing has begun, not a refusal up front.
  badPlain.crc = *badPlain.crc ^ 1;
  ziptest::Entry badMac = deflated("mac", mac);
  badMac.crc = *badMac.crc ^ 1;
  a.entries.push_back(badPlain);
  a.entries.push_back(badMac);
  // A stored entry, the default method, whose CRC is that of different text. It fails with the
  // corruption message rather than the inflater's error.
  a.entries.push_back({.name = "stored", .data = "flipped", .crc = ziptest::Crc32("flipper")});
  OpenArchive z(a);

  // A file that was there stays as it was; nothing else is left behind.
  testsupport::WriteFile(out("stored"), "old contents");
  for (int32_t i = 1; i <= 3; ++i) {
    ZipEntryPtr e = z.Entry(i);
    const fs::path target = out(e->Name());
    EXPECT_FALSE(e->Extract(FolderItem(target))) << i;
    EXPECT_EQ(e->ErrorMessage(),
              i == 3 ? "Data appears to be corrupted" : "An error -3 occured while deflation");
    // Only index 3 has a target on disk, the pre-existing "stored" file. Failed extractions to new
    // names leave nothing, not even a link.
    EXPECT_EQ(fs::exists(fs::symlink_status(target)), i == 3) << i;
    EXPECT_FALSE(sidecarExists(target)) << i;
  }
  EXPECT_EQ(testsupport::ReadFile(out("stored")), "old contents");
  // Exactly one item remains in the folder. This rules out leftover temporary or partial files
  // under any other name.
  EXPECT_EQ(std::distance(fs::directory_iterator(out("")), fs::directory_iterator()), 1);
}

TEST_F(ExtractToDisk, EntryRefusedBeforeWritingLeavesAnExistingFileAlone) {
  ziptest::Archive a;
  // Entry 1 is only a placeholder; the loop checks entries 2 and 3.
  a.entries.push_back({.name = "first", .data = "x"});
  // Method 98 and, below, the general-purpose flag bit 0 (encryption) are both refused before any
  // output is opened. An existing target therefore keeps its bytes.
  a.entries.push_back({.name = "odd", .data = "data", .method = 98});
  a.entries.push_back({.name = "secret", .data = "????", .flags = 1});
  OpenArchive z(a);
  for (int32_t i : {2, 3}) {
    // Rewritten on every pass so each refused entry faces the same existing file.
    testsupport::WriteFile(out("existing"), "precious");
    EXPECT_FALSE(z.Entry(i)->Extract(FolderItem(out("existing"))));
    EXPECT_EQ(testsupport::ReadFile(out("existing")), "precious");
    // A refused entry must not create a new destination either.
    EXPECT_FALSE(z.Entry(i)->Extract(FolderItem(out("new"))));
    EXPECT_FALSE(fs::exists(out("new")));
  }
}

TEST_F(ExtractToDisk, FoldersAndFilesDontReplaceEachOther) {
  ziptest::Archive a;
  // The trailing slash marks this as a folder entry.
  a.entries.push_back({.name = "folder/"});
  a.entries.push_back(deflated("file", "data"));
  OpenArchive z(a);
  ZipEntryPtr folder = z.Entry(1);
  ZipEntryPtr file = z.Entry(2);

  EXPECT_TRUE(folder->Extract(FolderItem(out("new folder"))));
  EXPECT_TRUE(fs::is_directory(out("new folder")));
  testsupport::WriteFile(out("new folder") / "inside", "kept");
  // Extracting a folder entry onto an existing folder succeeds and keeps what is inside it.
  EXPECT_TRUE(folder->Extract(FolderItem(out("new folder"))));
  EXPECT_EQ(testsupport::ReadFile(out("new folder") / "inside"), "kept");

  testsupport::WriteFile(out("a file"), "kept");
  EXPECT_FALSE(folder->Extract(FolderItem(out("a file"))));
  EXPECT_EQ(folder->ErrorMessage(),
            "Archive entry is a folder but a file exists at the destination already. Won't "
            "replace that.");
  EXPECT_FALSE(file->Extract(FolderItem(out("new folder"))));
  EXPECT_EQ(file->ErrorMessage(),
            "Archive entry is a file but a folder exists at the destination already. Won't "
            "replace that.");
  EXPECT_EQ(testsupport::ReadFile(out("new folder") / "inside"), "kept");
  EXPECT_EQ(testsupport::ReadFile(out("a file")), "kept");

  // Missing parent folders are not created here, so extraction into a path whose parent is absent
  // fails.
  EXPECT_FALSE(folder->Extract(FolderItem(out("missing") / "deeper")));
  EXPECT_EQ(folder->ErrorMessage(), "Folder creation failed");
  EXPECT_FALSE(file->Extract(FolderItem(out("missing") / "file")));
  EXPECT_EQ(file->ErrorMessage(), "Creating destination file failed");
  // An absent destination is reported, not treated as a default place.
  EXPECT_FALSE(file->Extract(std::nullopt));
  EXPECT_EQ(file->ErrorMessage(), "No destination given");
}

TEST_F(ExtractToDisk, ReplacesFilesButNeverWritesThroughALink) {
  testsupport::TempDir elsewhere;
  testsupport::WriteFile(elsewhere / "victim", "precious");
  // The destination "file" is a link to a file outside the test folder.
  fs::create_symlink(elsewhere / "victim", out("file"));
  // Longer than the new data, so the check on "old" also shows the file was truncated, not
  // overwritten in place.
  testsupport::WriteFile(out("old"), "old contents that are longer");
  testsupport::WriteFile(out("locked"), "locked contents");
  ASSERT_TRUE(FolderItem(out("locked")).SetLocked(true));

  ziptest::Archive a;
  a.entries.push_back(deflated("file", "new"));
  OpenArchive z(a);
  ZipEntryPtr e = z.Entry(1);
  // The link is replaced by a regular file. The target it pointed to is never opened for writing,
  // as the two checks after this one confirm.
  EXPECT_TRUE(e->Extract(FolderItem(out("file"))));
  EXPECT_FALSE(fs::is_symlink(out("file")));
  EXPECT_EQ(testsupport::ReadFile(out("file")), "new");
  EXPECT_EQ(testsupport::ReadFile(elsewhere / "victim"), "precious");

  EXPECT_TRUE(e->Extract(FolderItem(out("old"))));
  EXPECT_EQ(testsupport::ReadFile(out("old")), "new");

  EXPECT_FALSE(e->Extract(FolderItem(out("locked"))));
  EXPECT_EQ(e->ErrorMessage(), "Destination file is write protected");
  // Unlocked again so the temporary folder can be removed at the end of the test.
  FolderItem(out("locked")).SetLocked(false);
  EXPECT_EQ(testsupport::ReadFile(out("locked")), "locked contents");
}

TEST_F(ExtractToDisk, ClosedArchive) {
  ziptest::Archive a;
  a.entries.push_back(deflated("file", "data"));
  OpenArchive z(a);
  // The entry is taken before the archive is closed. Extract must notice the closed archive itself
  // and must not create the target.
  ZipEntryPtr e = z.Entry(1);
  z.archive.Close();
  EXPECT_FALSE(e->Extract(FolderItem(out("file"))));
  EXPECT_EQ(e->ErrorMessage(), "Archive is closed");
  EXPECT_FALSE(fs::exists(out("file")));
}

// --- Destinations ------------------------------------------------------------

struct DestinationCase {
  // The entry's name exactly as stored in the archive.
  std::string name;
  // Below the base; empty for none.
  std::string expected;
  // The message MakeDestination must give when it refuses the name.
  std::string problem;
};

class Destinations : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(Destinations, StayInsideTheBase) {
  const DestinationCase& c = GetParam();
  ziptest::Archive a;
  // Flag 0x0800 marks the name as UTF-8, so it is taken byte for byte rather than converted.
  a.entries.push_back({.name = c.name, .flags = 0x0800});
  OpenArchive z(a);
  testsupport::TempDir base;
  // Preset to a non-empty value so the test proves a successful call clears it.
  std::string problem = "stale";
  // The false argument means links inside the base are not followed. The links tests below show
  // that true follows them.
  std::optional<FolderItem> got = z.Entry(1)->MakeDestination(FolderItem(base.path()), false,
                                                               problem);
  if (c.expected.empty()) {
    EXPECT_FALSE(got.has_value()) << got->NativePath();
    EXPECT_EQ(problem, c.problem);
  } else {
    ASSERT_TRUE(got.has_value()) << problem;
    EXPECT_EQ(got->Path(), base.path() / c.expected);
    EXPECT_EQ(problem, "");
    // The folders on the way exist; the entry's own item does not yet.
    EXPECT_TRUE(fs::is_directory(got->Path().parent_path()));
    EXPECT_FALSE(fs::exists(got->Path()));
  }
}

const char kLeaves[] = "Entry path leads outside the destination folder";

// Leading slashes, empty and "." parts are dropped. Any ".." part is refused, even one that would
// stay inside, as "a/b/../c" shows. A single name of 255 bytes is accepted and one of 256 is not.
// A colon becomes "-".
INSTANTIATE_TEST_SUITE_P(
    Cases, Destinations,
    ::testing::Values(DestinationCase{"a/b/c.txt", "a/b/c.txt", ""},
                      DestinationCase{"folder/", "folder", ""},
                      DestinationCase{"/etc/passwd", "etc/passwd", ""},
                      DestinationCase{"a//b", "a/b", ""},
                      DestinationCase{"./a/./b", "a/b", ""},
                      // A DOS host's backslash is a separator; the drive letter stays a name.
                      DestinationCase{"c:\\x", "c-/x", ""},
                      DestinationCase{"../escape", "", kLeaves},
                      DestinationCase{"a/../../escape", "", kLeaves},
                      DestinationCase{"a/b/../c", "", kLeaves},
                      DestinationCase{std::string("nul\0name", 8), "",
                                      "Entry name holds a NUL byte, which file names can't hold"},
                      DestinationCase{"d/" + std::string(256, 'n'), "",
                                      "Entry name is longer than the file system allows (255 "
                                      "bytes)"},
                      DestinationCase{std::string(255, 'n'), std::string(255, 'n'), ""}),
    [](const ::testing::TestParamInfo<DestinationCase>& param) {
      return testsupport::CaseName(param.param.name, param.index);
    });

// "out" links to a folder outside the base, and "in" links to a folder inside it.
TEST(DestinationLinks, LinksInTheBaseAreNotFollowedOut) {
  testsupport::TempDir base, elsewhere;
  fs::create_directory(base / "inside");
  fs::create_directory_symlink(elsewhere.path(), base / "out");
  fs::create_directory_symlink(base / "inside", base / "in");
  ziptest::Archive a;
  a.entries.push_back({.name = "out/planted"});
  a.entries.push_back({.name = "in/fine"});
  a.entries.push_back({.name = "out"});
  OpenArchive z(a);

  std::string problem;
  // Without following, any link on the way is refused, whichever way it points.
  EXPECT_FALSE(z.Entry(1)->MakeDestination(FolderItem(base.path()), false, problem));
  EXPECT_EQ(problem,
            "Entry path leads through an alias (symbolic link) in the destination; won't follow it");
  // With following, the link resolves outside the base, so the refusal becomes kLeaves.
  EXPECT_FALSE(z.Entry(1)->MakeDestination(FolderItem(base.path()), true, problem));
  EXPECT_EQ(problem, kLeaves);
  // Followed on request, as long as it stays inside.
  std::optional<FolderItem> fine = z.Entry(2)->MakeDestination(FolderItem(base.path()), true);
  ASSERT_TRUE(fine);
  // Compared against the canonical base, since a followed path comes back fully resolved and the
  // temporary folder itself may sit behind a link.
  EXPECT_EQ(fine->Path(), fs::canonical(base.path()) / "inside" / "fine");
  // A link to a folder as the entry itself counts as a folder: a file
  // entry won't replace it, and nothing goes through it.
  std::optional<FolderItem> last = z.Entry(3)->MakeDestination(FolderItem(base.path()), false);
  ASSERT_TRUE(last);
  EXPECT_FALSE(z.Entry(3)->Extract(*last));
  EXPECT_TRUE(fs::is_symlink(base / "out"));
  // Nothing was written through the link into the outside folder.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// Entries of one folder look at its path once; what changes there between
// two entries, or between two extractions by one archive object, still
// counts.
TEST(DestinationLinks, AFolderChangedBetweenEntriesIsLookedAtAgain) {
  testsupport::TempDir base, elsewhere;
  ziptest::Archive a;
  a.entries.push_back(deflated("a/b/one", "1"));
  a.entries.push_back(deflated("a/b/two", "2"));
  a.entries.push_back(deflated("a/b/three", "3"));
  OpenArchive z(a);
  // One FolderItem is reused for all three calls on the same archive object, so any folder the
  // object remembers would be reused as well.
  const FolderItem folder(base.path());

  std::optional<FolderItem> one = z.Entry(1)->MakeDestination(folder, false);
  ASSERT_TRUE(one);
  ASSERT_TRUE(z.Entry(1)->Extract(*one));

  // Taken away (the user emptied the folder): made again.
  fs::remove_all(base / "a");
  std::optional<FolderItem> two = z.Entry(2)->MakeDestination(folder, false);
  ASSERT_TRUE(two);
  ASSERT_TRUE(z.Entry(2)->Extract(*two)) << z.Entry(2)->ErrorMessage();
  EXPECT_EQ(testsupport::ReadFile(base / "a/b/two"), "2");

  // A folder above it turned into a link: nothing goes through it.
  fs::remove_all(base / "a");
  fs::create_directory(elsewhere / "b");
  // "a" now links outside. Entry 3 has the same folder part as entry 2, yet must still be refused.
  fs::create_directory_symlink(elsewhere.path(), base / "a");
  std::string problem;
  EXPECT_FALSE(z.Entry(3)->MakeDestination(folder, false, problem));
  EXPECT_EQ(problem,
            "Entry path leads through an alias (symbolic link) in the destination; won't follow it");
  EXPECT_TRUE(fs::is_empty(elsewhere / "b"));
}

// An entry whose folder part is the last one's goes into the folder that
// one went into without a walk: every such entry lands where it would on its
// own, or is refused as it would be.
TEST(DestinationsInARow, EachEntryGoesWhereItWouldGoAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
  };
  // Each sequence mixes names whose folder part repeats, changes or is spelt differently,
  // including refused names between accepted ones.
  const Case cases[] = {
      {"files of one folder", {"a/b/one", "a/b/two", "a/b/three"}},
      {"a folder and back", {"a/one", "a/b/two", "a/three"}},
      {"a colon in the name", {"a/one", "a/t:wo", "a:b/x", "a-b/y"}},
      {"dots", {"a/one", "a/.", "a/./two", "a/..", "a/../x"}},
      {"folder entries between files", {"a/b/one", "a/b/", "a/b/two", "a/", "a/three"}},
      {"spelt another way", {"a/b/one", "a//b/two", "./a/b/three", "/a/b/four"}},
      {"bad names in a known folder",
       {"d/one", "d/" + std::string(256, 'n'), std::string("d/n\0l", 5) + "x", "d/two"}},
      {"a DOS path", {"c:\\x\\one", "c:\\x\\two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ziptest::Archive a;
    for (const std::string& name : c.entries) a.entries.push_back({.name = name, .flags = 0x0800});
    // One archive object handles the whole sequence, so it may carry folder state from entry to
    // entry.
    OpenArchive inRow(a);
    testsupport::TempDir base;
    for (int32_t i = 1; i <= static_cast<int32_t>(c.entries.size()); ++i) {
      SCOPED_TRACE(c.entries[static_cast<size_t>(i - 1)]);
      std::string problem, aloneProblem;
      const std::optional<FolderItem> got =
          inRow.Entry(i)->MakeDestination(FolderItem(base.path()), false, problem);
      // A new archive object for each entry has no memory of earlier entries. Its answer is the
      // reference the sequential result must match.
      OpenArchive fresh(a);
      const std::optional<FolderItem> alone =
          fresh.Entry(i)->MakeDestination(FolderItem(base.path()), false, aloneProblem);
      // Both the message and the path must agree. Because both calls use the same base, folders
      // made by the sequence are already present for the fresh call.
      EXPECT_EQ(problem, aloneProblem);
      ASSERT_EQ(got.has_value(), alone.has_value());
      if (got) {
        EXPECT_EQ(got->Path(), alone->Path());
      }
    }
  }
}

}  // namespace
