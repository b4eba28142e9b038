// Extracting over what is already there: the new file takes the old one's
// place only once it is complete, so a failure leaves the old file and its
// fork store files byte for byte; no write goes through a link where the
// store keeps its files; the dates kept beside a file are its final ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "engine/ExtractSupport.h"
#include "platform/AppleDoubleStore.h"
#include "platform/ExtfsStore.h"
#include "platform/MemoryForkStore.h"
#include "streams/RsrcForkReader.h"
#include "streams/RsrcForkWriter.h"

namespace fs = std::filesystem;

namespace {

using extracttest::MacBinaryStream;
using extracttest::OpenArchive;
using extracttest::RawDeflate;

// Builds a method-8 entry whose CRC and size are those of the uncompressed data, so it extracts
// cleanly unless altered afterwards.
ziptest::Entry deflated(const std::string& name, const std::string& data) {
  return {.name = name, .data = RawDeflate(data), .method = 8, .crc = ziptest::Crc32(data),
          .size = static_cast<uint32_t>(data.size())};
}

// Flips the lowest bit of the stored CRC. The deflate stream stays whole, so the entry still
// inflates, but its CRC check cannot match.
ziptest::Entry damaged(ziptest::Entry e) {
  e.crc = *e.crc ^ 1;
  return e;
}

// The && chain stops at the first failing step, so a failed Open skips Write and Close, and any
// failure makes the result false.
bool writeFork(const fs::path& file, const std::string& bytes) {
  RsrcForkWriter w{FolderItem(file)};
  return w.Open() && w.Write(bytes) && w.Close();
}

// A file with a resource fork and Finder information of its own.
void oldFileWithStoreFiles(const fs::path& file) {
  // An ASSERT in this void helper returns only from the helper. The failure is recorded, but the
  // calling test keeps running.
  testsupport::WriteFile(file, "old data");
  ASSERT_TRUE(writeFork(file, "old fork"));
  ASSERT_TRUE(FolderItem(file).SetMacType("OLDT"));
}

// Each instance runs with the fork store named by its parameter. TearDown installs nullptr so that
// no later test inherits that store.
class ExtractOverExisting : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { ASSERT_TRUE(ForkStore::Select(GetParam())); }
  void TearDown() override { ForkStore::Install(nullptr); }
  testsupport::TempDir dest;
};

// Three failing entries: a MacBinary entry with a bad CRC, a plain entry with a bad CRC, and a
// stored entry that is cut short.
TEST_P(ExtractOverExisting, AFailedExtractionLeavesTheOldFileAndItsStoreFiles) {
  const std::string mac = MacBinaryStream("new data", "new fork", {.name = "doc"});
  ziptest::Archive a;
  a.entries.push_back(damaged(deflated("doc", mac)));
  a.entries.push_back(damaged(deflated("plain", "new plain data")));
  // Only 5 bytes of data stand behind a declared size of 100, so reading runs out before the entry
  // is complete.
  a.entries.push_back({.name = "cut", .data = "short", .size = 100});
  OpenArchive z(a);
  const fs::path doc = dest / "doc";
  oldFileWithStoreFiles(doc);
  // The snapshot includes whatever files the selected store keeps in dest for "doc", so any change
  // to them also shows up as a difference.
  const auto before = testsupport::Tree(dest.path());

  // The same archive and destination are used for all three entries, so each failure must leave
  // the tree exactly as the first snapshot had it.
  for (int32_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(z.Entry(i)->Extract(FolderItem(doc), true));
    EXPECT_EQ(testsupport::Tree(dest.path()), before) << "no byte changed, no file left behind";
  }
}

TEST_P(ExtractOverExisting, ReplacingAFileReplacesItsStoreFiles) {
  ziptest::Archive a;
  a.entries.push_back(deflated("doc", MacBinaryStream("new data", "new fork", {.name = "doc"})));
  a.entries.push_back(deflated("doc", "plain data"));
  OpenArchive z(a);
  const fs::path doc = dest / "doc";
  oldFileWithStoreFiles(doc);

  ASSERT_TRUE(z.Entry(1)->Extract(FolderItem(doc), true)) << z.Entry(1)->ErrorMessage();
  EXPECT_EQ(testsupport::ReadFile(doc), "new data");
  EXPECT_EQ(extracttest::ResourceFork(doc), "new fork");
  // "TEXT" comes from the default type in MacBinaryFields, so the old "OLDT" must have been
  // replaced.
  EXPECT_EQ(FolderItem(doc).MacType(), "TEXT");

  // A file without a fork of its own leaves none of the old one's behind.
  oldFileWithStoreFiles(doc);
  ASSERT_TRUE(z.Entry(2)->Extract(FolderItem(doc), true));
  EXPECT_EQ(testsupport::ReadFile(doc), "plain data");
  EXPECT_EQ(extracttest::ResourceFork(doc), "");
  EXPECT_EQ(FolderItem(doc).MacType(), std::string(4, '\0'));
  // Only "doc" remains in the folder, so the store's old files for it were removed rather than
  // left stale.
  EXPECT_EQ(testsupport::Tree(dest.path()), (std::map<std::string, std::string>{{"doc", "plain data"}}));
}

// The caller learns where a file went that got its Macintosh name back.
TEST_P(ExtractOverExisting, TheExtractedItemFollowsTheRenameToTheMacintoshName) {
  // The entry is named "read_me.bin", but its MacBinary header names it "Read/Me". The extracted
  // file ends up at "Read:Me", with the slash turned into a colon.
  ziptest::Archive a;
  a.entries.push_back(deflated("read_me.bin", MacBinaryStream("data", "fork", {.name = "Read/Me"})));
  a.entries.push_back(deflated("plain", "plain"));
  OpenArchive z(a);
  FolderItem extracted;
  ASSERT_TRUE(z.Entry(1)->Extract(FolderItem(dest / "read_me.bin"), true, extracted));
  EXPECT_EQ(extracted.Path(), dest / "Read:Me");
  EXPECT_EQ(extracttest::ResourceFork(extracted.Path()), "fork");
  // The same `extracted` object is reused, so this check also shows the out-parameter is
  // overwritten with the plain file's path.
  ASSERT_TRUE(z.Entry(2)->Extract(FolderItem(dest / "plain"), true, extracted));
  EXPECT_EQ(extracted.Path(), dest / "plain");
}

// The name generator uses the store name itself as each instance's suffix.
INSTANTIATE_TEST_SUITE_P(Stores, ExtractOverExisting, ::testing::Values("appledouble", "extfs"),
                         [](const auto& param) { return param.param; });

// The memory store keeps forks and types off the disk. Faults are injected in turn at opening,
// writing and committing, and each one must leave the old file whole.
TEST(ExtractOverExistingFaults, AFailedForkWriteLeavesTheOldFork) {
  auto store = std::make_shared<MemoryForkStore>();
  ForkStore::Install(store);
  testsupport::TempDir dest;
  const fs::path doc = dest / "doc";
  oldFileWithStoreFiles(doc);
  ziptest::Archive a;
  a.entries.push_back(deflated("doc", MacBinaryStream("new data", "new fork", {.name = "doc"})));
  OpenArchive z(a);

  for (MemoryForkStore::Op op : {MemoryForkStore::Op::OpenForWriting, MemoryForkStore::Op::Write,
                                 MemoryForkStore::Op::Commit}) {
    // The fault is set before extracting and cleared before checking, because ResourceFork and
    // MacType read back through this same store.
    store->InjectFault(op, ForkErr::dskFulErr);
    EXPECT_FALSE(z.Entry(1)->Extract(FolderItem(doc), true));
    store->ClearFaults();
    EXPECT_EQ(testsupport::ReadFile(doc), "old data");
    EXPECT_EQ(extracttest::ResourceFork(doc), "old fork");
    EXPECT_EQ(FolderItem(doc).MacType(), "OLDT");
    // One item means the old file's record is the only one; no half-written record for the new
    // file remains.
    EXPECT_EQ(store->ItemCount(), 1u);
    EXPECT_EQ(testsupport::Tree(dest.path()), (std::map<std::string, std::string>{{"doc", "old data"}}));
  }
  ForkStore::Install(nullptr);
}

// A sidecar that is no AppleDouble file belongs to the file it sits beside:
// replacing that file replaces it, and nothing is lost when that fails.
TEST(ExtractOverExistingSidecars, ADamagedSidecarGoesWithTheFileItBelongsTo) {
  // The "._doc" sidecar holds plain text, so the AppleDouble store cannot parse it as its own.
  ForkStore::Select("appledouble");
  testsupport::TempDir dest;
  testsupport::WriteFile(dest / "doc", "old data");
  testsupport::WriteFile(dest / "._doc", "not AppleDouble at all");
  ziptest::Archive a;
  a.entries.push_back(damaged(deflated("doc", MacBinaryStream("new data", "new fork", {.name = "doc"}))));
  a.entries.push_back(deflated("doc", MacBinaryStream("new data", "new fork", {.name = "doc"})));
  OpenArchive z(a);
  const auto before = testsupport::Tree(dest.path());
  // The damaged entry fails, and neither "doc" nor its unreadable sidecar may change.
  EXPECT_FALSE(z.Entry(1)->Extract(FolderItem(dest / "doc"), true));
  EXPECT_EQ(testsupport::Tree(dest.path()), before);
  // The sound entry replaces both the file and the sidecar, and the new fork reads back through
  // the store.
  ASSERT_TRUE(z.Entry(2)->Extract(FolderItem(dest / "doc"), true)) << z.Entry(2)->ErrorMessage();
  EXPECT_EQ(testsupport::ReadFile(dest / "doc"), "new data");
  EXPECT_EQ(extracttest::ResourceFork(dest / "doc"), "new fork");
  ForkStore::Install(nullptr);
}

// dest/.rsrc is a symbolic link into another folder. Extracting over an existing file and creating
// a new one must both be refused with an error that names the link.
TEST(ExtractIntoLinkedStoreFolders, ExtfsFoldersLinkedElsewhereAreRefused) {
  ForkStore::Select("extfs");
  testsupport::TempDir dest, elsewhere;
  fs::create_directory(elsewhere / "rsrc");
  fs::create_directory_symlink(elsewhere / "rsrc", dest / ".rsrc");
  testsupport::WriteFile(dest / "doc", "old data");
  ziptest::Archive a;
  a.entries.push_back(deflated("doc", MacBinaryStream("new data", "new fork", {.name = "doc"})));
  a.entries.push_back(deflated("new", MacBinaryStream("new data", "new fork", {.name = "doc"})));
  OpenArchive z(a);
  for (int32_t i : {1, 2}) {
    ZipEntryPtr e = z.Entry(i);
    EXPECT_FALSE(e->Extract(FolderItem(dest / e->Name()), true));
    EXPECT_NE(e->ErrorMessage().find("won't write through the symbolic link"), std::string::npos)
        << e->ErrorMessage();
  }
  // An empty linked folder shows that nothing was written through the link.
  EXPECT_TRUE(fs::is_empty(elsewhere / "rsrc"));
  EXPECT_EQ(testsupport::ReadFile(dest / "doc"), "old data");
  EXPECT_FALSE(fs::exists(dest / "new"));
  ForkStore::Install(nullptr);
}

// The AppleDouble file-dates entry (id 8) of a file: seconds since 2000
// for creation, modification, backup and access.
std::array<int32_t, 4> datesEntry(const std::string& ad) {
  // Reads a big-endian 32-bit value. at() throws std::out_of_range if the data is shorter than
  // expected.
  auto get32 = [&ad](size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(ad.at(at))) << 24 |
                                static_cast<uint32_t>(static_cast<uint8_t>(ad.at(at + 1))) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(ad.at(at + 2))) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(ad.at(at + 3))));
  };
  // The entry count is the big-endian 16 bits at offsets 24–25. Descriptors of 12 bytes each (id,
  // offset, length) start at 26, so entry i sits at 26 + 12·i.
  const int count = static_cast<uint8_t>(ad.at(24)) << 8 | static_cast<uint8_t>(ad.at(25));
  for (int i = 0; i < count; ++i) {
    const size_t d = 26 + 12 * static_cast<size_t>(i);
    if (get32(d) != 8) continue;
    const size_t at = static_cast<size_t>(get32(d + 4));
    // The four dates lie back to back at the entry's offset: creation, modification, backup,
    // access.
    return {get32(at), get32(at + 4), get32(at + 8), get32(at + 12)};
  }
  // This records a failure without aborting the test and returns four zeros.
  ADD_FAILURE() << "no file-dates entry";
  return {};
}

TEST(ExtractDates, TheFileDatesEntryCarriesTheFinalDates) {
  ForkStore::Select("appledouble");
  testsupport::TempDir dest;
  // Dates in the header, seconds since 1904 in local time.
  const Date created = Date::FromComponents(1995, 3, 4, 5, 6, 7);
  const Date modified = Date::FromComponents(1996, 8, 9, 10, 11, 12);
  MemoryBlockPtr header = extracttest::MacBinaryHeader({.name = "doc", .dataLength = 4, .rsrcLength = 4});
  // Offsets 91 and 95 receive the creation and modification dates. This changes bytes covered by
  // the header CRC, so it is recomputed over bytes 0–123 and stored at 124.
  header->SetUInt32Value(91, static_cast<uint32_t>(created.TotalSeconds()));
  header->SetUInt32Value(95, static_cast<uint32_t>(modified.TotalSeconds()));
  header->SetUInt16Value(124, CRC_CCITT(*header, 0, 124));
  const std::string mac =
      header->ToString() + extracttest::PadTo128("data") + extracttest::PadTo128("fork");
  ziptest::Archive a;
  ziptest::Entry e = deflated("doc", mac);
  // In DOS time, the hour sits in bits 11 and up, so 13 << 11 = 26624 encodes 13:00:00.
  e.time = 13 << 11;
  // In DOS date, the year minus 1980 goes in bits 9 and up, the month in bits 5–8 and the day in
  // bits 0–4. These ZIP dates differ from the header's, so the checks show the header's dates are
  // the ones kept.
  e.date = (2024 - 1980) << 9 | 1 << 5 | 2;
  a.entries.push_back(e);
  OpenArchive z(a);
  ASSERT_TRUE(z.Entry(1)->Extract(FolderItem(dest / "doc"), true)) << z.Entry(1)->ErrorMessage();

  struct stat st {};
  ASSERT_EQ(::stat((dest / "doc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, modified.UnixTime());
  const auto dates = datesEntry(testsupport::ReadFile(dest / "._doc"));
  // Subtracting 946684800 turns Unix seconds into the seconds-since-2000 that the dates entry
  // holds.
  EXPECT_EQ(dates[0], created.UnixTime() - 946684800);
  EXPECT_EQ(dates[1], modified.UnixTime() - 946684800);
  // Access is expected to equal modification; the backup date at index 2 is not checked.
  EXPECT_EQ(dates[3], modified.UnixTime() - 946684800);
  ForkStore::Install(nullptr);
}

}  // namespace

// A new file is made without a look at its path first: whatever is in its
// place, an entry that fails (before its file is made or after) answers as
// it would after a look, and leaves that thing as it was.
TEST(ExtractOverWhateverIsThere, AnEntryAnswersTheSameWhateverIsInItsPlace) {
  struct Case {
    const char* name;
    // What is at the destination "doc" before: a file, a folder, a link.
    const char* there;
    int32_t entry;  // 1 sound, 2 of an unknown method, 3 cut short
    // The error text expected from ErrorMessage(); an empty string means extraction must succeed.
    const char* error;  // empty: extracted
  };
  const char* kUnknown = "Unsupported compression method (99)";
  const char* kCut = "Data appears to be corrupted";
  const char* kFolder =
      "Archive entry is a file but a folder exists at the destination already. Won't replace that.";
  // An existing folder yields kFolder for every entry, so that refusal comes before any method or
  // data error.
  const Case cases[] = {
      {"sound entry, nothing there", "", 1, ""},
      {"sound entry over a file", "file", 1, ""},
      {"sound entry over a link", "link", 1, ""},
      {"sound entry over a dangling link", "dangling", 1, ""},
      {"sound entry over a folder", "folder", 1, kFolder},
      {"unknown method, nothing there", "", 2, kUnknown},
      {"unknown method over a file", "file", 2, kUnknown},
      {"unknown method over a link", "link", 2, kUnknown},
      {"unknown method over a folder", "folder", 2, kFolder},
      {"cut short, nothing there", "", 3, kCut},
      {"cut short over a file", "file", 3, kCut},
      {"cut short over a folder", "folder", 3, kFolder},
  };
  ziptest::Archive a;
  a.entries.push_back(deflated("doc", "new data"));
  // Method 99 is not one the engine knows, so extraction stops with kUnknown.
  a.entries.push_back({.name = "odd", .data = "new data", .method = 99});
  a.entries.push_back({.name = "cut", .data = "short", .size = 100});
  OpenArchive z(a);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder. "target" always exists, so in the link case the test can
    // verify that the link's target is left alone.
    testsupport::TempDir dest;
    const fs::path doc = dest / "doc";
    testsupport::WriteFile(dest / "target", "old data");
    const std::string there = c.there;
    if (there == "file") testsupport::WriteFile(doc, "old data");
    if (there == "folder") fs::create_directory(doc);
    // The link's target is the relative path "target", which resolves inside dest.
    if (there == "link") fs::create_symlink("target", doc);
    if (there == "dangling") fs::create_symlink("missing", doc);
    const auto before = testsupport::Tree(dest.path());

    const ZipEntryPtr entry = z.Entry(c.entry);
    const bool ok = entry->Extract(FolderItem(doc), true);
    EXPECT_EQ(entry->ErrorMessage(), c.error);
    // Tests for an empty expected error, meaning this case should succeed.
    if (*c.error == '\0') {
      ASSERT_TRUE(ok);
      EXPECT_EQ(testsupport::ReadFile(doc), "new data");
      // The link itself is replaced by a regular file, and the file it pointed to keeps its old
      // content.
      EXPECT_FALSE(fs::is_symlink(doc)) << "a link is replaced, never written through";
      EXPECT_EQ(testsupport::ReadFile(dest / "target"), "old data");
    } else {
      EXPECT_FALSE(ok);
      // Failed cases compare the whole tree, so a partly written file left behind would show up
      // here.
      EXPECT_EQ(testsupport::Tree(dest.path()), before) << "no byte changed, no file left behind";
    }
  }
}
