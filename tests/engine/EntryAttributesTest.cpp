// What entries from other archivers carry beyond the DOS record: UTC times in
// extra fields, Unix permission bits, symbolic links, and names with DOS
// separators; read from hand-built records, restored on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "engine/ExtractSupport.h"
#include "engine/TimeZoneSupport.h"
#include "platform/ForkStore.h"

namespace fs = std::filesystem;
using extracttest::OpenArchive;

namespace {

// 2024-01-02 13:45:10 as DOS time and date: what the writer's clock showed
// in its own zone, and not what the UTC fields say.
constexpr uint16_t kTime = 13 << 11 | 45 << 5 | 10 / 2;
// Worked value: (2024 - 1980) << 9 is 22528, plus 1 << 5 for the month and 2 for the day gives
// 22562. kTime works out to 26624 + 1440 + 5 = 28069, because DOS keeps seconds halved.
constexpr uint16_t kDate = (2024 - 1980) << 9 | 1 << 5 | 2;
// 2001-02-03 04:05:06 UTC.
constexpr int64_t kUtc = 981173106;
// Seconds from the NTFS epoch (1601) to the Unix epoch (1970). ticks() adds it before scaling to
// 100-nanosecond units.
constexpr int64_t kNtfsEpochOffset = 11644473600;

// The high byte of "version made by" is the host system, and the low byte is the spec version (30
// or 20). Only the host byte decides how attributes and names are read.
constexpr uint16_t kUnix = 3 << 8 | 30;
constexpr uint16_t kOSX = 19 << 8 | 30;
constexpr uint16_t kDOS = 0 << 8 | 20;

// Little-endian 64-bit value built as the low word and then the high word. For example,
// 0x0000000100000002 becomes Le32(2) + Le32(1).
std::string le64(uint64_t v) {
  return ziptest::Le32(uint32_t(v)) + ziptest::Le32(uint32_t(v >> 32));
}

// Builds an extended-timestamp block: one flags byte, then the 32-bit times the caller supplies.
// The cases show that bit 1 alone decides whether a modification time is read.
std::string extendedTimestamp(uint8_t flags, const std::string& times) {
  return ziptest::Block(0x5455, std::string(1, char(flags)) + times);
}

// Builds an NTFS block: a reserved word, tag 1, then the three 64-bit times cut to tagSize bytes.
// With tagSize 16, only modification and access times remain, which is too short for the reader.
std::string ntfsTimes(uint64_t mtimeTicks, uint16_t tagSize = 24) {
  std::string times = le64(mtimeTicks) + le64(1) + le64(2);
  times.resize(tagSize < 24 ? tagSize : 24);
  return ziptest::Block(0x000A,
                        ziptest::Le32(0) + ziptest::Le16(1) + ziptest::Le16(tagSize) + times);
}

// Converts to 100-nanosecond ticks since 1601 and adds 1234567 ticks (0.1234567 s). The reader
// must drop that fraction to get back exactly unixTime.
uint64_t ticks(int64_t unixTime) {
  return uint64_t(unixTime + kNtfsEpochOffset) * 10000000 + 1234567;
}

// --- Times ----------------------------------------------------------------

struct TimeCase {
  const char* name;
  std::string extra;
  // When set, both UTCModificationTime() and Time() must report this instant, and the DOS fields
  // are ignored.
  std::optional<int64_t> utc;  // none: the DOS time stands
};
// Makes gtest print the case name instead of a byte dump of the extra field.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class EntryTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(EntryTimes, UtcFieldsComeBeforeTheDosTime) {
  const TimeCase& c = GetParam();
  ziptest::Archive a;
  a.entries.push_back({.name = "f", .data = "x", .time = kTime, .date = kDate, .extra = c.extra});
  OpenArchive z(a);
  // Read in a zone that is neither UTC nor the test machine's.
  zonetest::TimeZone tokyo(zonetest::kTokyo);
  // Empty when no usable UTC field is found; the test checks this against Time(), which always has
  // a value.
  const std::optional<std::time_t> utc = z.Entry(1)->UTCModificationTime();
  const std::optional<Date> time = z.Entry(1)->Time();
  ASSERT_TRUE(time.has_value());
  if (c.utc) {
    ASSERT_TRUE(utc.has_value());
    EXPECT_EQ(*utc, *c.utc);
    // Time() is expected to take the UTC field, so its Unix time matches in any zone.
    EXPECT_EQ(time->UnixTime(), *c.utc);
  } else {
    // The streamed value is only evaluated when the expectation fails, that is, when utc does hold
    // a value.
    EXPECT_FALSE(utc.has_value()) << *utc;
    // Without a UTC field, the DOS fields are read in the current zone (Tokyo here), so the
    // components come back unchanged.
    EXPECT_TRUE(*time == Date::FromComponents(2024, 1, 2, 13, 45, 10));
  }
}

// The empty prefix and the name generator give each case a test name equal to its own name.
INSTANTIATE_TEST_SUITE_P(
    , EntryTimes,
    ::testing::Values(
        TimeCase{"NoTimeFields", "", std::nullopt},
        TimeCase{"ExtendedModificationOnly", extendedTimestamp(1, ziptest::Le32(kUtc)), kUtc},
        // The central copy often keeps the local header's flags but only
        // the first time.
        TimeCase{"ExtendedFlagsForThreeTimesOne", extendedTimestamp(7, ziptest::Le32(kUtc)), kUtc},
        TimeCase{"ExtendedAllThree",
                 extendedTimestamp(7, ziptest::Le32(kUtc) + ziptest::Le32(5) + ziptest::Le32(6)),
                 kUtc},
        TimeCase{"ExtendedBefore1970", extendedTimestamp(1, ziptest::Le32(uint32_t(-86400))),
                 -86400},
        TimeCase{"ExtendedWithoutModificationFlag", extendedTimestamp(2, ziptest::Le32(kUtc)),
                 std::nullopt},
        TimeCase{"ExtendedTooShort", extendedTimestamp(1, std::string("\1\2\3", 3)), std::nullopt},
        // The block claims more bytes than the extra field has.
        TimeCase{
            "ExtendedLengthLies",
            ziptest::Le16(0x5455) + ziptest::Le16(9) + std::string("\1", 1) + ziptest::Le32(kUtc),
            std::nullopt},
        TimeCase{"Ntfs", ntfsTimes(ticks(kUtc)), kUtc},
        TimeCase{"NtfsWinsOverExtended",
                 extendedTimestamp(1, ziptest::Le32(kUtc + 999)) + ntfsTimes(ticks(kUtc)), kUtc},
        TimeCase{"NtfsAfterAnotherTag",
                 ziptest::Block(0x000A, ziptest::Le32(0) + ziptest::Le16(7) + ziptest::Le16(2) +
                                            "ab" + ziptest::Le16(1) + ziptest::Le16(24) +
                                            le64(ticks(kUtc)) + le64(0) + le64(0)),
                 kUtc},
        TimeCase{"NtfsTagTooShortFallsBack",
                 ntfsTimes(ticks(kUtc + 999), 16) + extendedTimestamp(1, ziptest::Le32(kUtc)),
                 kUtc},
        // The tag claims 24 bytes; the block holds 8.
        TimeCase{"NtfsTagSizeLies",
                 ziptest::Block(0x000A, ziptest::Le32(0) + ziptest::Le16(1) + ziptest::Le16(24) +
                                            le64(ticks(kUtc))),
                 std::nullopt},
        TimeCase{"NtfsZero", ntfsTimes(0), std::nullopt},
        TimeCase{"NtfsBeyondYear9999", ntfsTimes(~uint64_t(0)), std::nullopt},
        TimeCase{"NtfsOnlyReserved", ziptest::Block(0x000A, ziptest::Le32(0)), std::nullopt}),
    [](const auto& c) { return std::string(c.param.name); });

// Two entries with the same DOS time: only "f" carries a UTC field, so only "f" gets an instant
// that is independent of the zone.
TEST(EntryTimesOnDisk, ExtractedFileGetsTheUtcTimeInAnyZone) {
  ziptest::Archive a;
  a.entries.push_back({.name = "f",
                       .data = "x",
                       .time = kTime,
                       .date = kDate,
                       .extra = extendedTimestamp(1, ziptest::Le32(kUtc))});
  a.entries.push_back({.name = "g", .data = "y", .time = kTime, .date = kDate});
  OpenArchive z(a);
  testsupport::TempDir out;
  zonetest::TimeZone tokyo(zonetest::kTokyo);
  ASSERT_TRUE(z.Entry(1)->Extract(FolderItem(out / "f"))) << z.Entry(1)->ErrorMessage();
  ASSERT_TRUE(z.Entry(2)->Extract(FolderItem(out / "g"))) << z.Entry(2)->ErrorMessage();
  // kUtc is expected here, not 13:45:10 in Tokyo, even though the DOS fields say otherwise.
  EXPECT_EQ(FolderItem(out / "f").ModificationDate().UnixTime(), kUtc);
  // Without a UTC field the DOS time is taken as local, as ever.
  EXPECT_TRUE(FolderItem(out / "g").ModificationDate() ==
              Date::FromComponents(2024, 1, 2, 13, 45, 10));
}

// --- Permission bits --------------------------------------------------------

struct ModeCase {
  const char* name;
  uint16_t madeBy;
  // The Unix st_mode, which the record keeps in the high 16 bits of the external attributes, hence
  // the << 16 shift below.
  uint32_t mode;    // st_mode as stored
  // The test masks this with the current umask, so a 0644 expectation becomes 0644 & ~umask.
  mode_t expected;  // before the umask
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class EntryModes : public ::testing::TestWithParam<ModeCase> {
 protected:
  // Selects the "appledouble" fork store before every case, so every case extracts under the same
  // setting.
  void SetUp() override { ForkStore::Select("appledouble"); }
};

TEST_P(EntryModes, PermissionBitsComeBackWithoutSpecialBits) {
  const ModeCase& c = GetParam();
  ziptest::Archive a;
  a.entries.push_back(
      {.name = "f", .data = "data", .versionMadeBy = c.madeBy, .externalAttributes = c.mode << 16});
  OpenArchive z(a);
  testsupport::TempDir out;
  ASSERT_TRUE(z.Entry(1)->Extract(FolderItem(out / "f"))) << z.Entry(1)->ErrorMessage();
  EXPECT_EQ(testsupport::ReadFile(out / "f"), "data");
  // The mode is printed in octal on failure, for example 104755 for the set-uid case.
  EXPECT_EQ(testsupport::PermissionsOf(out / "f"), c.expected & ~testsupport::CurrentUmask()) << std::oct << c.mode;
}

INSTANTIATE_TEST_SUITE_P(
    , EntryModes,
    ::testing::Values(ModeCase{"UnixExecutable", kUnix, 0100755, 0755},
                      ModeCase{"OSXExecutable", kOSX, 0100711, 0711},
                      ModeCase{"UnixPrivate", kUnix, 0100600, 0600},
                      ModeCase{"SetUidDropped", kUnix, 0104755, 0755},
                      ModeCase{"SetGidDropped", kUnix, 0102775, 0775},
                      ModeCase{"StickyDropped", kUnix, 0101777, 0777},
                      // The owner keeps reading and writing: a file without its write bit
                      // counts as locked, which is the Finder lock's business.
                      ModeCase{"ReadOnlyStaysWritableByOwner", kUnix, 0100444, 0644},
                      ModeCase{"PermissionsWithoutType", kUnix, 0750, 0750},
                      // Other hosts' attributes mean something else: a new file as ever.
                      ModeCase{"DosHostIgnored", kDOS, 0100755, 0666},
                      ModeCase{"UnixWithoutMode", kUnix, 0, 0666}),
    [](const auto& c) { return std::string(c.param.name); });

// 040555 is a read-only folder: it comes back as 0755 so that "ro/f" can still be written into it.
// 041700 loses the sticky bit and becomes 0700.
TEST(EntryModesOnDisk, FolderGetsItsModeButStaysUsable) {
  ForkStore::Select("appledouble");
  ziptest::Archive a;
  a.entries.push_back({.name = "ro/", .versionMadeBy = kUnix, .externalAttributes = 040555u << 16});
  a.entries.push_back(
      {.name = "ro/f", .data = "x", .versionMadeBy = kUnix, .externalAttributes = 0100444u << 16});
  a.entries.push_back(
      {.name = "private/", .versionMadeBy = kUnix, .externalAttributes = 041700u << 16});
  OpenArchive z(a);
  testsupport::TempDir out;
  const FolderItem base(out.path());
  for (int32_t i = 1; i <= 3; ++i) {
    // Entries are extracted in order, so the folder "ro" exists before "ro/f" is written into it.
    std::optional<FolderItem> d = z.Entry(i)->MakeDestination(base, false);
    ASSERT_TRUE(d && z.Entry(i)->Extract(d)) << i << ": " << z.Entry(i)->ErrorMessage();
  }
  EXPECT_EQ(testsupport::PermissionsOf(out / "ro"), 0755 & ~testsupport::CurrentUmask());
  EXPECT_EQ(testsupport::ReadFile(out / "ro" / "f"), "x");
  EXPECT_EQ(testsupport::PermissionsOf(out / "private"), 0700 & ~testsupport::CurrentUmask());
  // A folder that was there is the user's: its mode stays.
  fs::permissions(out / "private", fs::perms(0750));
  ASSERT_TRUE(z.Entry(3)->Extract(FolderItem(out / "private")));
  // Extracting the folder entry onto an existing folder leaves its mode alone, rather than
  // applying the archived 0700.
  EXPECT_EQ(testsupport::PermissionsOf(out / "private"), 0750);
}

// --- Symbolic links ---------------------------------------------------------

ziptest::Entry link(const std::string& name, const std::string& target) {
  // 0120777 is a symbolic-link mode. The entry's data is the link target.
  return {
      .name = name, .data = target, .versionMadeBy = kUnix, .externalAttributes = 0120777u << 16};
}

ziptest::Entry file(const std::string& name, const std::string& data = "data") {
  // 0100644 is a plain file mode, so these entries are never taken for links.
  return {.name = name, .data = data, .versionMadeBy = kUnix, .externalAttributes = 0100644u << 16};
}

// The destination is `out` inside a scratch folder; beside it, `trap` is
// what a link leading out would reach.
class Links : public ::testing::Test {
 protected:
  // Creates "out" and "trap" side by side under the scratch root, so a link that climbs one level
  // out of "out" lands in "trap".
  void SetUp() override {
    ForkStore::Select("appledouble");
    fs::create_directories(base());
    fs::create_directories(root / "trap");
  }
  // The destination every helper extracts into.
  fs::path base() const { return root / "out"; }

  // Extracts every entry the way the commands do; true for each that was.
  std::vector<bool> extractAll(const ziptest::Archive& a) {
    OpenArchive z(a);
    std::vector<bool> done;
    // Entries are numbered from 1. The result vector is indexed from 0, so done[0] belongs to
    // entry 1.
    for (int32_t i = 1; i <= z.archive.EntryCount(); ++i) {
      ZipEntryPtr e = z.Entry(i);
      std::string problem;
      // When no destination can be made, the reason comes back in problem, and messages records it
      // instead of the entry's error.
      std::optional<FolderItem> d = e->MakeDestination(FolderItem(base()), false, problem);
      done.push_back(d && e->Extract(d));
      messages.push_back(d ? e->ErrorMessage() : problem);
      // Verify must succeed for every entry, including refused links, so a refusal is not reported
      // as damaged data.
      EXPECT_TRUE(e->Verify()) << e->RawPath() << ": " << e->ErrorMessage();
    }
    return done;
  }

  // Nothing but the two folders beside each other, and the trap empty.
  void expectNothingOutside() const {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(root.path())) {
      names.insert(item.path().filename().string());
    }
    // A file or link created beside "out" would show up here as a third name.
    EXPECT_EQ(names, (std::set<std::string>{"out", "trap"}));
    EXPECT_TRUE(fs::is_empty(root / "trap"));
  }

  testsupport::TempDir root;
  std::vector<std::string> messages;
};

struct LinkCase {
  const char* name;
  std::string path;  // the link's entry name
  std::string target;
  bool made;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkTargets : public Links, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTargets, LinkIsMadeOnlyWhenItStaysInside) {
  const LinkCase& c = GetParam();
  ziptest::Archive a;
  a.entries.push_back(file("a.txt"));
  a.entries.push_back(file("sub/deeper/b.txt"));
  a.entries.push_back(link(c.path, c.target));
  // Written through the link, were it followed.
  a.entries.push_back(file(c.path + "/x", "through"));
  // A link planted by the user inside the destination, leading to "trap". Targets that pass
  // through it must be refused.
  fs::create_directory_symlink("../trap", base() / "user-link");
  const std::vector<bool> done = extractAll(a);
  ASSERT_TRUE(done[0] && done[1]);
  const fs::path made = base() / c.path;
  if (c.made) {
    EXPECT_TRUE(done[2]) << messages[2];
    ASSERT_TRUE(fs::is_symlink(made));
    EXPECT_EQ(fs::read_symlink(made).string(), c.target);
    // The fourth entry would be written through the new link. The reader refuses it with a message
    // naming an alias.
    EXPECT_FALSE(done[3]);
    EXPECT_NE(messages[3].find("alias"), std::string::npos) << messages[3];
  } else {
    EXPECT_FALSE(done[2]);
    EXPECT_NE(messages[2].find("Symbolic link"), std::string::npos) << messages[2];
    // A refused link leaves no link behind at its path.
    EXPECT_FALSE(fs::is_symlink(made));
  }
  // Removes the user's link before the check, so only what extraction made is tested.
  fs::remove(base() / "user-link");
  expectNothingOutside();
}

INSTANTIATE_TEST_SUITE_P(
    , LinkTargets,
    ::testing::Values(LinkCase{"Sibling", "link", "a.txt", true},
                      LinkCase{"IntoSubfolder", "link", "sub/deeper/b.txt", true},
                      LinkCase{"UpToSibling", "sub/link", "../a.txt", true},
                      LinkCase{"UpTwice", "sub/deeper/link", "../../a.txt", true},
                      LinkCase{"OwnFolder", "sub/link", ".", true},
                      LinkCase{"DestinationItself", "sub/link", "..", true},
                      LinkCase{"NotYetThere", "link", "later/file", true},
                      LinkCase{"Absolute", "link", "/etc/passwd", false},
                      LinkCase{"AbsoluteInside", "link", "/tmp", false},
                      LinkCase{"UpOutOfTheDestination", "link", "../trap", false},
                      LinkCase{"UpTooFarFromDeeper", "sub/deeper/link", "../../../trap", false},
                      // Once "sub" is a link itself, ".." after it leads
                      // somewhere else: refused even where it is a folder.
                      LinkCase{"DotDotAfterAName", "link", "sub/../a.txt", false},
                      LinkCase{"ThroughALinkOutside", "link", "user-link/x", false},
                      LinkCase{"ToALinkOutside", "link", "user-link", false},
                      LinkCase{"Empty", "link", "", false},
                      LinkCase{"HoldsNul", "link", std::string("a\0b", 3), false},
                      LinkCase{"LongerThanALink", "link", std::string(5000, 'a'), false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(Links, ChainsCantLeadOut) {
  ziptest::Archive a;
  // "a" to the destination itself is sound; ".." behind it is not.
  a.entries.push_back(link("a", "."));
  // "a" is itself a link, so "a/.." leads wherever the link's parent leads, and is refused.
  a.entries.push_back(link("b", "a/.."));
  // Allowed: "../a" names the link "a" from inside "sub", and that link stays in the destination.
  a.entries.push_back(link("sub/c", "../a"));
  // Refused: a name followed by ".." appears again, through the link "sub/c".
  a.entries.push_back(link("d", "sub/c/../.."));
  // Made in the other order, the chain would still lead out.
  a.entries.push_back(link("e", "f/.."));
  a.entries.push_back(link("f", "."));
  const std::vector<bool> done = extractAll(a);
  // Only the plain targets "a", "sub/c" and "f" are made.
  EXPECT_EQ(done, (std::vector<bool>{true, false, true, false, false, true}));
  expectNothingOutside();
}

TEST_F(Links, LinkOutThenAFileBelowItWritesNothingOutside) {
  ziptest::Archive a;
  a.entries.push_back(link("a", ".."));
  a.entries.push_back(file("a/x", "escaped?"));
  const std::vector<bool> done = extractAll(a);
  EXPECT_FALSE(done[0]);
  // The refused link left the name free: "a" is a folder of the destination.
  EXPECT_TRUE(done[1]) << messages[1];
  // "a" became a real folder, so "a/x" was written inside the destination and not in "trap".
  EXPECT_FALSE(fs::is_symlink(base() / "a"));
  EXPECT_EQ(testsupport::ReadFile(base() / "a" / "x"), "escaped?");
  expectNothingOutside();
}

TEST_F(Links, ReplacesAFileOnlyWithASoundLink) {
  testsupport::WriteFile(base() / "good", "mine");
  testsupport::WriteFile(base() / "bad", "mine too");
  ziptest::Archive a;
  a.entries.push_back(link("good", "bad"));
  a.entries.push_back(link("bad", "../trap"));
  const std::vector<bool> done = extractAll(a);
  // "good" replaces the user's file with a link. "bad" is refused, and the user's file keeps its
  // contents.
  EXPECT_EQ(done, (std::vector<bool>{true, false}));
  EXPECT_TRUE(fs::is_symlink(base() / "good"));
  EXPECT_EQ(testsupport::ReadFile(base() / "bad"), "mine too");
  expectNothingOutside();
}

TEST_F(Links, DestinationOfTheCallersOwnKeepsTheLinkInItsFolder) {
  ziptest::Archive a;
  a.entries.push_back(link("sub/up", "../a.txt"));
  a.entries.push_back(link("sub/here", "a.txt"));
  OpenArchive z(a);
  // Not where MakeDestination put them: their own folder is all they get.
  EXPECT_FALSE(z.Entry(1)->Extract(FolderItem(base() / "up")));
  EXPECT_TRUE(z.Entry(2)->Extract(FolderItem(base() / "here"))) << z.Entry(2)->ErrorMessage();
  // symlink_status does not follow the link, so this checks that no link, dangling or not, was
  // made.
  EXPECT_FALSE(fs::exists(fs::symlink_status(base() / "up")));
  expectNothingOutside();
}

TEST_F(Links, DamagedTargetIsRefusedLikeDamagedData) {
  ziptest::Archive a;
  ziptest::Entry bad = link("link", "a.txt");
  // The CRC no longer matches the target bytes, so the target fails the same check as damaged file
  // data.
  bad.crc = 1;
  a.entries.push_back(bad);
  OpenArchive z(a);
  std::optional<FolderItem> d = z.Entry(1)->MakeDestination(FolderItem(base()), false);
  ASSERT_TRUE(d);
  EXPECT_FALSE(z.Entry(1)->Extract(d));
  EXPECT_EQ(z.Entry(1)->ErrorMessage(), "Data appears to be corrupted");
  EXPECT_FALSE(fs::exists(fs::symlink_status(base() / "link")));
}

TEST(LinkEntries, OnlyUnixAndOSXModesMakeLinks) {
  ziptest::Archive a;
  a.entries.push_back(link("unix", "t"));
  ziptest::Entry osx = link("osx", "t");
  osx.versionMadeBy = kOSX;
  a.entries.push_back(osx);
  ziptest::Entry dos = link("dos", "t");
  dos.versionMadeBy = kDOS;
  a.entries.push_back(dos);
  a.entries.push_back(
      {.name = "dir/", .versionMadeBy = kUnix, .externalAttributes = 0120777u << 16});
  OpenArchive z(a);
  EXPECT_TRUE(z.Entry(1)->IsSymbolicLink());
  EXPECT_TRUE(z.Entry(2)->IsSymbolicLink());
  EXPECT_FALSE(z.Entry(3)->IsSymbolicLink());
  EXPECT_FALSE(z.Entry(4)->IsSymbolicLink());
}

// --- Names with DOS separators ----------------------------------------------

struct DosNameCase {
  const char* name;
  uint16_t madeBy;
  std::string stored;
  std::string rawPath;
  // Also the expected result of MakeDestination; an empty value means no destination may be made.
  std::string onDisk;  // relative to the destination; empty: refused
};
void PrintTo(const DosNameCase& c, std::ostream* os) { *os << c.name; }

class DosNames : public ::testing::TestWithParam<DosNameCase> {};

TEST_P(DosNames, BackslashIsTheSeparatorOfDosHosts) {
  const DosNameCase& c = GetParam();
  ForkStore::Select("appledouble");
  ziptest::Archive a;
  a.entries.push_back({.name = c.stored, .data = "x", .versionMadeBy = c.madeBy});
  OpenArchive z(a);
  ZipEntryPtr e = z.Entry(1);
  EXPECT_EQ(e->RawPath(), c.rawPath);
  testsupport::TempDir root;
  fs::create_directory(root / "out");
  std::optional<FolderItem> d = e->MakeDestination(FolderItem(root / "out"), false);
  if (c.onDisk.empty()) {
    EXPECT_FALSE(d.has_value());
  } else {
    ASSERT_TRUE(d.has_value());
    // The stored name turned into a path under "out", after backslashes became separators.
    EXPECT_EQ(d->Path(), root / "out" / c.onDisk);
    ASSERT_TRUE(e->Extract(d)) << e->ErrorMessage();
  }
  // Nothing beside the destination.
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , DosNames,
    ::testing::Values(DosNameCase{"Dos", kDOS, "dir\\sub\\f.txt", "dir/sub/f.txt", "dir/sub/f.txt"},
                      DosNameCase{"Hpfs", 6 << 8 | 20, "dir\\f", "dir/f", "dir/f"},
                      DosNameCase{"NtfsPkware", 10 << 8 | 20, "dir\\f", "dir/f", "dir/f"},
                      DosNameCase{"NtfsInfoZip", 11 << 8 | 20, "dir\\f", "dir/f", "dir/f"},
                      DosNameCase{"Vfat", 14 << 8 | 20, "dir\\f", "dir/f", "dir/f"},
                      DosNameCase{"UnixKeepsBackslash", kUnix, "dir\\f", "dir\\f", "dir\\f"},
                      DosNameCase{"SlashAlreadyThere", kDOS, "dir/back\\slash", "dir/back\\slash",
                                  "dir/back\\slash"},
                      DosNameCase{"LeadingBackslash", kDOS, "\\top\\f", "/top/f", "top/f"},
                      DosNameCase{"UncPrefix", kDOS, "\\\\server\\share\\f", "//server/share/f",
                                  "server/share/f"},
                      DosNameCase{"DriveLetter", kDOS, "C:\\dir\\f", "C:/dir/f", "C-/dir/f"},
                      DosNameCase{"ClimbsOut", kDOS, "..\\..\\f", "../../f", ""},
                      DosNameCase{"ClimbsOutInTheMiddle", kDOS, "dir\\..\\..\\f", "dir/../../f",
                                  ""}),
    [](const auto& c) { return std::string(c.param.name); });

// The trailing backslash becomes "/", which marks a folder, and Name() is the last component,
// "sub".
TEST(DosNamesFolder, TrailingBackslashMakesAFolder) {
  ziptest::Archive a;
  a.entries.push_back({.name = "dir\\sub\\", .versionMadeBy = kDOS});
  OpenArchive z(a);
  EXPECT_TRUE(z.Entry(1)->IsDirectory());
  EXPECT_EQ(z.Entry(1)->Name(), "sub");
}

}  // namespace
