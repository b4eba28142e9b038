// Entries of an archive opened for reading are made when asked for and not
// kept once nobody holds them: what a caller sees must not depend on whether
// the object it gets was kept or made again.
#include <gtest/gtest.h>

#include <functional>

#include "engine/ZipArchive.h"
#include "engine/ZipBytes.h"
#include "engine/ZipFormat.h"
#include "support/TestSupport.h"

namespace {

// Version-made-by values: the high byte names the host system and the low byte holds the format
// version, 20. The two constants differ only in the host byte, and that byte decides how the
// NamesAsRead cases read their names.
const uint16_t kUnix = 3 << 8 | 20;
const uint16_t kDos = 0 << 8 | 20;

// Entry 1 carries a comment, entry 2 a central extra field with a Mac type/creator block, and
// entry 3 a CRC its data fails. Each test picks the entry by what it carries.
ziptest::Archive sample() {
  ziptest::Archive a;
  a.entries.push_back({.name = "one.txt", .data = "first", .comment = "c1"});
  a.entries.push_back({.name = "dir/two.txt", .data = "second", .extra = ziptest::MacShortBlock("TEXT", "ttxt")});
  // Stored bytes that don't match their CRC-32: a test of it fails.
  a.entries.push_back({.name = "bad.txt", .data = "damaged", .crc = 1234});
  return a;
}

// SetUp writes the sample archive as t.zip into a fresh temporary folder before each test body
// runs.
class EntryTable : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::WriteFile(path(), sample().Build().bytes); }
  std::filesystem::path path() const { return dir_ / "t.zip"; }
  // ASSERT_TRUE inside a void helper returns only from the helper, so a failed open does not stop
  // the calling test. The message shows the archive's own error.
  void open(ZipArchive& a, bool writable = false) {
    ASSERT_TRUE(a.Open(FolderItem(path()), writable)) << a.ErrorMessage();
  }
  testsupport::TempDir dir_;
};

TEST_F(EntryTable, AnEntryHeldIsTheObjectGivenAgain) {
  ZipArchive a;
  open(a);
  // Entry indices start at 1. A held pointer keeps the object alive, so asking again, or looking
  // through LookAt, must reach the same object.
  const ZipEntryPtr held = a.Entry(2);
  EXPECT_EQ(a.Entry(2), held);
  EXPECT_NE(a.Entry(1), held);
  a.LookAt(2, [&](const ZipEntry& e) { EXPECT_EQ(&e, held.get()); });
}

TEST_F(EntryTable, AnUnchangedEntryIsNotKeptAndReadsTheSameWhenMadeAgain) {
  ZipArchive a;
  open(a);
  // A weak_ptr does not keep the entry alive. Once the temporary shared pointer from Entry is
  // gone, nothing keeps an unchanged entry, so the weak pointer has already expired.
  std::weak_ptr<ZipEntry> first = a.Entry(2);
  EXPECT_TRUE(first.expired());
  const ZipEntryPtr again = a.Entry(2);
  // The object made again reads the directory afresh. Name is the last path component, Size is 6
  // for "second", and the type and creator come from the Mac block in the central extra field.
  EXPECT_EQ(again->RawPath(), "dir/two.txt");
  EXPECT_EQ(again->Name(), "two.txt");
  EXPECT_EQ(again->Size(), 6);
  std::string type, creator, name;
  EXPECT_TRUE(again->GetTypeCreatorName(type, creator, name));
  EXPECT_EQ(type + creator, "TEXTttxt");
}

struct ChangeCase {
  const char* name;
  std::function<void(ZipEntry&)> change;
  std::function<void(const ZipEntry&)> check;
};

// Each case supplies the change to make and the check that must hold after it. SetUp still writes
// the sample archive.
class ChangedEntries : public EntryTable, public ::testing::WithParamInterface<ChangeCase> {};

// A change made through an entry stays with the entry, whoever asks later.
TEST_P(ChangedEntries, KeepTheirChangeAfterTheCallerLetsGo) {
  const ChangeCase& c = GetParam();
  ZipArchive a;
  open(a);
  const ZipEntry* changed = nullptr;
  {
    // The entry is held only inside this block. After it, only the archive's own keeping can hand
    // back the same object.
    ZipEntryPtr e = a.Entry(2);
    c.change(*e);
    changed = e.get();
  }
  const ZipEntryPtr later = a.Entry(2);
  // The same address shows the changed entry was kept, not made again. The check through LookAt
  // covers the other way of reaching it.
  EXPECT_EQ(later.get(), changed);
  c.check(*later);
  a.LookAt(2, [&](const ZipEntry& e) { c.check(e); });
  // Its neighbours are not held on its account.
  std::weak_ptr<ZipEntry> neighbour = a.Entry(1);
  EXPECT_TRUE(neighbour.expired());
}

INSTANTIATE_TEST_SUITE_P(
    , ChangedEntries,
    ::testing::Values(
        ChangeCase{"Comment", [](ZipEntry& e) { e.SetComment("new"); },
                   [](const ZipEntry& e) {
                     EXPECT_EQ(e.Comment(), "new");
                     // The new comment is plain ASCII, so its encoded form is the same text. A
                     // comment change must leave the path untouched.
                     EXPECT_EQ(e.z_origEncodedComment(), "new");
                     EXPECT_EQ(e.RawPath(), "dir/two.txt");
                   }},
        ChangeCase{"TextFlag", [](ZipEntry& e) { e.SetTextFileFlag(true); },
                   [](const ZipEntry& e) { EXPECT_TRUE(e.IsTextFile()); }},
        ChangeCase{"HostSystem", [](ZipEntry& e) { e.SetOSMadeBy(7); },
                   [](const ZipEntry& e) { EXPECT_EQ(e.OSMadeBy(), 7); }},
        ChangeCase{"ExtraField", [](ZipEntry& e) { e.SetExtraFieldInCentralDir(nullptr); },
                   [](const ZipEntry& e) {
                     // Passing null leaves an empty extra field, not a null pointer, so the Mac
                     // type/creator that entry 2 had is gone.
                     EXPECT_EQ(e.ExtraFieldInCentralDir()->AsData(), "");
                     std::string type, creator, name;
                     EXPECT_FALSE(e.GetTypeCreatorName(type, creator, name));
                   }},
        ChangeCase{"RecordBlock",
                   [](ZipEntry& e) { e.z_Header()->SetUInt16Value(zipformat::central::kTime, 99); },
                   [](const ZipEntry& e) {
                     EXPECT_EQ(e.z_Header()->UInt16Value(zipformat::central::kTime), 99);
                     EXPECT_EQ(e.z_Record()[zipformat::central::kTime], 99);
                   }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(EntryTable, AFailureMessageOutlivesTheObject) {
  ZipArchive a;
  open(a);
  // No one holds entry 3, so each call to Entry(3) may make a new object. The message read on the
  // second call must still be the one the failed Verify left.
  EXPECT_FALSE(a.Entry(3)->Verify());
  const std::string message = a.Entry(3)->ErrorMessage();
  EXPECT_EQ(message, "Data appears to be corrupted");
  // Entries that did not fail have no message.
  EXPECT_EQ(a.Entry(1)->ErrorMessage(), "");
}

TEST_F(EntryTable, AnEntryOutlivesItsArchive) {
  ZipEntryPtr kept, changed;
  {
    ZipArchive a;
    open(a);
    // Both pointers are held past the archive's end. Fields read from the record still answer, but
    // checking the data needs the open file, so Verify fails with the closed-archive message.
    kept = a.Entry(1);
    changed = a.Entry(2);
    changed->SetComment("kept");
  }
  EXPECT_EQ(kept->RawPath(), "one.txt");
  EXPECT_EQ(kept->Comment(), "c1");
  EXPECT_EQ(kept->Size(), 5);
  EXPECT_EQ(changed->Comment(), "kept");
  EXPECT_FALSE(kept->Verify());
  EXPECT_EQ(kept->ErrorMessage(), "Archive is closed");
}

TEST_F(EntryTable, AnArchiveOpenedAgainMakesNewEntries) {
  ZipArchive a;
  open(a);
  ZipEntryPtr before = a.Entry(2);
  before->SetComment("changed in the first session");
  // The archive was opened only for reading. Reopening makes new entries from the file, so the
  // comment is the stored empty one again.
  a.Close();
  open(a);
  EXPECT_NE(a.Entry(2), before);
  EXPECT_EQ(a.Entry(2)->Comment(), "");
}

TEST_F(EntryTable, AChangedEntryIsWrittenBackAndTheOthersStayAsTheyWere) {
  const std::string original = testsupport::ReadFile(path());
  {
    ZipArchive a;
    // Opened writable, so Close writes the changed comment back. Close's result is checked because
    // writing can fail.
    open(a, true);
    a.Entry(2)->SetComment("written");
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  ZipArchive b;
  open(b);
  EXPECT_EQ(b.Entry(2)->Comment(), "written");
  EXPECT_EQ(b.Entry(1)->Comment(), "c1");
  EXPECT_TRUE(b.Entry(1)->Verify()) << b.Entry(1)->ErrorMessage();
  // Nothing but the comment moved: the file is the old one with it added.
  const std::string now = testsupport::ReadFile(path());
  // The file grows by exactly the 7 bytes of the new comment, and entry 1 still verifies.
  EXPECT_EQ(now.size(), original.size() + std::string("written").size());
}

TEST_F(EntryTable, OpenedForChangesAndClosedUnchangedTheFileIsTheSame) {
  const std::string original = testsupport::ReadFile(path());
  {
    ZipArchive a;
    open(a, true);
    // Each entry is made and read once without any change. Close then has nothing to write, so the
    // bytes on disk must match.
    for (int32_t i = 1; i <= a.EntryCount(); ++i) EXPECT_FALSE(a.Entry(i)->RawPath().empty());
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  EXPECT_EQ(testsupport::ReadFile(path()), original);
}

// --- Names are converted when asked for -------------------------------------

struct NameCase {
  const char* name;
  ziptest::Entry entry;
  std::string rawPath;
  bool folder;
};

class NamesAsRead : public ::testing::TestWithParam<NameCase> {};

// Each case is opened both read-only and writable, since both modes must convert names alike.
// z_origEncodedName keeps the bytes as they were stored.
TEST_P(NamesAsRead, ReadAsTheirRecordSays) {
  const NameCase& c = GetParam();
  ziptest::Archive archive;
  archive.entries.push_back(c.entry);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "n.zip", archive.Build().bytes);
  for (bool writable : {false, true}) {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(dir / "n.zip"), writable)) << a.ErrorMessage();
    const ZipEntryPtr e = a.Entry(1);
    EXPECT_EQ(e->RawPath(), c.rawPath) << writable;
    EXPECT_EQ(e->IsDirectory(), c.folder) << writable;
    EXPECT_EQ(e->z_origEncodedName(), c.entry.name);
    EXPECT_TRUE(e->SameRawPath(c.rawPath));
    a.LookAt(1, [&](const ZipEntry& look) { EXPECT_EQ(look.RawPath(), c.rawPath); });
    // The writable archive is closed before the next round.
    if (writable) a.Close();
  }
}

// Builds a block with tag 0x7075: a version byte of 1, the CRC-32 of the name as stored, then the
// UTF-8 name. The CRC ties the block to that one stored name.
std::string unicodePathField(const std::string& stored, const std::string& utf8) {
  return ziptest::Block(0x7075, std::string(1, '\x01') + ziptest::Le32(ziptest::Crc32(stored)) + utf8);
}

// A name with neither the 0x0800 flag nor the Unix host is read as code page 437, so byte 0x84
// comes out as the UTF-8 bytes C3 A4. A Unicode Path field counts only when its CRC matches the
// stored name: "other.txt" does not match "maerz.txt". Names made on DOS turn backslashes into
// slashes.
INSTANTIATE_TEST_SUITE_P(
    , NamesAsRead,
    ::testing::Values(
        NameCase{"Ascii", {.name = "plain/name.txt"}, "plain/name.txt", false},
        NameCase{"AsciiFolder", {.name = "plain/"}, "plain/", true},
        NameCase{"CodePage437", {.name = "m\x84rz.txt"}, "m\xC3\xA4rz.txt", false},
        NameCase{"CodePage437Folder", {.name = "\x84/"}, "\xC3\xA4/", true},
        NameCase{"Utf8Flag", {.name = "m\xC3\xA4rz.txt", .flags = 0x0800}, "m\xC3\xA4rz.txt", false},
        NameCase{"Utf8FromUnix", {.name = "m\xC3\xA4rz.txt", .versionMadeBy = kUnix},
                 "m\xC3\xA4rz.txt", false},
        NameCase{"UnicodePathField",
                 {.name = "maerz.txt", .extra = unicodePathField("maerz.txt", "m\xC3\xA4rz.txt")},
                 "m\xC3\xA4rz.txt", false},
        NameCase{"StaleUnicodePathField",
                 {.name = "maerz.txt", .extra = unicodePathField("other.txt", "m\xC3\xA4rz.txt")},
                 "maerz.txt", false},
        NameCase{"DosSeparators", {.name = "dir\\sub\\a.txt", .versionMadeBy = kDos},
                 "dir/sub/a.txt", false},
        NameCase{"DosFolder", {.name = "dir\\", .versionMadeBy = kDos}, "dir/", true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// Another archive object of the same file takes the directory as read; one
// whose file is no longer that file reads its own.
TEST_F(EntryTable, ASharedDirectoryServesOnlyTheFileItWasReadFrom) {
  // ShareDirectory hands out the directory an archive opened for reading has read. OpenShared uses
  // that directory only while the path still holds the file it was read from.
  ZipArchive first;
  open(first);
  const auto shared = first.ShareDirectory();
  ASSERT_NE(shared, nullptr);

  ZipArchive same;
  ASSERT_TRUE(same.OpenShared(FolderItem(path()), *shared)) << same.ErrorMessage();
  ASSERT_EQ(same.EntryCount(), 3);
  EXPECT_EQ(same.Entry(2)->RawPath(), "dir/two.txt");
  EXPECT_TRUE(same.Entry(1)->Verify());
  EXPECT_FALSE(same.Entry(3)->Verify());
  same.Close();

  // The name now stands for another archive, of one entry.
  ziptest::Archive other;
  other.entries.push_back({.name = "new.txt", .data = "replaced"});
  const auto moved = dir_ / "old.zip";
  // The old file stays on disk under another name, and a one-entry archive takes the path. The
  // shared directory then no longer matches what the path holds, so replaced reads its own.
  std::filesystem::rename(path(), moved);
  testsupport::WriteFile(path(), other.Build().bytes);
  ZipArchive replaced;
  ASSERT_TRUE(replaced.OpenShared(FolderItem(path()), *shared)) << replaced.ErrorMessage();
  ASSERT_EQ(replaced.EntryCount(), 1);
  EXPECT_EQ(replaced.Entry(1)->RawPath(), "new.txt");
  EXPECT_TRUE(replaced.Entry(1)->Verify());

  // The entries of the first archive still read their directory.
  EXPECT_EQ(first.Entry(1)->RawPath(), "one.txt");

  ZipArchive writable;
  open(writable, true);
  EXPECT_EQ(writable.ShareDirectory(), nullptr) << "only an archive opened for reading shares";
}

}  // namespace
