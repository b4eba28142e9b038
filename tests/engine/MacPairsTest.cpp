// macOS's AppleDouble companions: which entries pair up, what a companion
// puts onto its extracted file in every fork store, what a damaged one
// does, and the Mac checks of testing an entry.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/AppleDoubleBytes.h"
#include "engine/ExtractSupport.h"
#include "engine/ZipMacCompanion.h"
#include "platform/ForkStoreTesting.h"

namespace fs = std::filesystem;

namespace {

using extracttest::OpenArchive;

// Checks macOS's AppleDouble companions. It covers how ZipMacPairs matches ._ entries to the
// entries they describe by name, and how zipmac applies a companion's fork, codes and flags to an
// extracted file. It also covers how damaged or CRC-failing companions are refused with a reason
// that leaves the file as it was, how VerifyEntry adds MacBinary and AppleDouble checks to the
// data check, and where a lone companion may be placed. Entries are indexed from 1, and 0 means
// none.
ziptest::Entry stored(const std::string& name, const std::string& data = "") {
  return {.name = name, .data = data};
}

// Method 8 holds raw deflate data, while crc and size describe the data before compression so that
// extraction can check it.
ziptest::Entry deflated(const std::string& name, const std::string& data) {
  return {.name = name, .data = extracttest::RawDeflate(data), .method = 8,
          .crc = ziptest::Crc32(data), .size = static_cast<uint32_t>(data.size())};
}

// --- Pairing ------------------------------------------------------------------

TEST(MacPairs, PairsEntriesByTheirNames) {
  // indexOf below relies on the entries keeping this order, indexed 1 to 12.
  const std::vector<std::string> names = {
      "Doc.txt",             "__MACOSX/",          "__MACOSX/._Doc.txt", "dir/",
      "dir/Tool",            "dir/._Tool",         "__MACOSX/dir/._Lone", "._Alone",
      "__MACOSX/._dir",      "__MACOSX/dir/",      "._",                 "__MACOSX/notes"};
  ziptest::Archive a;
  for (const std::string& n : names) a.entries.push_back(stored(n));
  OpenArchive z(a);
  const ZipMacPairs pairs(z.archive);

  // filePath is the path a companion describes even when no entry exists there, as with
  // __MACOSX/dir/._Lone. The __MACOSX/ folder entries count as companions but describe no file.
  const struct {
    std::string name;
    bool companion;
    std::string file;       // the entry it belongs to ("" none)
    std::string companionOf;  // its companion ("" none)
    std::string filePath;
  } cases[] = {
      {"Doc.txt", false, "", "__MACOSX/._Doc.txt", ""},
      {"__MACOSX/", true, "", "", ""},
      {"__MACOSX/._Doc.txt", true, "Doc.txt", "", "Doc.txt"},
      // A folder's Finder information comes as `__MACOSX/._dir`.
      {"dir/", false, "", "__MACOSX/._dir", ""},
      {"dir/Tool", false, "", "dir/._Tool", ""},
      {"dir/._Tool", true, "dir/Tool", "", "dir/Tool"},
      // Stands for an empty file with forks.
      {"__MACOSX/dir/._Lone", true, "", "", "dir/Lone"},
      // Beside nothing: a file of its own.
      {"._Alone", false, "", "", ""},
      {"__MACOSX/._dir", true, "dir/", "", "dir"},
      {"__MACOSX/dir/", true, "", "", ""},
      {"._", false, "", "", ""},
      {"__MACOSX/notes", false, "", "", ""},
  };
  auto indexOf = [&](const std::string& name) {
    // An empty name stands for no entry, index 0.
    if (name.empty()) return 0;
    return static_cast<int32_t>(std::find(names.begin(), names.end(), name) - names.begin()) + 1;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t i = indexOf(c.name);
    EXPECT_EQ(pairs.IsCompanion(i), c.companion);
    EXPECT_EQ(pairs.FileEntryOf(i), indexOf(c.file));
    EXPECT_EQ(pairs.CompanionOf(i), indexOf(c.companionOf));
    EXPECT_EQ(pairs.FilePathOf(i), c.filePath);
  }
  // Only ._Lone is lone, because the __MACOSX/ folder entries describe no path.
  EXPECT_EQ(pairs.LoneCompanions(), std::vector<int32_t>{indexOf("__MACOSX/dir/._Lone")});
}

TEST(MacPairs, CompanionPathNamesItsFileInBothPlaces) {
  const struct {
    std::string path;
    std::optional<std::string> file;
  } cases[] = {
      {"__MACOSX/._Read Me", "Read Me"},
      {"__MACOSX/Docs/._Read Me", "Docs/Read Me"},
      {"Docs/._Read Me", "Docs/Read Me"},
      {"._Read Me", "Read Me"},
      {"__MACOSX/Docs/Read Me", std::nullopt},
      {"__MACOSX/Docs/._", std::nullopt},
      {"__MACOSX/Docs/", std::nullopt},
      {"Docs/a._b", std::nullopt},
  };
  for (const auto& c : cases) {
    // ParseCompanionPath strips __MACOSX/ and the ._ prefix to give the file's path. It returns no
    // result for a last part without a leading ._, with nothing after ._, ending in /, or with ._
    // only inside it.
    const auto parsed = ZipMacPairs::ParseCompanionPath(c.path);
    EXPECT_EQ(parsed ? std::optional<std::string>(parsed->filePath) : std::nullopt, c.file) << c.path;
  }
}

TEST(MacPairs, AnArchiveWithoutCompanionsHasNone) {
  ziptest::Archive a;
  a.entries = {stored("a.txt", "x"), stored("b/"), stored("b/c")};
  OpenArchive z(a);
  const ZipMacPairs pairs(z.archive);
  EXPECT_FALSE(pairs.Any());
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_FALSE(pairs.IsCompanion(i));
    EXPECT_EQ(pairs.CompanionOf(i), 0);
  }
}

// --- A companion onto its file, in every store ---------------------------------

struct StoreAndFork {
  std::string store;
  size_t rsrcLength;
};

class CompanionOntoFile : public ::testing::TestWithParam<StoreAndFork> {
 protected:
  void SetUp() override {
    // For "memory" a fresh MemoryForkStore is installed directly, and any other name goes through
    // Select.
    if (GetParam().store == "memory") {
      ForkStore::Install(std::make_shared<MemoryForkStore>());
    } else {
      ASSERT_TRUE(ForkStore::Select(GetParam().store));
    }
  }
  void TearDown() override { ForkStore::Install(nullptr); }
  testsupport::TempDir dest;
};

// The data entry is extracted first and the companion is then applied onto that file. Fork lengths
// of 0, 1 and 40000 cover no fork, a single byte and a large fork. The fork's bytes are compared
// only when there are some.
TEST_P(CompanionOntoFile, RestoresForkTypeCreatorAndFlags) {
  const std::string rsrc = extracttest::Noise(GetParam().rsrcLength, 7);
  // A type with a space, flags with kIsInvisible and kHasCustomIcon.
  const adtest::Companion companion{.type = "PDF ", .creator = "CARO", .flags = 0x4400,
                                    .rsrc = rsrc};
  ziptest::Archive a;
  a.entries = {deflated("Doc file", "the data fork"),
               deflated("__MACOSX/._Doc file", adtest::Bytes(companion))};
  OpenArchive z(a);
  const ZipMacPairs pairs(z.archive);
  ASSERT_EQ(pairs.CompanionOf(1), 2);

  const FolderItem file(dest / "Doc file");
  ASSERT_TRUE(z.Entry(1)->Extract(file)) << z.Entry(1)->ErrorMessage();
  std::string why;
  ASSERT_TRUE(zipmac::ApplyCompanion(*z.Entry(2), file, why)) << why;

  EXPECT_EQ(testsupport::ReadFile(dest / "Doc file"), "the data fork");
  EXPECT_EQ(file.ResourceForkLength(), static_cast<int64_t>(rsrc.size()));
  if (!rsrc.empty()) {
    EXPECT_EQ(extracttest::ResourceFork(dest / "Doc file"), rsrc);
  }
  EXPECT_EQ(file.MacType(), "PDF ");
  EXPECT_EQ(file.MacCreator(), "CARO");
  EXPECT_EQ(file.FinderFlags(), 0x4400);

  zipmac::CompanionInfo info;
  // ReadCompanionInfo and ViewOf report the same values without touching the file, and ViewOf
  // finds entry 1's companion through pairs.
  ASSERT_TRUE(zipmac::ReadCompanionInfo(*z.Entry(2), info, why)) << why;
  EXPECT_EQ(info.rsrcLength, rsrc.size());
  const zipmac::MacView view = zipmac::ViewOf(z.archive, pairs, 1);
  EXPECT_EQ(view.format, zipmac::MacFormat::AppleDouble);
  EXPECT_EQ(view.type, "PDF ");
  EXPECT_EQ(view.rsrcSize, rsrc.size());
  EXPECT_EQ(view.finderFlags, 0x4400);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CompanionOntoFile,
    ::testing::Values(StoreAndFork{"appledouble", 0}, StoreAndFork{"appledouble", 1},
                      StoreAndFork{"appledouble", 40000}, StoreAndFork{"extfs", 0},
                      StoreAndFork{"extfs", 1}, StoreAndFork{"extfs", 40000},
                      StoreAndFork{"memory", 40000}),
    [](const ::testing::TestParamInfo<StoreAndFork>& p) {
      return p.param.store + "_fork" + std::to_string(p.param.rsrcLength);
    });

class CompanionInStore : public forktest::StoreTest {
 protected:
  testsupport::TempDir dest;
};

// All-zero codes in a companion beside the file leave the TEXT/ttxt that notes.txt gets from its
// name in place, while the fork is still written.
TEST_P(CompanionInStore, WithoutCodesKeepsWhatTheNameImplies) {
  ziptest::Archive a;
  a.entries = {stored("notes.txt", "text"),
               stored("._notes.txt", adtest::Bytes({.type = std::string(4, '\0'),
                                                   .creator = std::string(4, '\0'),
                                                   .rsrc = "fork",
                                                   .attributes = false}))};
  OpenArchive z(a);
  const FolderItem file(dest / "notes.txt");
  ASSERT_TRUE(z.Entry(1)->Extract(file));
  std::string why;
  ASSERT_TRUE(zipmac::ApplyCompanion(*z.Entry(2), file, why)) << why;
  EXPECT_EQ(file.MacType(), "TEXT");
  EXPECT_EQ(file.MacCreator(), "ttxt");
  EXPECT_EQ(extracttest::ResourceFork(dest / "notes.txt"), "fork");
}

// A folder takes only the Finder flags; the companion's fork is not written, so the folder's fork
// length stays 0.
TEST_P(CompanionInStore, GivesAFolderItsFinderFlagsOnly) {
  ziptest::Archive a;
  a.entries = {stored("Stuff/"),
               stored("__MACOSX/._Stuff", adtest::Bytes({.type = std::string(4, '\0'),
                                                        .creator = std::string(4, '\0'),
                                                        .flags = 0x4000,
                                                        .rsrc = "ignored"}))};
  OpenArchive z(a);
  const FolderItem folder(dest / "Stuff");
  ASSERT_TRUE(z.Entry(1)->Extract(folder));
  std::string why;
  ASSERT_TRUE(zipmac::ApplyCompanion(*z.Entry(2), folder, why)) << why;
  EXPECT_EQ(folder.FinderFlags(), 0x4000);
  EXPECT_EQ(folder.ResourceForkLength(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, CompanionInStore, ::testing::ValuesIn(forktest::StoreNames()),
                         [](const auto& p) { return p.param; });

// --- Damaged companions ---------------------------------------------------------

TEST(DamagedCompanion, IsRefusedWithItsReasonAndLeavesTheFile) {
  ForkStore::Select("appledouble");
  const std::string sound = adtest::Bytes({.rsrc = "resource fork bytes"});
  std::string badMagic = sound;
  badMagic[3] = 0x08;
  std::string pastEnd = sound;
  pastEnd[45] = 0x7F;  // the fork's length
  // Each case damages a sound companion in one way. The reason must contain the given text, the
  // file's data must remain, no fork may be added, and CheckCompanion must reject the same bytes.
  // Byte 3 is the last of the four magic bytes, and a 40-byte prefix is shorter than the entry
  // table it announces.
  const struct {
    std::string label;
    std::string bytes;
    std::string why;
  } cases[] = {
      {"not AppleDouble at all", "junk", "shorter than an AppleDouble header"},
      {"wrong magic", badMagic, "wrong magic number"},
      {"cut inside the fork", sound.substr(0, sound.size() - 5), "runs past the end of the file"},
      {"fork longer than the file", pastEnd, "runs past the end of the file"},
      {"entry table cut off", sound.substr(0, 40), "entry table runs past the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ziptest::Archive a;
    a.entries = {stored("file", "data"), stored("__MACOSX/._file", c.bytes)};
    OpenArchive z(a);
    testsupport::TempDir dest;
    const FolderItem file(dest / "file");
    ASSERT_TRUE(z.Entry(1)->Extract(file));
    std::string why;
    EXPECT_FALSE(zipmac::ApplyCompanion(*z.Entry(2), file, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(testsupport::ReadFile(dest / "file"), "data");
    EXPECT_EQ(file.ResourceForkLength(), 0);
    EXPECT_FALSE(zipmac::CheckCompanion(*z.Entry(2), why));
  }
  ForkStore::Install(nullptr);
}

// The companion's bytes are sound but its recorded CRC of 1 does not match them. ApplyCompanion
// fails with extraction's own message and adds no fork.
TEST(DamagedCompanion, ThatFailsItsCRCIsNotApplied) {
  ziptest::Archive a;
  ziptest::Entry bad = stored("__MACOSX/._file", adtest::Bytes({.rsrc = "fork"}));
  bad.crc = 1;
  a.entries = {stored("file", "data"), bad};
  OpenArchive z(a);
  testsupport::TempDir dest;
  const FolderItem file(dest / "file");
  ASSERT_TRUE(z.Entry(1)->Extract(file));
  std::string why;
  EXPECT_FALSE(zipmac::ApplyCompanion(*z.Entry(2), file, why));
  EXPECT_EQ(why, "Data appears to be corrupted");
  EXPECT_EQ(file.ResourceForkLength(), 0);
}

// --- Testing entries -------------------------------------------------------------

TEST(VerifyEntry, ChecksMacStructureOnTopOfTheData) {
  using extracttest::MacBinaryStream;
  const std::string good = MacBinaryStream("data", "rsrc");
  // The header claims a data fork of 1000 bytes the entry doesn't hold.
  extracttest::MacBinaryFields claims;
  claims.dataLength = 1000;
  const std::string tooShort =
      extracttest::MacBinaryHeader(claims)->ToString() + std::string(128, 'x');
  std::string badCRC = good;
  badCRC[124] ^= 0x55;
  std::string notMacBinary = extracttest::Noise(300, 3);
  notMacBinary[102] = 'x';
  // With companion false, MacBinary structure is checked only when the data looks like MacBinary.
  // Forks claimed past the entry and a wrong MacBinary III CRC fail, while noise and four bytes
  // pass as ordinary data. With companion true the data must be sound AppleDouble.
  const struct {
    std::string label;
    std::string data;
    bool companion;
    std::string why;  // "" passes
  } cases[] = {
      {"sound MacBinary", good, false, ""},
      {"forks past the entry", tooShort, false,
       "MacBinary header claims more fork bytes than the entry holds"},
      {"MacBinary III with a wrong CRC", badCRC, false, "MacBinary III header's CRC is wrong"},
      {"ordinary data", notMacBinary, false, ""},
      {"short data", "tiny", false, ""},
      {"sound companion", adtest::Bytes({.rsrc = "fork"}), true, ""},
      {"damaged companion", "not AppleDouble data, but long enough to look", true,
       "AppleDouble data is damaged: not an AppleDouble file (wrong magic number)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ziptest::Archive a;
    a.entries = {deflated("entry", c.data)};
    OpenArchive z(a);
    std::string why;
    // VerifyEntry returns true exactly when why stays empty.
    EXPECT_EQ(zipmac::VerifyEntry(*z.Entry(1), c.companion, why), c.why.empty());
    EXPECT_EQ(why, c.why);
  }
}

TEST(VerifyEntry, ReportsDamagedDataAsExtractionDoes) {
  ziptest::Archive a;
  ziptest::Entry e = stored("entry", "some bytes");
  // A stored entry whose CRC of 7 doesn't match its bytes fails verification with the same message
  // extraction gives.
  e.crc = 7;
  a.entries = {e};
  OpenArchive z(a);
  std::string why;
  EXPECT_FALSE(zipmac::VerifyEntry(*z.Entry(1), false, why));
  EXPECT_EQ(why, "Data appears to be corrupted");
}

// --- Lone companions' destinations ------------------------------------------------

TEST(LoneCompanion, DestinationStaysInsideTheFolder) {
  testsupport::TempDir base;
  fs::create_directory(base / "real");
  // link points at real, which is inside base, yet a path through it is still refused.
  fs::create_directory_symlink(base / "real", base / "link");
  const struct {
    std::string path;
    std::string where;  // "" refused
    std::string problem;
  } cases[] = {
      {"a/b/file", "a/b/file", ""},
      {"./file", "file", ""},
      {"a:b", "a-b", ""},
      {"../file", "", "Entry path leads outside the destination folder"},
      {"link/file", "",
       "Entry path leads through an alias (symbolic link) in the destination; won't follow it"},
      {"", "", "Entry name can't be a file name here"},
  };
  // A colon becomes a hyphen and a leading ./ is dropped. A .. step, a path through a link and an
  // empty path give no destination and set problem.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string problem;
    auto at = zipmac::DestinationFor(c.path, FolderItem(base.path()), problem);
    if (c.where.empty()) {
      EXPECT_FALSE(at);
      EXPECT_EQ(problem, c.problem);
    } else {
      ASSERT_TRUE(at) << problem;
      EXPECT_EQ(at->Path(), base / c.where);
    }
  }
  // No refused case created anything beside base, which is where ../file would have led.
  EXPECT_FALSE(fs::exists(base.path().parent_path() / "file"));
}

}  // namespace
