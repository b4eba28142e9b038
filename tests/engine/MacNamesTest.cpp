// Macintosh names on the way out of an archive: the long-form block's name
// in its entry's encoding, and MacBinary entries named NAME.bin.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ExtractSupport.h"
#include "platform/ForkStore.h"

namespace fs = std::filesystem;

namespace {

using extracttest::OpenArchive;
using ziptest::Block;

// Checks that the name in a long-form Macintosh block follows its entry's encoding both when read
// and when written, and how MacBinary entries named NAME.bin are named on extraction. On reading,
// the block's name is taken as UTF-8 when the entry has flag bit 11 set or a Unix host, and as
// code page 437 otherwise. On writing, the name is stored in whichever encoding an entry of that
// name would use. A round trip through an archive written in MacBinary form checks that the name
// survives extraction, split or not, in both file-based stores.
const std::string kCafeUTF8 = "Caf\xC3\xA9\xE2\x84\xA2 Doc";  // "Café™ Doc"

// The codes are fixed at TEXT/ttxt, so only the stored name varies between cases.
std::string longBlock(const std::string& storedName) {
  return Block(0x2605, "ZPIT" + std::string(1, static_cast<char>(storedName.size())) +
                           storedName + "TEXTttxt");
}

TEST(MacBlockName, IsReadInItsEntrysEncoding) {
  // Each case gives the entry's name, general-purpose flags and version made by, the name bytes
  // stored in the block, and the UTF-8 name expected back. 3 << 8 | 20 puts 3 in the made-by high
  // byte, which the label takes as a Unix host, and keeps 20 in the low byte as the other cases
  // do.
  const struct {
    std::string label;
    std::string entryName;
    uint16_t flags;
    uint16_t madeBy;
    std::string storedName;
    std::string name;
  } cases[] = {
      {"flag bit 11: UTF-8", kCafeUTF8, 0x0800, 20, kCafeUTF8, kCafeUTF8},
      {"no flag: code page 437", "Caf\x82", 0, 20, "Caf\x82", "Caf\xC3\xA9"},
      // Unix hosts store UTF-8 without the flag, and readers take it so.
      {"Unix host, UTF-8 without the flag", kCafeUTF8, 0, 3 << 8 | 20, kCafeUTF8, kCafeUTF8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ziptest::Archive a;
    a.entries.push_back({.name = c.entryName, .data = "x", .flags = c.flags,
                         .versionMadeBy = c.madeBy, .extra = longBlock(c.storedName)});
    // OpenArchive opens the archive described by a, whose only entry is Entry(1).
    OpenArchive z(a);
    std::string type, creator, name;
    ASSERT_TRUE(z.Entry(1)->GetTypeCreatorName(type, creator, name));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(type, "TEXT");
    EXPECT_EQ(creator, "ttxt");
  }
}

TEST(MacBlockName, IsWrittenAsItsEntrysNameIs) {
  ZipArchive archive;  // names in DOS Latin US
  // An empty utf8 lets MakeZipExtraField choose as it would for an entry of that name. It uses
  // code page 437 when the name fits and keeps the UTF-8 bytes unchanged when it doesn't, as with
  // kCafeUTF8. An explicit true or false fixes the encoding either way.
  const struct {
    std::string label;
    std::string name;
    std::optional<bool> utf8;  // none: as an entry of this name alone
    std::string stored;
  } cases[] = {
      {"code page 437 holds it", "Caf\xC3\xA9", std::nullopt, "Caf\x82"},
      {"code page 437 can't hold it", kCafeUTF8, std::nullopt, kCafeUTF8},
      {"entry in UTF-8", "Caf\xC3\xA9", true, "Caf\xC3\xA9"},
      {"entry in code page 437", "Caf\xC3\xA9", false, "Caf\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ZipExtraFieldPtr x = c.utf8 ? archive.MakeZipExtraField("TEXT", "ttxt", c.name, *c.utf8)
                                : archive.MakeZipExtraField("TEXT", "ttxt", c.name);
    EXPECT_EQ(x->AsData(), longBlock(c.stored));
  }
}

// The reported case: a name outside code page 437 through a MacBinary
// entry, extracted with and without splitting, in both stores.
class MacBlockNameRoundTrip : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { ASSERT_TRUE(ForkStore::Select(GetParam())); }
  void TearDown() override { ForkStore::Install(nullptr); }
};

TEST_P(MacBlockNameRoundTrip, NameOutsideCodePage437ComesBack) {
  testsupport::TempDir work;
  // The second name fits code page 437 but its folder doesn't, so the
  // entry's name is UTF-8 and the block's must be too.
  const std::pair<std::string, std::string> paths[] = {
      {"", kCafeUTF8}, {"Tr\xC3\xA4ume\xE2\x84\xA2/", "Caf\xC3\xA9 Doc"}};
  // Each path gets a fresh archive. It is deleted, written inside its own scope so Close finishes
  // the file before reading, then reopened with false to read it back.
  for (const auto& [folder, leaf] : paths) {
    SCOPED_TRACE(folder + leaf);
    const fs::path src = work / "src";
    fs::create_directories(src);
    testsupport::WriteFile(src / leaf, "hello\n");
    const FolderItem zip(work / "A.zip");
    zip.Delete();
    {
      ZipArchive archive;
      ASSERT_TRUE(archive.Open(zip, true)) << archive.ErrorMessage();
      // AddItemWithRawPath stores the file under folder + leaf, and MacBinaryAlways makes it a
      // MacBinary entry carrying the long-form name read at Entry(1).
      ASSERT_GT(archive.AddItemWithRawPath(FolderItem(src / leaf), folder + leaf,
                                ZipArchive::MacBinaryAlways()),
                0)
          << archive.ErrorMessage();
      ASSERT_TRUE(archive.Close()) << archive.ErrorMessage();
    }
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(zip, false));
    std::string type, creator, name;
    ASSERT_TRUE(archive.Entry(1)->GetTypeCreatorName(type, creator, name));
    EXPECT_EQ(name, leaf);
    // Both modes must produce a file under the leaf name. With split true the MacBinary stream is
    // taken apart, and with split false it is written out whole. The name actually used comes back
    // in extracted.
    for (bool split : {false, true}) {
      const fs::path out = work / (split ? "split" : "whole");
      fs::remove_all(out);
      fs::create_directories(out);
      FolderItem extracted;
      ASSERT_TRUE(archive.Entry(1)->Extract(FolderItem(out / leaf), split, extracted))
          << archive.Entry(1)->ErrorMessage();
      EXPECT_EQ(extracted.Name(), leaf);
      EXPECT_TRUE(fs::exists(out / leaf));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, MacBlockNameRoundTrip, ::testing::Values("appledouble", "extfs"),
                         [](const auto& p) { return p.param; });

// --- NAME.bin -------------------------------------------------------------------

TEST(MacBinaryBinName, DecodesToTheHeadersNameOrToName) {
  // These cases run with the appledouble store selected, and the store is removed after the loop.
  ForkStore::Select("appledouble");
  // Each case gives the entry's name, the name in its MacBinary header, a file to place in the
  // destination first, and the name the extracted file ends up with. The header's name wins unless
  // a file by that name is already there. In that case the entry's name is used with only its .bin
  // dropped. A slash in the header name comes out as a colon, and an upper-case .BIN is handled
  // like .bin.
  const struct {
    std::string label;
    std::string entryName;
    std::string headerName;
    std::string there;  // a file in the way, or ""
    std::string result;
  } cases[] = {
      {"long name", "Disk Image With A Long Name.img.bin", "Disk Image With A Long Name.img", "",
       "Disk Image With A Long Name.img"},
      {"short name", "Short.bin", "Short Mac Name", "", "Short Mac Name"},
      {"header's name is taken", "A Long Archive Name, Longer Than 31.bin", "Taken", "Taken",
       "A Long Archive Name, Longer Than 31"},
      {"header names the .bin", "Setup Installer Archive Copy.bin",
       "Setup Installer Archive Copy.bin", "",
       "Setup Installer Archive Copy.bin"},
      {"classic slash", "Reports For The Whole Of 1996.bin", "Q1/Q2 Reports", "", "Q1:Q2 Reports"},
      {"upper case", "LONG ARCHIVE NAME WITH CAPITALS.BIN", "Mixed Case Name", "",
       "Mixed Case Name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    extracttest::MacBinaryFields fields;
    fields.name = c.headerName;
    ziptest::Archive a;
    a.entries.push_back({.name = c.entryName,
                         .data = extracttest::MacBinaryStream("data", "rsrc", fields)});
    OpenArchive z(a);
    testsupport::TempDir out;
    if (!c.there.empty()) testsupport::WriteFile(out / c.there, "in the way");
    FolderItem extracted;
    // The destination requested is the entry's own name, but with splitting on the name actually
    // used can differ and is returned in extracted.
    ASSERT_TRUE(z.Entry(1)->Extract(FolderItem(out / c.entryName), true, extracted))
        << z.Entry(1)->ErrorMessage();
    EXPECT_EQ(extracted.Name(), c.result);
    EXPECT_EQ(testsupport::ReadFile(out / c.result), "data");
    // The file in the way keeps its contents, because the extraction went to the entry's name
    // instead.
    if (!c.there.empty()) {
      EXPECT_EQ(testsupport::ReadFile(out / c.there), "in the way");
    }
  }
  ForkStore::Install(nullptr);
}

// Without splitting, the entry is the MacBinary file itself: its name stays.
TEST(MacBinaryBinName, StaysWhenNotSplit) {
  extracttest::MacBinaryFields fields;
  fields.name = "Disk Image With A Long Name.img";
  ziptest::Archive a;
  a.entries.push_back({.name = "Disk Image With A Long Name.img.bin",
                       .data = extracttest::MacBinaryStream("data", "rsrc", fields)});
  OpenArchive z(a);
  testsupport::TempDir out;
  FolderItem extracted;
  // With split false the MacBinary stream is written whole, so the header's name is not used and
  // the .bin name stays.
  ASSERT_TRUE(z.Entry(1)->Extract(FolderItem(out / "Disk Image With A Long Name.img.bin"), false,
                                  extracted));
  EXPECT_EQ(extracted.Name(), "Disk Image With A Long Name.img.bin");
}

}  // namespace
