// Adding in the macOS form: which files get an AppleDouble entry, its name
// and its exact layout, and that a file and its AppleDouble entry go in
// together or not at all. Over every fork store.
#include <gtest/gtest.h>

#include "engine/ExtractSupport.h"
#include "engine/MacOSForm.h"
#include "engine/WriteTestSupport.h"
#include "platform/AppleDouble.h"
#include "platform/ForkStoreTesting.h"
#include "platform/MemoryForkStore.h"

namespace fs = std::filesystem;
using extracttest::MemoryOutput;

namespace {

// Checks adding in the macOS form, where a file's data fork goes under its own name and its Finder
// information and resource fork go in a __MACOSX/._NAME AppleDouble entry. It checks the pair's
// name, the exact preamble that Preamble lays out, and which files NeedsAppleDouble says want a
// pair. It also checks how adding, sizing, replacing and a failed fork read treat the file and its
// pair together, over every fork store. be32 reads a big-endian word at an offset, contentOf
// extracts an entry's bytes without MacBinary splitting, and namesIn lists entry paths by index
// from 1.
uint32_t be32(const std::string& s, size_t at) {
  return uint32_t{static_cast<uint8_t>(s[at])} << 24 | uint32_t{static_cast<uint8_t>(s[at + 1])} << 16 |
         uint32_t{static_cast<uint8_t>(s[at + 2])} << 8 | static_cast<uint8_t>(s[at + 3]);
}

// The entry's bytes, through the engine's extraction (checked against the
// CRC-32), without MacBinary splitting.
std::string contentOf(const ZipEntryPtr& e) {
  auto out = std::make_shared<MemoryOutput>();
  MemoryBlockPtr header;
  // A failed extraction is recorded as a test failure naming the entry's path, and contentOf still
  // returns whatever out holds.
  EXPECT_TRUE(e->Extract(false, out, nullptr, header)) << e->RawPath() << ": " << e->ErrorMessage();
  return out->bytes;
}

std::vector<std::string> namesIn(ZipArchive& a) {
  std::vector<std::string> names;
  for (int32_t i = 1; i <= a.EntryCount(); ++i) names.push_back(a.Entry(i)->RawPath());
  return names;
}

// Each path maps to a pair under __MACOSX/ with ._ placed before its last part, and a leading
// slash is dropped. Folder paths ending in / and the empty path get no pair ("").
TEST(MacOSFormNames, AppleDoubleEntryForEachEntryName) {
  const struct {
    std::string path, pair;
  } cases[] = {
      {"Read Me", "__MACOSX/._Read Me"},
      {"Docs/Read Me", "__MACOSX/Docs/._Read Me"},
      {"/Docs/a/b", "__MACOSX/Docs/a/._b"},
      {"Docs/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(macosform::AppleDoubleName(c.path), c.pair) << c.path;
}

TEST(MacOSFormLayout, FinderInfoFirstResourceForkLastAsMacOSWritesIt) {
  FinderInfo info;
  info.SetType("AB C");
  info.SetCreator("MOSS");
  info.SetFlags(0x4400);
  // For a 40000-byte fork the preamble is a 26-byte header, two 12-byte entry descriptors and the
  // 32-byte Finder information, 26 + 24 + 32 = 82 bytes. The header is magic, version, a 16-byte
  // filler and a two-byte count. The fork itself is not included and follows at offset 82.
  const std::string p = macosform::Preamble(info, 40000);
  ASSERT_EQ(p.size(), 82u);
  EXPECT_EQ(be32(p, 0), appledouble::kMagic);
  EXPECT_EQ(be32(p, 4), appledouble::kVersion2);
  EXPECT_EQ(p.substr(8, 16), "Mac OS X        ");
  // The two-byte entry count is big-endian, so 2 is stored as 0 then 2.
  EXPECT_EQ(p[24], 0);
  EXPECT_EQ(p[25], 2);
  // Entry 9 at 50 for 32 bytes, entry 2 at 82 for the fork.
  EXPECT_EQ(be32(p, 26), 9u);
  EXPECT_EQ(be32(p, 30), 50u);
  EXPECT_EQ(be32(p, 34), 32u);
  EXPECT_EQ(be32(p, 38), 2u);
  EXPECT_EQ(be32(p, 42), 82u);
  EXPECT_EQ(be32(p, 46), 40000u);
  // The Finder information begins with type, then creator, then flags big-endian, so 0x4400
  // appears as bytes 0x44 and 0x00.
  EXPECT_EQ(p.substr(50, 10), std::string("AB CMOSS\x44\x00", 10));

  // A creation date to keep goes between them.
  const std::string dated = macosform::Preamble(info, 0, appledouble::kUnixTo2000 + 86400,
                                                appledouble::kUnixTo2000 + 90000);
  // With dates there are three descriptors: 9 at 26, 8 at 38 and 2 at 50, and the size is 26 + 36
  // + 32 + 16 = 110. The times are stored relative to kUnixTo2000, so kUnixTo2000 + 86400 reads
  // back as 86400. They sit right after the Finder information, at 26 + 36 + 32 = 94 and at 98.
  // With a fork length of 0, the fork's offset equals the preamble's size.
  ASSERT_EQ(dated.size(), 26u + 3 * 12 + 32 + 16);
  EXPECT_EQ(be32(dated, 26), 9u);
  EXPECT_EQ(be32(dated, 38), 8u);
  EXPECT_EQ(be32(dated, 50), 2u);
  EXPECT_EQ(be32(dated, 54), dated.size());
  EXPECT_EQ(be32(dated, 26 + 36 + 32), 86400u);
  EXPECT_EQ(be32(dated, 26 + 36 + 36), 90000u);
}

// A pair is needed when a resource fork, Finder flags, or codes other than those the name implies
// would otherwise be lost. A name without an extension implies no codes, so TEXT/ttxt on "notes"
// needs a pair, while a file with none of these needs none.
TEST(MacOSFormLayout, WhichFilesNeedAnAppleDoubleEntry) {
  FinderInfo textCodes;
  textCodes.SetType("TEXT");
  textCodes.SetCreator("ttxt");
  FinderInfo flagged = textCodes;
  flagged.SetFlags(FinderInfo::kIsInvisible);
  FinderInfo other;
  other.SetType("APPL");
  const struct {
    const char* what;
    int64_t rsrc;
    FinderInfo info;
    std::string name;
    bool needed;
  } cases[] = {
      {"codes its name implies", 0, textCodes, "notes.txt", false},
      {"nothing at all", 0, FinderInfo(), "data", false},
      {"a resource fork", 1, textCodes, "notes.txt", true},
      {"Finder flags", 0, flagged, "notes.txt", true},
      {"codes the name does not imply", 0, other, "notes.txt", true},
      {"codes a name without them", 0, textCodes, "notes", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(macosform::NeedsAppleDouble(c.rsrc, c.info, c.name), c.needed) << c.what;
  }
}

// --- Adding -------------------------------------------------------------------

class MacOSFormAdd : public forktest::StoreTest {
 protected:
  // Creates a file through MakeFile and writes rsrc as its resource fork through the store. It
  // sets Finder information only when a type or flags are given, so a creator alone is not
  // applied. Once a type is given the flags are set even when they are 0.
  FolderItem file(const std::string& name, const std::string& data, const std::string& rsrc,
                  const std::string& type = "", const std::string& creator = "",
                  uint16_t flags = 0) {
    FolderItem f = MakeFile(name, data);
    if (!rsrc.empty()) {
      int16_t ref = 0;
      EXPECT_EQ(store->OpenRF(f.Path(), fsWrPerm, ref), ForkErr::noErr);
      int32_t count = static_cast<int32_t>(rsrc.size());
      EXPECT_EQ(store->FSWrite(ref, count, rsrc.data()), ForkErr::noErr);
      EXPECT_EQ(store->FSClose(ref), ForkErr::noErr);
    }
    if (!type.empty() || flags != 0) {
      FinderInfo info = f.GetFinderInfo();
      if (!type.empty()) info.SetType(type);
      if (!creator.empty()) info.SetCreator(creator);
      info.SetFlags(flags);
      EXPECT_TRUE(f.SetFinderInfo(info));
    }
    return f;
  }
  // The archive sits in its own temporary folder, so it is never among dir's contents.
  fs::path zip() const { return out / "a.zip"; }
  testsupport::TempDir out;
};

// dir holds five files and an empty folder. AddItemToRoot(dir) contributes only the root folder's
// entry, and AddFolderContents adds the files under D. Each file except plain.txt, which has no
// fork, no flags and only its name's codes, is followed by its pair. That gives indexes 1 root,
// 2–3 the café name, 4–5 Hidden.txt, 6–7 One, 8–9 Tool and 10 plain.txt, and the Empty folder has
// no entry.
TEST_P(MacOSFormAdd, DataForkUnderItsNameAndTheRestInMacOSXPairs) {
  const std::string rsrc = writetest::NoiseBytes(40000);
  file("Tool", "tool data", rsrc, "AB C", "MOSS", 0x0400);
  file("One", "", "r");
  file("Hidden.txt", "hidden", "", "", "", FinderInfo::kIsInvisible);
  file("plain.txt", "plain", "");
  fs::create_directories(dir / "Empty");
  const std::string cafe = "Caf\xC3\xA9\xE2\x84\xA2 Doc";
  file(cafe, "hello\n", "fork", "TEXT", "R*ch");

  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), true));
  a.SetForkForm(ZipArchive::ForkForm::MacOSX);
  ASSERT_GT(a.AddItemToRoot(FolderItem(dir.path()), ZipArchive::MacBinarySmart()), 0);
  ASSERT_TRUE(a.AddFolderContents(FolderItem(dir.path()), "D", ZipArchive::MacBinarySmart(), false))
      << a.ErrorMessage();
  ASSERT_TRUE(a.Close()) << a.ErrorMessage();

  ZipArchive r;
  ASSERT_TRUE(r.Open(FolderItem(zip()), false));
  const std::string root = FolderItem(dir.path()).Name() + "/";
  EXPECT_EQ(namesIn(r), (std::vector<std::string>{
                            root, "D/" + cafe, "__MACOSX/D/._" + cafe, "D/Hidden.txt",
                            "__MACOSX/D/._Hidden.txt", "D/One", "__MACOSX/D/._One", "D/Tool",
                            "__MACOSX/D/._Tool", "D/plain.txt"}));
  for (int32_t i = 1; i <= r.EntryCount(); ++i) {
    const ZipEntryPtr e = r.Entry(i);
    const std::string path = e->RawPath();
    // Pairs carry no central-directory extra field. Data-fork entries are not MacBinary and carry
    // only the short Macintosh block, with no name.
    if (path.rfind("__MACOSX/", 0) == 0) {
      EXPECT_EQ(e->ExtraFieldInCentralDir()->AsData(), "") << path;
      continue;
    }
    if (e->IsDirectory()) continue;
    // A plain entry of the data fork, with the short Macintosh block.
    MemoryBlockPtr header;
    EXPECT_FALSE(e->GetMacBinaryHeader(header)) << path;
    std::string type, creator, name;
    EXPECT_TRUE(e->ExtraFieldInCentralDir()->GetTypeCreatorName(type, creator, name)) << path;
    EXPECT_EQ(name, "") << path;
  }
  EXPECT_EQ(contentOf(r.Entry(8)), "tool data");

  // Tool's pair is the 82-byte preamble followed by its 40000-byte fork, with flags 0x0400 stored
  // as bytes 0x04 and 0x00.
  const std::string tool = contentOf(r.Entry(9));
  ASSERT_EQ(tool.size(), 82u + rsrc.size());
  EXPECT_EQ(tool.substr(8, 16), "Mac OS X        ");
  EXPECT_EQ(be32(tool, 30), 50u);
  EXPECT_EQ(be32(tool, 42), 82u);
  EXPECT_EQ(tool.substr(50, 10), std::string("AB CMOSS\x04\x00", 10));
  EXPECT_EQ(tool.substr(82), rsrc);

  // One has an empty data fork and a one-byte fork, giving 82 + 1 = 83 bytes. Hidden.txt has no
  // fork, so its fork length is 0. It still gets TEXT/ttxt from its name, and its invisible flag
  // is kept.
  const std::string one = contentOf(r.Entry(7));
  EXPECT_EQ(one.size(), 83u);
  EXPECT_EQ(one.substr(82), "r");
  const std::string hidden = contentOf(r.Entry(5));
  ASSERT_EQ(hidden.size(), 82u);
  EXPECT_EQ(be32(hidden, 46), 0u);
  EXPECT_EQ(hidden.substr(50, 10), std::string("TEXTttxt\x40\x00", 10));
  EXPECT_EQ(contentOf(r.Entry(3)).substr(82), "fork");
}

// CalcItemSize counts the data fork and, for a file that needs a pair, the 82-byte preamble plus
// the fork, so 10 + 82 + 300 = 392 here. plain needs no pair and counts 5. MacBinaryNever counts
// only Tool's 10-byte data fork. The archive is never opened for this.
TEST_P(MacOSFormAdd, SizesCountBothEntries) {
  file("Tool", std::string(10, 'd'), std::string(300, 'r'), "APPL", "Zzzz");
  file("plain", "plain", "");
  ZipArchive a;
  a.SetForkForm(ZipArchive::ForkForm::MacOSX);
  EXPECT_EQ(a.CalcItemSize(FolderItem(dir / "Tool"), ZipArchive::MacBinarySmart()), 10 + 82 + 300);
  EXPECT_EQ(a.CalcItemSize(FolderItem(dir / "plain"), ZipArchive::MacBinarySmart()), 5);
  EXPECT_EQ(a.CalcItemSize(FolderItem(dir / "Tool"), ZipArchive::MacBinaryNever()), 10);
}

// MacBinaryNever drops the forks, so only the data fork's entry is added and no pair follows it.
TEST_P(MacOSFormAdd, NeverDropsTheForksAsInMacBinaryForm) {
  file("Tool", "data", "rsrc", "APPL", "Zzzz");
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), true));
  a.SetForkForm(ZipArchive::ForkForm::MacOSX);
  ASSERT_GT(a.AddItemToRoot(FolderItem(dir / "Tool"), ZipArchive::MacBinaryNever()), 0);
  EXPECT_EQ(namesIn(a), std::vector<std::string>{"Tool"});
}

// MacBinaryAlways still adds the data fork as plain bytes, "data", with the forks in a pair. A
// folder with no Finder information set gets no pair and a zero-size entry.
TEST_P(MacOSFormAdd, AlwaysPutsNothingInMacBinaryForm) {
  file("Tool", "data", "rsrc", "APPL", "Zzzz");
  fs::create_directories(dir / "Folder");
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), true));
  a.SetForkForm(ZipArchive::ForkForm::MacOSX);
  ASSERT_GT(a.AddItemToRoot(FolderItem(dir / "Tool"), ZipArchive::MacBinaryAlways()), 0);
  ASSERT_GT(a.AddItemToRoot(FolderItem(dir / "Folder"), ZipArchive::MacBinaryAlways()), 0);
  EXPECT_EQ(namesIn(a), (std::vector<std::string>{"Tool", "__MACOSX/._Tool", "Folder/"}));
  EXPECT_EQ(contentOf(a.Entry(1)), "data");
  EXPECT_EQ(a.Entry(3)->Size(), 0);
}

// AddItemToRoot returns the index of the file's entry. Adding the same name again returns the same
// index 1 and replaces both entries in place, so two entries remain, holding the new data and the
// new fork.
TEST_P(MacOSFormAdd, AddingAgainReplacesBothEntries) {
  file("Tool", "old", "old fork", "APPL", "Zzzz");
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), true));
  a.SetForkForm(ZipArchive::ForkForm::MacOSX);
  ASSERT_EQ(a.AddItemToRoot(FolderItem(dir / "Tool"), ZipArchive::MacBinarySmart()), 1);
  file("Tool", "new", "new fork", "APPL", "Zzzz");
  ASSERT_EQ(a.AddItemToRoot(FolderItem(dir / "Tool"), ZipArchive::MacBinarySmart()), 1);
  EXPECT_EQ(namesIn(a), (std::vector<std::string>{"Tool", "__MACOSX/._Tool"}));
  EXPECT_EQ(contentOf(a.Entry(1)), "new");
  EXPECT_EQ(contentOf(a.Entry(2)).substr(82), "new fork");
}

INSTANTIATE_TEST_SUITE_P(Stores, MacOSFormAdd, ::testing::ValuesIn(forktest::StoreNames()),
                         [](const auto& p) { return p.param; });

// A resource fork that can't be read leaves neither entry: the data fork
// alone would be the file without its fork.
TEST(MacOSFormAddFailure, FailedAppleDoubleEntryTakesBackItsFile) {
  // The memory store is installed for the whole test, so the resource fork written through it is
  // the one the engine later tries to read.
  auto memory = std::make_shared<MemoryForkStore>();
  ForkStore::Install(memory);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "first", "first");
  testsupport::WriteFile(dir / "Tool", "new data");
  FolderItem tool(dir / "Tool");
  int16_t ref = 0;
  ASSERT_EQ(memory->OpenRF(tool.Path(), fsWrPerm, ref), ForkErr::noErr);
  int32_t count = 4;
  ASSERT_EQ(memory->FSWrite(ref, count, "rsrc"), ForkErr::noErr);
  ASSERT_EQ(memory->FSClose(ref), ForkErr::noErr);

  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(dir / "a.zip"), true));
  // The first two adds happen before the macOS form is set and before the fault is injected, so
  // both succeed. The older file takes index 2 under the raw path "Tool" that the new file will
  // also have.
  ASSERT_EQ(a.AddItemToRoot(FolderItem(dir / "first"), ZipArchive::MacBinarySmart()), 1);
  // An older "Tool" that the new one would have replaced comes back.
  testsupport::WriteFile(dir / "old", "old tool");
  ASSERT_EQ(a.AddItemWithRawPath(FolderItem(dir / "old"), "Tool", ZipArchive::MacBinarySmart()), 2);
  a.SetForkForm(ZipArchive::ForkForm::MacOSX);
  // From here, opening for reading fails with ioErr, so adding the real Tool fails. The result is
  // negative and the error names the source stream. Neither the new file nor a pair is left, and
  // the older Tool stays at index 2.
  memory->InjectFault(MemoryForkStore::Op::OpenForReading, ForkErr::ioErr);
  EXPECT_LT(a.AddItemToRoot(tool, ZipArchive::MacBinarySmart()), 0);
  EXPECT_EQ(a.ErrorMessage(), "Opening the source data stream failed");
  EXPECT_EQ(namesIn(a), (std::vector<std::string>{"first", "Tool"}));
  EXPECT_EQ(contentOf(a.Entry(2)), "old tool");
  // Closing and reopening shows the written archive holds the same two entries and that the older
  // Tool still passes Verify.
  ASSERT_TRUE(a.Close());
  ZipArchive r;
  ASSERT_TRUE(r.Open(FolderItem(dir / "a.zip"), false));
  EXPECT_EQ(namesIn(r), (std::vector<std::string>{"first", "Tool"}));
  EXPECT_TRUE(r.Entry(2)->Verify()) << r.Entry(2)->ErrorMessage();
  ForkStore::Install(nullptr);
}

}  // namespace

namespace {

// A file added again without an AppleDouble entry takes the old one out:
// it described the file as it was.
TEST_P(MacOSFormAdd, AddingAgainWithoutForksDropsTheOldPair) {
  file("Tool", "old", "old fork", "APPL", "Zzzz");
  file("keep", "keep", "");
  const struct {
    const char* what;
    ZipArchive::ForkForm form;
    bool forkGone;
  } cases[] = {
      {"in MacBinary form", ZipArchive::ForkForm::MacBinary, false},
      {"in the macOS form without a fork", ZipArchive::ForkForm::MacOSX, true},
  };
  // For each case the archive is rebuilt with "keep" at index 1 and Tool plus its pair after it,
  // then reopened and Tool added again at index 2. In MacBinary form, Tool becomes one entry with
  // its fork inside. In macOS form, Tool is recreated with no fork or codes, so it needs no pair.
  // Either way the old pair is dropped and only keep and Tool remain.
  for (const auto& c : cases) {
    fs::remove(zip());
    file("Tool", "old", "old fork", "APPL", "Zzzz");
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    a.SetForkForm(ZipArchive::ForkForm::MacOSX);
    ASSERT_EQ(a.AddItemToRoot(FolderItem(dir / "keep"), ZipArchive::MacBinarySmart()), 1);
    ASSERT_EQ(a.AddItemToRoot(FolderItem(dir / "Tool"), ZipArchive::MacBinarySmart()), 2);
    ASSERT_TRUE(a.Close());
    if (c.forkGone) {
      ASSERT_TRUE(FolderItem(dir / "Tool").Delete());
      file("Tool", "new", "", "", "");
    }
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    // The form set here governs only the re-add; the archive was first written in macOS form.
    a.SetForkForm(c.form);
    EXPECT_EQ(a.AddItemToRoot(FolderItem(dir / "Tool"), ZipArchive::MacBinarySmart()), 2) << c.what;
    EXPECT_EQ(namesIn(a), (std::vector<std::string>{"keep", "Tool"})) << c.what;
    ASSERT_TRUE(a.Close());
  }
}

}  // namespace
