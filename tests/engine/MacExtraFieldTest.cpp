// Macintosh type/creator blocks: building them for new entries and reading
// type, creator and name back.
#include <gtest/gtest.h>

#include "engine/ZipArchive.h"
#include "engine/ZipBytes.h"
#include "platform/ForkStoreTesting.h"

namespace {

using ziptest::Block;
using ziptest::Le16;

// Checks the Macintosh type/creator blocks in a ZIP extra field, covering building them from codes
// and a name or from a file's Finder information, and reading type, creator and name back from raw
// field bytes. The 0x2605 block holds "ZPIT", a one-byte name length, the name, then four bytes
// each of type and creator. The 0x2705 block holds only "ZPIT", type and creator. longBlock builds
// the first kind through ziptest::Block, and the single length byte limits names to 255 bytes.
std::string longBlock(const std::string& storedName, const std::string& type,
                      const std::string& creator) {
  return Block(0x2605, "ZPIT" + std::string(1, static_cast<char>(storedName.size())) +
                           storedName + type + creator);
}

// One build case holds the codes and name passed to MakeZipExtraField, the exact field bytes
// expected, and the name GetTypeCreatorName returns. That returned name can differ from the input
// when it has been cut or re-encoded.
struct BuildCase {
  const char* what;
  std::string type, creator, name;
  std::string bytes;     // the block expected
  std::string readName;  // what GetTypeCreatorName gives back
};

class MacBlockBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(MacBlockBuild, BytesAndReadBack) {
  const BuildCase& c = GetParam();
  ZipArchive archive;  // names in DOS Latin US
  // With no entry encoding given, the form follows the name. An empty name gives the 12-byte
  // 0x2705 block and any other name gives the 0x2605 block.
  ZipExtraFieldPtr x = archive.MakeZipExtraField(c.type, c.creator, c.name);
  ASSERT_NE(x, nullptr);
  EXPECT_FALSE(x->IsLocked());
  EXPECT_EQ(x->AsData(), c.bytes);
  // A freshly built field holds only the Macintosh block, so the block starts at offset 0.
  EXPECT_EQ(x->MacBlockOffset(), 0);
  std::string type, creator, name;
  ASSERT_TRUE(x->GetTypeCreatorName(type, creator, name));
  // Type and creator read back are the last eight bytes of the expected block, so padding and
  // cutting also show up on reading. "ab" comes back as "ab" plus two zero bytes, and "TEXTX"
  // comes back as "TEXT".
  EXPECT_EQ(type, c.bytes.substr(c.bytes.size() - 8, 4));
  EXPECT_EQ(creator, c.bytes.substr(c.bytes.size() - 4));
  EXPECT_EQ(name, c.readName);
}

// Each case traces one building rule. Short codes are padded with zero bytes and codes over four
// bytes are cut. A UTF-8 name is stored in the archive's code page and decoded back to UTF-8 on
// reading. A 300-byte name is cut to 255 bytes so it fits the one-byte length.
const BuildCase kBuildCases[] = {
    // 17 + 7 bytes, data length 20.
    {"long_form_read_me", "TEXT", "ttxt", "Read Me",
     Le16(0x2605) + Le16(20) + "ZPIT\x07Read MeTEXTttxt", "Read Me"},
    {"short_form_for_an_empty_name", "TEXT", "ttxt", "", Le16(0x2705) + Le16(12) + "ZPITTEXTttxt",
     ""},
    {"short_codes_padded_with_zeros", "ab", "", "",
     Le16(0x2705) + Le16(12) + "ZPIT" + std::string("ab\0\0\0\0\0\0", 8), ""},
    {"long_codes_cut_to_four_bytes", "TEXTX", "ttxtY", "", Le16(0x2705) + Le16(12) + "ZPITTEXTttxt",
     ""},
    {"utf8_name_stored_in_the_archive_encoding", "TEXT", "ttxt", "Caf\xC3\xA9",
     longBlock("Caf\x82", "TEXT", "ttxt"), "Caf\xC3\xA9"},
    {"name_over_255_bytes_cut_to_255", "TEXT", "ttxt", std::string(300, 'n'),
     longBlock(std::string(255, 'n'), "TEXT", "ttxt"), std::string(255, 'n')},
};

INSTANTIATE_TEST_SUITE_P(Cases, MacBlockBuild, ::testing::ValuesIn(kBuildCases),
                         [](const auto& param) { return std::string(param.param.what); });

// A Unicode archive keeps the name in UTF-8, so the 255-byte limit can fall inside a character.
// Here 254 'a's plus a two-byte character make 256 bytes, and a cut at 255 would leave half a
// character. The whole character is therefore dropped and 254 bytes remain.
TEST(MacBlockBuild, NameInAUnicodeArchiveIsCutBeforeACharacter) {
  ZipArchive archive;
  testsupport::TempDir dir;
  ASSERT_TRUE(archive.Open(FolderItem(dir / "u.zip"), true, ZipArchive::EncodedAsUnicode()));
  std::string name(254, 'a');
  name += "\xC3\xA9";  // two bytes across the 255th
  ZipExtraFieldPtr x = archive.MakeZipExtraField("TEXT", "ttxt", name);
  std::string type, creator, read;
  ASSERT_TRUE(x->GetTypeCreatorName(type, creator, read));
  EXPECT_EQ(read, std::string(254, 'a'));
}

// One read case holds raw field bytes, whether GetTypeCreatorName finds a Macintosh block, and the
// three outputs expected. All three outputs are empty when nothing is found.
struct ReadCase {
  const char* what;
  std::string bytes;
  bool found;
  std::string type, creator, name;
};

class MacBlockRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MacBlockRead, TypeCreatorName) {
  const ReadCase& c = GetParam();
  // The field is built directly from bytes over a fresh ZipArchiveData, whose encoding is the one
  // the DOS Latin US case decodes from.
  ZipExtraField x(std::make_shared<ZipArchiveData>(), c.bytes);
  // Whatever was in the arguments goes, found or not.
  std::string type = "old", creator = "old", name = "old";
  EXPECT_EQ(x.GetTypeCreatorName(type, creator, name), c.found);
  EXPECT_EQ(type, c.type);
  EXPECT_EQ(creator, c.creator);
  EXPECT_EQ(name, c.name);
}

// The reader walks the field block by block, so a preceding 0x5455 block is skipped. A block too
// short for its form is rejected. A name length of 9 in a 16-byte block needs 4 + 1 + 9 + 8 = 22
// bytes, so it fails instead of reading on into the following block. Code bytes pass through
// unchanged, including zero and high bytes.
const ReadCase kReadCases[] = {
    {"none", "", false, "", "", ""},
    {"unrelated_block_only", Block(0x5455, "123456789"), false, "", "", ""},
    {"short_form_after_another_block",
     Block(0x5455, "123456789") + ziptest::MacShortBlock("APPL", "MSWD"), true, "APPL", "MSWD", ""},
    {"long_form_name_from_dos_latin_us", longBlock("Gr\x81\xE1" "e", "TEXT", "R*ch"), true, "TEXT",
     "R*ch", "Gr\xC3\xBC\xC3\x9F" "e"},
    {"long_form_with_an_empty_name", longBlock("", "TEXT", "ttxt"), true, "TEXT", "ttxt", ""},
    // Noted by the constructor, but too short to be a long form.
    {"long_id_with_length_12", Block(0x2605, "ZPITTEXTttxt"), false, "", "", ""},
    {"name_length_running_past_the_block",
     Block(0x2605, "ZPIT\x09" "abcTEXTttxt") + Block(0x5455, "12345678"), false, "", "", ""},
    {"codes_kept_as_bytes", ziptest::MacShortBlock(std::string("\x00\xFF\x80 ", 4), "????"), true,
     std::string("\x00\xFF\x80 ", 4), "????", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, MacBlockRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& param) { return std::string(param.param.what); });

// Building from a file, in every fork store.
class MacBlockFromFile : public forktest::StoreTest {};

// Using the file's own name gives the long form, 4 + 1 + 7 + 4 + 4 = 20 data bytes for "Read Me".
// An explicit empty name gives the short form. The Finder flags set here appear in neither block,
// which carries only codes and a name.
TEST_P(MacBlockFromFile, CodesFromTheFinderInformation) {
  ZipArchive archive;
  FolderItem file = MakeFile("Read Me", "text");
  FinderInfo info;
  info.SetType("TEXT");
  info.SetCreator("ttxt");
  info.SetFlags(0x4000);
  ASSERT_TRUE(file.SetFinderInfo(info));

  ZipExtraFieldPtr own = archive.MakeZipExtraField(file);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->AsData(), Le16(0x2605) + Le16(20) + "ZPIT\x07Read MeTEXTttxt");
  ZipExtraFieldPtr unnamed = archive.MakeZipExtraField(file, "");
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->AsData(), Le16(0x2705) + Le16(12) + "ZPITTEXTttxt");

  // A file without stored information has the codes its name implies.
  FolderItem notes = MakeFile("notes.txt", "x");
  // notes.txt has no Finder information set, so its codes come from its name's extension.
  EXPECT_EQ(archive.MakeZipExtraField(notes, "")->AsData(), ziptest::MacShortBlock("TEXT", "ttxt"));
}

// A folder's Finder information is never used as codes. Without a name no block is made at all
// (nullptr). With its own name, the long form carries eight zero bytes for type and creator.
TEST_P(MacBlockFromFile, Folders) {
  ZipArchive archive;
  FolderItem folder(dir / "Stuff");
  ASSERT_TRUE(folder.CreateAsFolder());
  // A folder's Finder information starts with its window's place, not codes.
  FinderInfo info;
  info.SetType(std::string("\x00\x28\x00\x30", 4));
  info.SetCreator(std::string("\x01\x00\x02\x00", 4));
  ASSERT_TRUE(folder.SetFinderInfo(info));
  EXPECT_EQ(archive.MakeZipExtraField(folder, ""), nullptr);
  ZipExtraFieldPtr named = archive.MakeZipExtraField(folder);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->AsData(), longBlock("Stuff", std::string(4, '\0'), std::string(4, '\0')));
}

// Each test runs once for every name in forktest::StoreNames, so Finder information goes through
// each fork store.
INSTANTIATE_TEST_SUITE_P(Stores, MacBlockFromFile, ::testing::ValuesIn(forktest::StoreNames()),
                         forktest::StoreCaseName);

}  // namespace
