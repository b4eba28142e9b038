// Converting archives between MacBinary entries and macOS's "__MACOSX" pairs:
// round trips to the same bytes, entries copied untouched, macOS's own
// layout (with its extended attributes) read, and failures that leave
// nothing behind.
#include <gtest/gtest.h>

#include "engine/AppleDoubleBytes.h"
#include "engine/ExtractSupport.h"
#include "engine/MacBinary.h"
#include "engine/WriteTestSupport.h"
#include "engine/ZeroBytes.h"
#include "engine/ZipConvert.h"
#include "engine/ZipFormat.h"
#include "engine/ZipWriteSupport.h"
#include "platform/AppleDouble.h"
#include "platform/ForkStoreTesting.h"

namespace fs = std::filesystem;
using extracttest::MemoryOutput;
using Form = ZipArchive::ForkForm;

namespace {

// A name with non-ASCII UTF-8 bytes, so the round trips also carry such names through both forms
// and into the "__MACOSX/._" names.
const std::string kCafe = "Caf\xC3\xA9\xE2\x84\xA2 Doc";

// Big-endian, most significant byte first, as AppleDouble headers store their numbers: be32(50)
// gives "\0\0\0" followed by the byte 50.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Lists the raw paths in the order the central directory gives them. If the archive fails to open,
// the failure is recorded and the IsOpen check in the loop makes the result empty rather than
// touching a closed archive.
std::vector<std::string> namesIn(const fs::path& zip) {
  ZipArchive a;
  EXPECT_TRUE(a.Open(FolderItem(zip), false)) << a.ErrorMessage();
  std::vector<std::string> names;
  for (int32_t i = 1; a.IsOpen() && i <= a.EntryCount(); ++i) names.push_back(a.Entry(i)->RawPath());
  return names;
}

// What a file in MacBinary form carries.
struct MacFile {
  // The data and resource forks as extracted, and the four-byte type and creator read from the
  // MacBinary header; `flags` holds the Finder flags.
  std::string data, rsrc, type, creator;
  uint16_t flags = 0;
};

// Extracts with MacBinary decoding on, so the data fork, the resource fork and the header arrive
// separately. Only an entry in MacBinary form yields a header; without one the type, creator and
// flags stay empty or zero. The flags are rebuilt from two header bytes: a high byte of 0x40 and a
// low byte of 0 give 0x4000.
MacFile macFileOf(const ZipEntryPtr& e) {
  auto data = std::make_shared<MemoryOutput>();
  auto rsrc = std::make_shared<MemoryOutput>();
  MemoryBlockPtr header;
  EXPECT_TRUE(e->Extract(true, data, rsrc, header)) << e->RawPath() << ": " << e->ErrorMessage();
  MacFile f{data->bytes, rsrc->bytes, "", "", 0};
  EXPECT_TRUE(header) << e->RawPath() << " is not in MacBinary form";
  if (!header) return f;
  f.type = header->StringValue(macbinary::kFileType, 4);
  f.creator = header->StringValue(macbinary::kFileCreator, 4);
  f.flags = static_cast<uint16_t>(header->Byte(macbinary::kFlagsHigh) << 8 | header->Byte(macbinary::kFlagsLow));
  return f;
}

class ZipConvertTest : public ::testing::Test {
 protected:
  void SetUp() override { ForkStore::Install(nullptr); }

  // Every file goes under dir/Tree, with its parent folders made first. The resource fork is
  // written only when `rsrc` is non-empty, and Finder information only when a type is given, so
  // "plain.txt" carries neither. An ASSERT failure here returns only from this helper, not from
  // the test.
  void makeFile(const std::string& name, const std::string& data, const std::string& rsrc,
                const std::string& type = "", const std::string& creator = "", uint16_t flags = 0) {
    const fs::path path = dir / "Tree" / name;
    fs::create_directories(path.parent_path());
    testsupport::WriteFile(path, data);
    FolderItem f(path);
    if (!rsrc.empty()) forktest::WriteFork(path, rsrc);
    if (!type.empty()) {
      FinderInfo info;
      info.SetType(type);
      info.SetCreator(creator);
      info.SetFlags(flags);
      ASSERT_TRUE(f.SetFinderInfo(info));
    }
  }

  // The forked files of the round trips, and a plain one.
  void makeTree() {
    // "Empty Fork" has a type and flags but no resource fork; the other three forked files each
    // have a resource fork, ranging from one byte to 40000 bytes.
    makeFile("Empty Fork", "no fork", "", "APPL", "Zzzz", 0x0400);
    makeFile("One Byte", "", "r", "ab  ", "c d ", 0x4000);
    makeFile("Sub/Big Fork", "big", writetest::NoiseBytes(40000), "BIG ", "MOSS", 0x2000);
    makeFile(kCafe, "hello\n", "fork", "TEXT", "R*ch");
    makeFile("plain.txt", "plain text", "");
  }

  // The tree added as the application adds a folder, in `form`, with a
  // comment on the archive and on its first file.
  fs::path addTree(Form form, const std::string& name) {
    // The archive is created anew, and its fork form is set before anything is added, so every
    // forked file goes in in that form.
    const fs::path zip = dir / name;
    ZipArchive a;
    EXPECT_TRUE(a.Open(FolderItem(zip), true));
    a.SetForkForm(form);
    const FolderItem tree(dir / "Tree");
    EXPECT_GT(a.AddItemToRoot(tree, ZipArchive::MacBinarySmart()), 0) << a.ErrorMessage();
    EXPECT_TRUE(a.AddFolderContents(tree, "Tree", ZipArchive::MacBinarySmart(), false))
        << a.ErrorMessage();
    // Entry 1 is the folder entry "Tree/", so entry 2 is the first file in directory order.
    a.Entry(2)->SetComment("first file");
    EXPECT_TRUE(a.SetComment("the archive's comment"));
    EXPECT_TRUE(a.Close()) << a.ErrorMessage();
    return zip;
  }

  // The message and both counts are copied into the fixture, so a test can check them after the
  // converter is gone.
  bool convert(const fs::path& from, const fs::path& to, Form form) {
    ZipConvert c;
    const bool ok = c.Convert(FolderItem(from), FolderItem(to), form);
    message = c.ErrorMessage();
    converted = c.ConvertedCount();
    copied = c.CopiedCount();
    return ok;
  }

  testsupport::TempDir dir;
  std::string message;
  int32_t converted = 0, copied = 0;
};

TEST_F(ZipConvertTest, MacBinaryToMacOSAndBackGivesTheSameBytes) {
  makeTree();
  const fs::path original = addTree(Form::MacBinary, "mb.zip");
  // The MacBinary archive's names are checked only through the MacOSX result, which splits each
  // forked file into the file and its "__MACOSX/._" pair directly behind it.
  ASSERT_TRUE(convert(original, dir / "osx.zip", Form::MacOSX)) << message;
  // Without a resource fork a file is no MacBinary entry: its flags did not
  // go into the archive.
  EXPECT_EQ(converted, 3);
  // The copies are "Tree/", "Empty Fork" and "plain.txt", none of which had a MacBinary entry to
  // split.
  EXPECT_EQ(copied, 3);
  EXPECT_EQ(namesIn(dir / "osx.zip"),
            (std::vector<std::string>{"Tree/", "Tree/" + kCafe, "__MACOSX/Tree/._" + kCafe,
                                      "Tree/Empty Fork", "Tree/One Byte", "__MACOSX/Tree/._One Byte",
                                      "Tree/plain.txt", "Tree/Sub/Big Fork",
                                      "__MACOSX/Tree/Sub/._Big Fork"}));
  ASSERT_TRUE(convert(dir / "osx.zip", dir / "back.zip", Form::MacBinary)) << message;
  EXPECT_EQ(converted, 3);
  // The whole archive, comments included, must come back byte for byte, which holds only if the
  // conversion writes headers, order and compression exactly as the original add did.
  EXPECT_TRUE(testsupport::ReadFile(dir / "back.zip") == testsupport::ReadFile(original));
}

TEST_F(ZipConvertTest, MacOSToMacBinaryKeepsForksTypesAndFlagsAndGoesBack) {
  makeTree();
  const fs::path original = addTree(Form::MacOSX, "osx.zip");
  ASSERT_TRUE(convert(original, dir / "mb.zip", Form::MacBinary)) << message;
  // Four here, against three the other way: "Empty Fork" had no pair in the MacBinary round trip,
  // but here its type and flags make it a MacBinary entry.
  EXPECT_EQ(converted, 4);
  const std::vector<std::string> names = namesIn(dir / "mb.zip");
  EXPECT_EQ(names, (std::vector<std::string>{"Tree/", "Tree/" + kCafe, "Tree/Empty Fork",
                                             "Tree/One Byte", "Tree/plain.txt",
                                             "Tree/Sub/Big Fork"}));
  ZipArchive mb;
  ASSERT_TRUE(mb.Open(FolderItem(dir / "mb.zip"), false));
  // Indices follow the name list above; entry 5, "plain.txt", has no MacBinary form and is left
  // out.
  const struct {
    int32_t index;
    MacFile expected;
  } cases[] = {
      {2, {"hello\n", "fork", "TEXT", "R*ch", 0}},
      {3, {"no fork", "", "APPL", "Zzzz", 0x0400}},
      {4, {"", "r", "ab  ", "c d ", 0x4000}},
      {6, {"big", writetest::NoiseBytes(40000), "BIG ", "MOSS", 0x2000}},
  };
  for (const auto& c : cases) {
    const MacFile got = macFileOf(mb.Entry(c.index));
    const std::string name = mb.Entry(c.index)->RawPath();
    EXPECT_EQ(got.data, c.expected.data) << name;
    EXPECT_EQ(got.rsrc, c.expected.rsrc) << name;
    EXPECT_EQ(got.type, c.expected.type) << name;
    EXPECT_EQ(got.creator, c.expected.creator) << name;
    EXPECT_EQ(got.flags, c.expected.flags) << name;
  }
  EXPECT_EQ(mb.Entry(2)->Comment(), "first file");
  EXPECT_EQ(mb.Comment(), "the archive's comment");
  mb.Close();

  ASSERT_TRUE(convert(dir / "mb.zip", dir / "back.zip", Form::MacOSX)) << message;
  EXPECT_TRUE(testsupport::ReadFile(dir / "back.zip") == testsupport::ReadFile(original));
}

// Entries that need no change keep every byte: their compressed data is not
// even decoded.
TEST_F(ZipConvertTest, CopiesEveryOtherEntryAsItStands) {
  // Every entry is one the conversion must leave alone in both directions. "unix.bz2" uses a
  // method this code need not decode, claims a size of 99 that its data does not have, and has a
  // local extra field that differs from its central one. "secret" sets flag bits 0 (encrypted) and
  // 3 (data descriptor) and has a made-up CRC. "__MACOSX/._orphan" has no file beside it.
  ziptest::Archive a;
  a.comment = "kept";
  a.entries.push_back({.name = "stored.txt", .data = "stored", .time = 0x6A45, .date = 0x5822,
                       .comment = "a comment", .internalAttributes = 1});
  a.entries.push_back({.name = "unix.bz2", .data = "not really bzip2", .method = 12,
                       .versionMadeBy = 3 << 8 | 30, .time = 1, .date = 0x21, .size = 99,
                       .extra = ziptest::Block(0x5455, std::string("\x01\x00\x00\x00\x00", 5)),
                       .localExtra = ziptest::Block(0x5455, std::string("\x03\x00\x00\x00\x00\x01\x00\x00\x00", 9)),
                       .externalAttributes = 0100644u << 16});
  a.entries.push_back({.name = "secret", .data = std::string(20, '\x7F'), .method = 8,
                       .flags = 0x0009, .crc = 0x12345678, .size = 10});
  a.entries.push_back({.name = "__MACOSX/._orphan", .data = "whatever"});
  testsupport::WriteFile(dir / "in.zip", a.Build().bytes);

  for (const Form form : {Form::MacOSX, Form::MacBinary}) {
    const fs::path out = dir / (form == Form::MacOSX ? "osx.zip" : "mb.zip");
    ASSERT_TRUE(convert(dir / "in.zip", out, form)) << message;
    EXPECT_EQ(converted, 0);
    EXPECT_EQ(copied, 4);
    const std::string b = testsupport::ReadFile(out);
    const writetest::Layout in = writetest::ReadLayout(a.Build().bytes);
    const writetest::Layout got = writetest::ReadLayout(b);
    EXPECT_EQ(got.comment, "kept");
    ASSERT_EQ(got.entries.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      const writetest::RecordPair& x = in.entries[i];
      const writetest::RecordPair& y = got.entries[i];
      EXPECT_EQ(y.name, x.name);
      EXPECT_EQ(y.centralMethod, x.centralMethod) << x.name;
      EXPECT_EQ(y.centralFlags, x.centralFlags) << x.name;
      // The local flags and size are compared with the input's central values, since the builder
      // wrote the same values into both of the input's headers.
      EXPECT_EQ(y.localFlags, x.centralFlags) << x.name;
      EXPECT_EQ(y.centralTimeDate, x.centralTimeDate) << x.name;
      EXPECT_EQ(y.centralCRC, x.centralCRC) << x.name;
      EXPECT_EQ(y.centralSize, x.centralSize) << x.name;
      EXPECT_EQ(y.localSize, x.centralSize) << x.name;
      EXPECT_EQ(y.centralExtra, x.centralExtra) << x.name;
      EXPECT_EQ(y.localExtra, x.localExtra) << x.name;
      // The compressed bytes are cut from the output at the local data start (30-byte header,
      // name, local extra) and must equal the input's data exactly.
      EXPECT_EQ(b.substr(y.localOffset + 30 + y.name.size() + y.localExtra.size(), y.centralCompressed),
                a.entries[i].data)
          << x.name;
    }
    ZipArchive r;
    ASSERT_TRUE(r.Open(FolderItem(out), false));
    EXPECT_EQ(r.Entry(1)->Comment(), "a comment");
    // 0100644 shifted into the high 16 bits of the external attributes, with a Unix host in
    // `versionMadeBy`, reads back as that mode.
    EXPECT_EQ(r.Entry(2)->UnixMode(), std::optional<uint32_t>(0100644u));
    // Internal attribute bit 0 marks a text file, and it survives the copy.
    EXPECT_TRUE(r.Entry(1)->IsTextFile());
    // The encrypted entry keeps its descriptor.
    const writetest::RecordPair& s = got.entries[2];
    // 30 header bytes, the 6-byte name and 20 data bytes lead to the descriptor's signature.
    EXPECT_EQ(b.substr(s.localOffset + 30 + 6 + 20, 4), std::string("PK\x07\x08", 4));
  }
}

// The layout macOS writes, extended attributes in the Finder information
// entry included, with the folder entries ditto adds; and a pair kept
// beside its file.
// A folder's companion has no MacBinary form: it stays, and so does the
// "__MACOSX" folder that holds it, while the file beside it is merged.
TEST_F(ZipConvertTest, FolderCompanionStaysWhenConvertingToMacBinary) {
  // Four entries are left: the folder's companion and the "__MACOSX/" folder holding it stay,
  // while "__MACOSX/Folder/" goes once its only pair is merged into "Folder/Doc".
  ziptest::Archive a;
  a.entries.push_back({.name = "Folder/"});
  a.entries.push_back({.name = "Folder/Doc", .data = "doc"});
  a.entries.push_back({.name = "__MACOSX/"});
  a.entries.push_back({.name = "__MACOSX/._Folder",
                       .data = adtest::Bytes({.type = "", .creator = "", .flags = 0x4000})});
  a.entries.push_back({.name = "__MACOSX/Folder/"});
  a.entries.push_back({.name = "__MACOSX/Folder/._Doc", .data = adtest::Bytes({.rsrc = "styl"})});
  testsupport::WriteFile(dir / "mac.zip", a.Build().bytes);

  ASSERT_TRUE(convert(dir / "mac.zip", dir / "mb.zip", Form::MacBinary)) << message;
  EXPECT_EQ(converted, 1);
  EXPECT_EQ(namesIn(dir / "mb.zip"),
            (std::vector<std::string>{"Folder/", "Folder/Doc", "__MACOSX/", "__MACOSX/._Folder"}));
  ZipArchive mb;
  ASSERT_TRUE(mb.Open(FolderItem(dir / "mb.zip"), false));
  const MacFile doc = macFileOf(mb.Entry(2));
  EXPECT_EQ(doc.data, "doc");
  EXPECT_EQ(doc.rsrc, "styl");
  EXPECT_EQ(doc.type + doc.creator, "TEXTttxt");
}

// An AppleDouble file written the way macOS writes one: the Finder information entry (ID 9) is
// 3810 bytes and holds the 32 bytes of Finder information followed by an attribute block; the
// resource fork (ID 2) follows at 50 + 3810. The header is 26 bytes plus two 12-byte entry
// descriptors, which makes 50.
TEST_F(ZipConvertTest, ReadsMacOSPairsWithExtendedAttributes) {
  const std::string rsrc = writetest::NoiseBytes(1000, 7);
  std::string attrs(2, '\0');
  const std::string name = "com.apple.quarantine";
  // The attribute records start after the Finder information (32 bytes), two bytes of padding and
  // the 36-byte attribute header: 50 + 32 + 38 = 120.
  const uint32_t records = 50 + 32 + 38;
  const uint32_t dataAt = records + 12 + 24;  // one record: 11 bytes, 21-byte name, padded
  const std::string value = "0081;5f000000;Safari;";
  // Attribute header: the magic, a zero tag, the total size (the end of the Finder information
  // entry), where the value lies and how long it is, 12 reserved bytes, zero flags, and a count of
  // one.
  attrs += "ATTR" + be32(0) + be32(50 + 3810) + be32(dataAt) + be32(static_cast<uint32_t>(value.size())) +
           std::string(12, '\0') + std::string("\0\0\0\x01", 4);
  // The single record gives the value's offset and length, two zero flag bytes, and a name length
  // that counts the terminating NUL.
  attrs += be32(dataAt) + be32(static_cast<uint32_t>(value.size())) + std::string(2, '\0') +
           static_cast<char>(name.size() + 1) + name + '\0';
  // The length is counted from the start of `attrs`, which sits at 50 + 32 in the file, so the
  // value lands exactly at `dataAt`.
  attrs.resize(dataAt - 50 - 32, '\0');
  attrs += value;
  // Zero fill up to 3810 bytes from the Finder information's start, so the resource fork begins
  // where the header says.
  attrs.resize(3810 - 32, '\0');
  // Type APPL and creator MOSS, followed by a flags word whose high byte is 1; the assertion on
  // `tool.flags` below expects that bit to be dropped.
  const std::string finder = std::string("APPLMOSS\x01\x00", 10) + std::string(22, '\0');
  std::string ad = be32(appledouble::kMagic) + be32(appledouble::kVersion2) + "Mac OS X        " +
                   std::string("\0\x02", 2) + be32(9) + be32(50) + be32(3810) + be32(2) +
                   be32(50 + 3810) + be32(static_cast<uint32_t>(rsrc.size()));
  ad += finder + attrs + rsrc;
  // A smaller pair kept beside its file as "Docs/._Note" rather than under "__MACOSX": 32 bytes of
  // Finder information at 50 and an empty resource fork at 82.
  std::string beside = be32(appledouble::kMagic) + be32(appledouble::kVersion2) +
                       "Mac OS X        " + std::string("\0\x02", 2) + be32(9) + be32(50) +
                       be32(32) + be32(2) + be32(82) + be32(0);
  beside += std::string("ttxtTEXT", 8) + std::string(24, '\0');

  ziptest::Archive a;
  a.entries.push_back({.name = "Docs/"});
  a.entries.push_back({.name = "Docs/Tool", .data = "tool data"});
  a.entries.push_back({.name = "__MACOSX/"});
  a.entries.push_back({.name = "__MACOSX/Docs/"});
  // This pair is deflated, so reading it requires decompressing it first.
  a.entries.push_back({.name = "__MACOSX/Docs/._Tool", .data = extracttest::RawDeflate(ad), .method = 8,
                       .crc = ziptest::Crc32(ad), .size = static_cast<uint32_t>(ad.size())});
  a.entries.push_back({.name = "Docs/Note", .data = "a note"});
  a.entries.push_back({.name = "Docs/._Note", .data = beside});
  testsupport::WriteFile(dir / "mac.zip", a.Build().bytes);

  ASSERT_TRUE(convert(dir / "mac.zip", dir / "mb.zip", Form::MacBinary)) << message;
  // Both files merge, the one with its pair under "__MACOSX" and the one with its pair beside it;
  // every pair entry and the "__MACOSX" folders disappear.
  EXPECT_EQ(converted, 2);
  EXPECT_EQ(namesIn(dir / "mb.zip"), (std::vector<std::string>{"Docs/", "Docs/Tool", "Docs/Note"}));
  ZipArchive mb;
  ASSERT_TRUE(mb.Open(FolderItem(dir / "mb.zip"), false));
  const MacFile tool = macFileOf(mb.Entry(2));
  EXPECT_EQ(tool.data, "tool data");
  EXPECT_EQ(tool.rsrc, rsrc);
  EXPECT_EQ(tool.type + tool.creator, "APPLMOSS");
  // kHasBeenInited is the Finder's own to set.
  EXPECT_EQ(tool.flags, 0);
  const MacFile note = macFileOf(mb.Entry(3));
  EXPECT_EQ(note.data, "a note");
  EXPECT_EQ(note.rsrc, "");
  EXPECT_EQ(note.type + note.creator, "ttxtTEXT");
}

// Other tools name a MacBinary entry after its file with ".bin" added.
TEST_F(ZipConvertTest, DataForkLosesTheBinSuffixOtherToolsAdd) {
  // In the first stream the MacBinary header names the file without ".bin", so the entry's ".bin"
  // was added and is dropped. In the second stream the header's own name is "tool.bin", so the
  // suffix is kept.
  extracttest::MacBinaryFields named;
  named.name = "Disk Image With A Long Name.img";
  extracttest::MacBinaryFields own;
  own.name = "tool.bin";
  ziptest::Archive a;
  a.entries.push_back({.name = "Disk Image With A Long Name.img.bin",
                       .data = extracttest::MacBinaryStream("image", "r", named)});
  a.entries.push_back({.name = "tool.bin", .data = extracttest::MacBinaryStream("tool", "r", own)});
  testsupport::WriteFile(dir / "in.zip", a.Build().bytes);
  ASSERT_TRUE(convert(dir / "in.zip", dir / "out.zip", Form::MacOSX)) << message;
  EXPECT_EQ(namesIn(dir / "out.zip"),
            (std::vector<std::string>{"Disk Image With A Long Name.img",
                                      "__MACOSX/._Disk Image With A Long Name.img", "tool.bin",
                                      "__MACOSX/._tool.bin"}));
  // Type and creator go into the extra field, as an add in this form writes them.
  ZipArchive r;
  ASSERT_TRUE(r.Open(FolderItem(dir / "out.zip"), false));
  std::string type, creator, name;
  EXPECT_TRUE(r.Entry(1)->ExtraFieldInCentralDir()->GetTypeCreatorName(type, creator, name));
  EXPECT_EQ(type + creator, "TEXTttxt");
}

// Each case must fail with its message and leave the folder exactly as before: no output file is
// left behind, and neither the source nor a file already in the way is changed.
TEST_F(ZipConvertTest, FailuresLeaveNothingBehind) {
  const std::string mbStream = extracttest::MacBinaryStream("data", "rsrc", {});
  ziptest::Archive badData;
  badData.entries.push_back({.name = "first", .data = "fine"});
  // A wrong CRC on the MacBinary entry, which shows up only when its data is read during the
  // conversion.
  badData.entries.push_back({.name = "Tool", .data = mbStream, .crc = 0xDEADBEEF});
  ziptest::Archive badPair;
  badPair.entries.push_back({.name = "Tool", .data = "data"});
  badPair.entries.push_back({.name = "__MACOSX/._Tool", .data = "no AppleDouble file, though long enough"});
  testsupport::WriteFile(dir / "bad-data.zip", badData.Build().bytes);
  testsupport::WriteFile(dir / "bad-pair.zip", badPair.Build().bytes);
  testsupport::WriteFile(dir / "taken.zip", "something of the user's");

  const struct {
    const char* what;
    std::string from, to;
    Form form;
    std::string message;
  } cases[] = {
      {"damaged MacBinary entry", "bad-data.zip", "out.zip", Form::MacOSX,
       "Tool: Data appears to be corrupted"},
      {"damaged AppleDouble entry", "bad-pair.zip", "out.zip", Form::MacBinary,
       "__MACOSX/._Tool: The AppleDouble entry is damaged: not an AppleDouble file (wrong magic "
       "number)"},
      {"out exists", "bad-pair.zip", "taken.zip", Form::MacOSX,
       "The file for the converted archive exists already; it is not replaced"},
      {"out is the source", "bad-pair.zip", "bad-pair.zip", Form::MacOSX,
       "The file for the converted archive exists already; it is not replaced"},
      {"no source", "missing.zip", "out.zip", Form::MacOSX, "The archive can't be opened"},
  };
  // The snapshot is taken once, so a leftover from any earlier case also makes the later cases
  // fail.
  const auto before = testsupport::Tree(dir.path());
  for (const auto& c : cases) {
    EXPECT_FALSE(convert(dir / c.from, dir / c.to, c.form)) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
    EXPECT_EQ(testsupport::Tree(dir.path()), before) << c.what;
  }
}

// --- Zip64 ---------------------------------------------------------------------

// The 32-bit fields end at `wideFrom` bytes while it lives (0: where they
// really end), so that a few kilobytes reach Zip64.
class FieldsEndAt {
 public:
  // The limits are saved whole and put back on destruction, even when an ASSERT leaves the test
  // early; a zero `wideFrom` leaves them as they are. Copying is deleted so that only one object
  // restores them.
  explicit FieldsEndAt(uint64_t wideFrom) : saved_(zipwrite::Limits()) {
    if (wideFrom != 0) zipwrite::Limits().wideFrom = wideFrom;
  }
  ~FieldsEndAt() { zipwrite::Limits() = saved_; }
  FieldsEndAt(const FieldsEndAt&) = delete;
  FieldsEndAt& operator=(const FieldsEndAt&) = delete;

 private:
  zipwrite::Zip64Limits saved_;
};

// kReal keeps the real field limits; kLow makes anything past 4096 bytes need Zip64.
constexpr uint64_t kReal = 0;
constexpr uint64_t kLow = 4096;

struct Zip64Case {
  const char* name;
  Form source;
  uint64_t sourceFieldsEnd;
  Form to;
  uint64_t resultFieldsEnd;
  int32_t converted;
};

// Copies are what a convert to the form the archive is in makes of every
// entry; the others rewrite the forked files.
const Zip64Case kZip64Cases[] = {
    {"CopiesGainZip64", Form::MacOSX, kReal, Form::MacOSX, kLow, 0},
    {"CopiesLoseZip64", Form::MacOSX, kLow, Form::MacOSX, kReal, 0},
    {"CopiesKeepZip64", Form::MacOSX, kLow, Form::MacOSX, kLow, 0},
    {"MacBinaryToMacOSGainsZip64", Form::MacBinary, kReal, Form::MacOSX, kLow, 3},
    {"MacOSToMacBinaryGainsZip64", Form::MacOSX, kReal, Form::MacBinary, kLow, 4},
    {"MacOSToMacBinaryLosesZip64", Form::MacOSX, kLow, Form::MacBinary, kReal, 4},
};

// The fixture's files and helpers, run once for each row of kZip64Cases.
class ConvertZip64 : public ZipConvertTest, public ::testing::WithParamInterface<Zip64Case> {};

// Each entry of the result has Zip64 information where a size or its place
// passes the fields, and none (nor "version needed" 4.5) where nothing
// does; the end records likewise.
TEST_P(ConvertZip64, EntriesAndEndRecordsGetZip64ExactlyWhereNeeded) {
  const Zip64Case& c = GetParam();
  makeTree();
  // Both files are bigger than kLow, so under the low limit their sizes, and the offsets of the
  // entries after them, pass the fields.
  makeFile("text.txt", writetest::TextBytes(10000), "");
  makeFile("noise.bin", writetest::NoiseBytes(6000), "");
  fs::path source;
  {
    // The source is written under its own limit, and the scope ends before the result's limit is
    // set, so the two do not mix.
    FieldsEndAt fields(c.sourceFieldsEnd);
    source = addTree(c.source, "source.zip");
  }
  FieldsEndAt fields(c.resultFieldsEnd);
  const fs::path result = dir / "result.zip";
  ASSERT_TRUE(convert(source, result, c.to)) << message;
  EXPECT_EQ(converted, c.converted);

  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(result), false)) << a.ErrorMessage();
  const std::string bytes = testsupport::ReadFile(result);
  bool anyWide = false;
  for (int32_t i = 1; i <= a.EntryCount(); ++i) {
    const ZipEntryPtr e = a.Entry(i);
    SCOPED_TRACE(e->RawPath());
    EXPECT_TRUE(e->Verify()) << e->ErrorMessage();
    // An entry needs Zip64 in its local header when either size passes the fields; its central
    // record also needs it when its offset does.
    const bool localWide = zipwrite::NeedsWide(e->Size64()) || zipwrite::NeedsWide(e->CompressedSize64());
    const bool wide = localWide || zipwrite::NeedsWide(e->LocalHeaderOffset());
    anyWide = anyWide || wide;
    // Only the low byte of "version needed" is read, the version number itself.
    const uint8_t version = e->z_Header()->Byte(zipformat::central::kVersionNeeded);
    const bool centralBlock = e->ExtraFieldInCentralDir()->BlockData(zipformat::kZip64ExtraId).has_value();
    ZipExtraFieldPtr local = e->ExtraField();
    ASSERT_NE(local, nullptr);
    const bool localBlock = local->BlockData(zipformat::kZip64ExtraId).has_value();
    EXPECT_EQ(centralBlock, wide);
    if (localWide) {
      EXPECT_TRUE(localBlock);
    }
    // A new entry whose size only might have passed the fields has its
    // local block and 4.5 all the same: the header is written before the
    // data is compressed.
    EXPECT_EQ(version == zipformat::kVersionZip64, wide || localBlock) << int{version};
    // The local header's "version needed" sits at byte 4, right after the signature, and has to
    // match the central record's.
    EXPECT_EQ(static_cast<uint8_t>(bytes.at(e->LocalHeaderOffset() + 4)), version);
  }
  // The Zip64 end record's signature appears only when the low limit was in force for the result.
  const bool endRecords = bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos;
  EXPECT_EQ(endRecords, c.resultFieldsEnd != kReal);
  EXPECT_EQ(anyWide, c.resultFieldsEnd != kReal);
  a.Close();
  writetest::ExpectOtherToolsAgree(result, {}, writetest::kUnzip | writetest::kPython);
}

// Each instance is named after its case, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(Cases, ConvertZip64, ::testing::ValuesIn(kZip64Cases),
                         [](const ::testing::TestParamInfo<Zip64Case>& param) {
                           return std::string(param.param.name);
                         });

// An encrypted entry keeps its data descriptor; with Zip64 information in
// its local header the descriptor's sizes take 8 bytes, as readers then
// expect.
TEST_F(ZipConvertTest, AnEncryptedEntryPastTheFieldsGetsAZip64Descriptor) {
  ziptest::Archive a;
  // 200 compressed bytes claiming a size of 300; with the limit at 100, both sizes pass the
  // fields.
  a.entries.push_back({.name = "secret", .data = std::string(200, '\x7F'), .method = 8,
                       .flags = 0x0009, .crc = 0x12345678, .size = 300});
  testsupport::WriteFile(dir / "in.zip", a.Build().bytes);
  FieldsEndAt fields(100);
  ASSERT_TRUE(convert(dir / "in.zip", dir / "out.zip", Form::MacOSX)) << message;
  const std::string b = testsupport::ReadFile(dir / "out.zip");
  const size_t data = 30 + 6 + 20;  // the header, the name, the Zip64 block
  ASSERT_GE(b.size(), data + 200 + 24);
  // The Zip64 block's ID (1) and its length (16): both sizes, eight bytes each.
  EXPECT_EQ(b.substr(30 + 6, 4), std::string("\x01\x00\x10\x00", 4));
  EXPECT_EQ(b.substr(data, 200), std::string(200, '\x7F'));
  // The 24-byte descriptor: signature, CRC, then the compressed and the full size, each in eight
  // bytes.
  EXPECT_EQ(b.substr(data + 200, 24), std::string("PK\x07\x08", 4) + ziptest::Le32(0x12345678) +
                                          ziptest::Le64(200) + ziptest::Le64(300));
  ZipArchive r;
  ASSERT_TRUE(r.Open(FolderItem(dir / "out.zip"), false)) << r.ErrorMessage();
  EXPECT_EQ(r.Entry(1)->Size64(), 300u);
  EXPECT_EQ(r.Entry(1)->CompressedSize64(), 200u);
}

// A real entry of 4 GiB, whose size no 32-bit field holds: copied with its
// Zip64 information; the archive itself is small and needs no end records.
TEST_F(ZipConvertTest, AnEntryOfFourGiBIsCopiedWithItsZip64Information) {
  constexpr uint64_t kSize = uint64_t{1} << 32;
  ziptest::Archive a;
  // Built with a Zip64 block in both headers; only the uncompressed size is past 32 bits.
  a.entries.push_back({.name = "big.img", .data = ziptest::DeflatedZeros(kSize), .method = 8,
                       .versionNeeded = 45, .crc = ziptest::CrcOfZeros(kSize), .zip64 = true,
                       .size64 = kSize});
  a.entries.push_back({.name = "small.txt", .data = "small data"});
  testsupport::WriteFile(dir / "in.zip", a.Build().bytes);
  ASSERT_TRUE(convert(dir / "in.zip", dir / "out.zip", Form::MacBinary)) << message;
  EXPECT_EQ(copied, 2);

  ZipArchive r;
  ASSERT_TRUE(r.Open(FolderItem(dir / "out.zip"), false)) << r.ErrorMessage();
  const ZipEntryPtr big = r.Entry(1);
  EXPECT_EQ(big->Size64(), kSize);
  EXPECT_EQ(big->CRC32(), ziptest::CrcOfZeros(kSize));
  EXPECT_EQ(big->z_Header()->Byte(zipformat::central::kVersionNeeded), zipformat::kVersionZip64);
  // The size alone passes the fields.
  EXPECT_EQ(big->ExtraFieldInCentralDir()->BlockData(zipformat::kZip64ExtraId)->size(), 8u);
  ZipExtraFieldPtr local = big->ExtraField();
  ASSERT_NE(local, nullptr);
  // The local block holds both sizes, 16 bytes, even though only one of them passes the fields.
  EXPECT_EQ(local->BlockData(zipformat::kZip64ExtraId)->size(), 16u);
  const ZipEntryPtr small = r.Entry(2);
  EXPECT_EQ(small->z_Header()->Byte(zipformat::central::kVersionNeeded), 20);
  EXPECT_FALSE(small->ExtraFieldInCentralDir()->BlockData(zipformat::kZip64ExtraId));
  EXPECT_TRUE(small->Verify()) << small->ErrorMessage();
  const std::string bytes = testsupport::ReadFile(dir / "out.zip");
  // The archive itself stays small, so its directory's count, size and offset all fit the end
  // record.
  EXPECT_EQ(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
}

// --- Forks MacBinary can't describe -------------------------------------------

std::string rawInflate(const std::string& in) {
  // Window bits of -15 select raw deflate, with no zlib header or trailer. The output buffer is 1
  // MiB and inflation is a single Z_FINISH call, so only inputs that inflate to no more than that
  // can reach Z_STREAM_END.
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(DeflatedZerosTest, InflatesToTheZeros) {
  // 258 is the longest match deflate can code, so 258, 259 and 262 test where one match ends and
  // the next begins; 1, 2 and 3 are too short for a full match.
  for (uint64_t n : {1u, 2u, 3u, 258u, 259u, 262u, 100000u}) {
    EXPECT_TRUE(rawInflate(ziptest::DeflatedZeros(n)) == std::string(n, '\0')) << n;
  }
}

// A data fork of 2 GiB can't go into MacBinary: that file keeps its pair,
// copied as it stands, and the rest of the archive is converted.
TEST_F(ZipConvertTest, AFileTooLargeForMacBinaryKeepsItsPair) {
  // 2 GiB still fits the 32-bit size field, so no Zip64 is involved; it is the MacBinary form that
  // refuses it.
  constexpr uint64_t kSize = uint64_t{1} << 31;
  adtest::Companion companion;
  companion.rsrc = "small fork";
  const std::string pair = adtest::Bytes(companion);
  ziptest::Archive a;
  a.entries.push_back({.name = "big.img", .data = ziptest::DeflatedZeros(kSize), .method = 8,
                       .crc = ziptest::CrcOfZeros(kSize), .size = static_cast<uint32_t>(kSize)});
  a.entries.push_back({.name = "small.txt", .data = "small data"});
  a.entries.push_back({.name = "__MACOSX/._big.img", .data = pair});
  a.entries.push_back({.name = "__MACOSX/._small.txt", .data = pair});
  testsupport::WriteFile(dir / "mac.zip", a.Build().bytes);

  ZipConvert c;
  ASSERT_TRUE(c.Convert(FolderItem(dir / "mac.zip"), FolderItem(dir / "mb.zip"), Form::MacBinary))
      << c.ErrorMessage();
  // Only "small.txt" is merged; "big.img" and its pair are the two copies, and the pair of
  // "small.txt" goes away.
  EXPECT_EQ(c.ConvertedCount(), 1);
  EXPECT_EQ(c.CopiedCount(), 2);
  EXPECT_EQ(c.Notes(), (std::vector<std::string>{
                           "big.img: The file is too large for MacBinary form (2 GB or more); it "
                           "keeps its AppleDouble entry"}));
  EXPECT_EQ(namesIn(dir / "mb.zip"),
            (std::vector<std::string>{"big.img", "small.txt", "__MACOSX/._big.img"}));
  ZipArchive mb;
  ASSERT_TRUE(mb.Open(FolderItem(dir / "mb.zip"), false));
  EXPECT_EQ(mb.Entry(1)->Size64(), kSize);
  EXPECT_EQ(mb.Entry(1)->CRC32(), ziptest::CrcOfZeros(kSize));
  const MacFile small = macFileOf(mb.Entry(2));
  EXPECT_EQ(small.data, "small data");
  EXPECT_EQ(small.rsrc, "small fork");
}

}  // namespace
