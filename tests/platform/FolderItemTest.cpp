/*
 * Tests FolderItem against real files in a fresh TempDir per test, so no state passes between
 * tests. Several tests get a status by one route (a folder listing, opening for reading, reading a
 * small file, an open folder) and compare it field by field with GetStatus on the path, so every
 * route must report the same facts. Other tests check names, 1-based indexing, links, locking,
 * dates, and the classic Mac name and file-specification limits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FolderItem.h"
#include "support/TestSupport.h"

using testsupport::TempDir;
using testsupport::WriteFile;

TEST(FolderItem, ListsAFolderInByteOrder) {
  TempDir tmp;
  // The names mix case with a name whose first byte is above 0x7F, so case-folding or locale
  // collation would give a different order than plain byte comparison.
  for (const char* name : {"b", "B", "a", "\xC3\xA4", "Z"}) WriteFile(tmp / name, "");
  FolderItem dir(tmp.path());
  ASSERT_EQ(dir.Count(), 5);
  std::vector<std::string> names;
  for (const auto& item : dir.Items()) names.push_back(item.Name());
  // Byte order puts "B" (0x42) and "Z" (0x5A) before "a" (0x61) and "b" (0x62), and the name
  // starting with 0xC3 comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "Z", "a", "b", "\xC3\xA4"}));
  // Items are numbered 1 to Count(), so 0 and 6 fall outside the five entries and both give a
  // default FolderItem.
  EXPECT_EQ(dir.Item(0), FolderItem());
  EXPECT_EQ(dir.Item(6), FolderItem());
  // A plain file counts no children rather than failing.
  EXPECT_EQ(FolderItem(tmp / "a").Count(), 0);
}

TEST(FolderItem, ReportsKindsAndAttributes) {
  TempDir tmp;
  WriteFile(tmp / "file", "12345");
  ASSERT_EQ(symlink("file", (tmp / "link").c_str()), 0);
  // The link target does not exist, so the checks below show that Exists and Alias look at the
  // link itself, not at what it points to.
  ASSERT_EQ(symlink("nowhere", (tmp / "dangling").c_str()), 0);
  FolderItem file(tmp / "file"), link(tmp / "link"), dangling(tmp / "dangling");
  EXPECT_TRUE(file.Exists());
  EXPECT_FALSE(file.Directory());
  EXPECT_FALSE(file.Alias());
  EXPECT_EQ(file.Length(), 5);
  EXPECT_TRUE(link.Alias());
  // The link's target is relative ("file"), and it resolves to the item of that name beside the
  // link.
  EXPECT_EQ(link.ResolvedAlias().Name(), "file");
  EXPECT_TRUE(dangling.Exists());
  EXPECT_TRUE(dangling.Alias());
  EXPECT_FALSE(FolderItem(tmp / "none").Exists());
  EXPECT_TRUE(FolderItem(tmp.path()).Directory());
  EXPECT_TRUE(file.Visible());
  // A leading dot hides an item, and the item does not have to exist for this to be judged.
  EXPECT_FALSE(FolderItem(tmp / ".hidden").Visible());
  EXPECT_EQ(file.Parent()->Path(), tmp.path());
  // Joining a name onto a folder gives an item equal to one built from the full path.
  EXPECT_EQ(FolderItem(tmp.path()).Child("file"), file);
}

TEST(FolderItem, NamesAreTheLastComponent) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/a/b.txt", "b.txt"}, {"/a/b/", "b"}, {"/a//", "a"}, {"rel", "rel"},
      {"/", ""},             {"//", ""},     {"", ""},      {"a/..", ".."},
  };
  // Trailing slashes are dropped before the last component is taken, so "/a//" names "a". Root and
  // the empty path name "", and ".." is kept as written, not resolved.
  for (const auto& c : cases) EXPECT_EQ(FolderItem(c.path).Name(), c.name) << c.path;
}

// What a folder walk learns without a look at each item: the listing's kinds
// and inode numbers, and from opening a file, what the open file is.
TEST(FolderItem, ListingsTellKindsAndOpeningTellsTheRest) {
  TempDir tmp;
  WriteFile(tmp / "f", "12345");
  ASSERT_EQ(mkdir((tmp / "d").c_str(), 0700), 0);
  ASSERT_EQ(symlink("f", (tmp / "l").c_str()), 0);
  ASSERT_EQ(mkfifo((tmp / "p").c_str(), 0600), 0);
  FolderItem dir(tmp.path());
  // Listing is in byte order, so d, f, l and p are items 1 to 4.
  ASSERT_EQ(dir.Count(), 4);  // d f l p
  const auto d = dir.ListedKindOf(1), f = dir.ListedKindOf(2), l = dir.ListedKindOf(3);
  ASSERT_TRUE(d && f && l);
  EXPECT_TRUE(d->directory && !d->file && !d->alias);
  EXPECT_TRUE(f->file && !f->directory && !f->alias);
  // The listing's fileID is the same number DirectoryID gives for the file's own path.
  EXPECT_EQ(f->fileID, FolderItem(tmp / "f").DirectoryID());
  EXPECT_TRUE(l->alias && !l->file);
  // The listing may give no kind for a pipe. When it gives one, the pipe must be none of the three
  // kinds.
  if (const auto p = dir.ListedKindOf(4)) {
    EXPECT_FALSE(p->file || p->directory || p->alias);
  }
  // As with Item, indexes outside 1 to Count() give no kind.
  EXPECT_FALSE(dir.ListedKindOf(0));
  EXPECT_FALSE(dir.ListedKindOf(5));

  FolderItem::Status status;
  // The status is filled from the opened file, not from a separate look at the path.
  BinaryStreamPtr opened = FolderItem(tmp / "f").OpenForReading(status);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(status.exists && status.file);
  EXPECT_EQ(status.length, 5);
  const FolderItem::Status looked = FolderItem(tmp / "f").GetStatus(true);
  // Identity and modification time from the open match a followed look at the path.
  EXPECT_EQ(status.fileID, looked.fileID);
  EXPECT_EQ(status.volumeID, looked.volumeID);
  EXPECT_EQ(status.modified.UnixTime(), looked.modified.UnixTime());
  EXPECT_EQ(opened->Read(100), "12345");
  // A pipe is not waited on; what it is comes from a look at the path.
  EXPECT_FALSE(FolderItem(tmp / "p").OpenForReading(status));
  // The pipe was not opened, but the status still reports that it exists and is not a file.
  EXPECT_TRUE(status.exists);
  EXPECT_FALSE(status.file);
  EXPECT_FALSE(FolderItem(tmp / "d").OpenForReading(status));
  EXPECT_TRUE(status.directory);
  // A missing path leaves the status reporting nothing there.
  EXPECT_FALSE(FolderItem(tmp / "gone").OpenForReading(status));
  EXPECT_FALSE(status.exists);
}

// A small file read whole opens as OpenForReading opens it, and tells the
// same of what it found.
TEST(FolderItem, SmallFilesAreReadWholeAndLargerOnesLeftAlone) {
  TempDir tmp;
  WriteFile(tmp / "f", "12345");
  WriteFile(tmp / "empty", "");
  ASSERT_EQ(mkdir((tmp / "d").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((tmp / "p").c_str(), 0600), 0);
  using Read = FolderItem::SmallRead;
  const struct {
    const char* name;
    int64_t upTo;
    Read read;
    const char* bytes;
    bool exists, file, directory;
  } cases[] = {
      {"f", 5, Read::kRead, "12345", true, true, false},
      {"empty", 0, Read::kRead, "", true, true, false},
      {"f", 4, Read::kTooLarge, "", true, true, false},
      {"p", 100, Read::kNotOpened, "", true, false, false},
      {"d", 100, Read::kNotOpened, "", true, false, true},
      {"gone", 100, Read::kNotOpened, "", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " up to " + std::to_string(c.upTo));
    FolderItem::Status status;
    // Seeding the buffer shows that every outcome replaces what was there, including the cases
    // that read nothing.
    std::string bytes = "left over";
    EXPECT_EQ(FolderItem(tmp / c.name).ReadSmallFile(status, c.upTo, bytes), c.read);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(status.exists, c.exists);
    EXPECT_EQ(status.file, c.file);
    EXPECT_EQ(status.directory, c.directory);
    // Length, identity and time must match a look at the path, also for the pipe, the folder and
    // the missing name, where nothing was opened.
    const FolderItem::Status looked = FolderItem(tmp / c.name).GetStatus(true);
    EXPECT_EQ(status.length, looked.length);
    EXPECT_EQ(status.fileID, looked.fileID);
    EXPECT_EQ(status.modified.UnixTime(), looked.modified.UnixTime());
  }
}

// An item of a folder held open is found there by its name, and tells what
// a look at its path tells; any other item is found by its path.
TEST(FolderItem, AnOpenFolderFindsItsItemsAsTheirPathsDo) {
  TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "d").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tmp / "e").c_str(), 0700), 0);
  WriteFile(tmp / "d" / "f", "12345");
  WriteFile(tmp / "e" / "g", "123");
  ASSERT_EQ(symlink("f", (tmp / "d" / "l").c_str()), 0);
  const std::string d = (tmp / "d").string();
  const struct {
    const char* name;
    std::string folder;
    std::string item;
  } cases[] = {
      {"Inside", d, d + "/f"},
      {"InsideNamedWithASlash", d + "/", d + "/f"},
      {"ALinkInside", d, d + "/l"},
      {"MissingInside", d, d + "/gone"},
      {"InAnotherFolder", d, (tmp / "e" / "g").string()},
      {"FurtherDown", tmp.path().string(), d + "/f"},
      {"InAFolderThatIsNot", (tmp / "none").string(), (tmp / "none" / "f").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenFolder folder{FolderItem(c.folder)};
    const FolderItem item(c.item);
    // Both the following and the non-following lookups must agree, which matters for the link
    // case.
    for (bool follow : {true, false}) {
      const FolderItem::Status byName = item.GetStatus(follow, folder);
      const FolderItem::Status byPath = item.GetStatus(follow);
      EXPECT_EQ(byName.exists, byPath.exists);
      EXPECT_EQ(byName.alias, byPath.alias);
      EXPECT_EQ(byName.file, byPath.file);
      EXPECT_EQ(byName.length, byPath.length);
      EXPECT_EQ(byName.fileID, byPath.fileID);
    }
    FolderItem::Status status;
    std::string bytes, expected;
    // Reading through the open folder must give the same SmallRead result and the same bytes as
    // reading by path.
    EXPECT_EQ(item.ReadSmallFile(status, 100, bytes, folder),
              item.ReadSmallFile(status, 100, expected));
    EXPECT_EQ(bytes, expected);
  }
}

TEST(FolderItem, LockingClearsTheOwnerWriteBit) {
  TempDir tmp;
  WriteFile(tmp / "f", "x");
  FolderItem f(tmp / "f");
  EXPECT_FALSE(f.Locked());
  // Locking and unlocking are checked in turn, so both directions of the owner write bit are
  // exercised.
  ASSERT_TRUE(f.SetLocked(true));
  EXPECT_TRUE(f.Locked());
  ASSERT_TRUE(f.SetLocked(false));
  EXPECT_FALSE(f.Locked());
}

TEST(FolderItem, CreatesAndDeletes) {
  TempDir tmp;
  FolderItem dir(tmp / "sub");
  EXPECT_TRUE(dir.CreateAsFolder());
  // The second creation fails because the folder already exists.
  EXPECT_FALSE(dir.CreateAsFolder());
  auto bs = dir.Child("f").CreateBinaryFile("application/zip");
  ASSERT_TRUE(bs);
  bs->Write("abc");
  bs->Close();
  EXPECT_EQ(dir.Child("f").Length(), 3);
  // A folder that still holds "f" cannot be deleted. Once "f" is gone, the same call succeeds.
  EXPECT_FALSE(dir.Delete());  // not empty
  EXPECT_TRUE(dir.Child("f").Delete());
  EXPECT_TRUE(dir.Delete());
  EXPECT_FALSE(dir.Exists());
}

TEST(FolderItem, ModificationDateRoundTrips) {
  TempDir tmp;
  WriteFile(tmp / "f", "x");
  FolderItem f(tmp / "f");
  Date when = Date::FromComponents(1991, 5, 13, 10, 20, 30);
  ASSERT_TRUE(f.SetModificationDate(when));
  // The comparison uses whole seconds, so sub-second precision in the file system does not matter.
  EXPECT_EQ(f.ModificationDate().TotalSeconds(), when.TotalSeconds());
}

TEST(FolderItem, ClassicNamesAndFileSpecificationsFitTheClassicLimits) {
  TempDir tmp;
  struct Case {
    std::string name;
    // A classic name fits in 31 bytes. A specification name fits in 63, so the 32- and 63-byte
    // cases have a specification but no classic name, and the 64-byte case has neither.
    std::string classic;   // empty: no classic name (longer than 31 or not Mac Roman)
    std::string specName;  // empty: no file specification
  };
  const std::string a31(31, 'a'), a32(32, 'a'), a63(63, 'a'), a64(64, 'a');
  const Case cases[] = {
      {"Read Me", "Read Me", "Read Me"},
      {"caf\xC3\xA9", "caf\x8E", "caf\x8E"},
      {a31, a31, a31},
      {a32, "", a32},
      {a63, "", a63},
      {a64, "", ""},
      {"\xE2\x82\xAC uro", "\xDB uro", "\xDB uro"},  // the euro sign is in Mac Roman
      {"\xE4\xB8\xAD", "", ""},                      // a CJK character is not
      {"a:b", "a/b", "a/b"},
  };
  // The specification stores the parent's ID as a signed 32-bit value, so the folder's ID is
  // masked to 31 bits to compare.
  const int32_t parentID = static_cast<int32_t>(FolderItem(tmp.path()).DirectoryID() & 0x7FFFFFFF);
  for (const Case& c : cases) {
    FolderItem f(tmp / c.name);
    EXPECT_EQ(f.MacClassicName(), c.classic) << c.name;
    auto spec = f.MacFSSpec();
    ASSERT_EQ(spec != nullptr, !c.specName.empty()) << c.name;
    if (!spec) continue;
    // The record is 70 bytes: the parent ID sits at offset 2, and the name at offset 6 as a length
    // byte plus up to 63 name bytes, which ends at 70.
    EXPECT_EQ(spec->Size(), 70);
    EXPECT_EQ(spec->Int32Value(2), parentID);
    EXPECT_EQ(spec->PString(6), c.specName);
  }
}
