// Archives as macOS makes them: extract, list and test treat a file and its
// AppleDouble companion as one file; names outside code page 437 in
// type/creator blocks; the host table of info.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/CliTestSupport.h"
#include "cli/JsonReader.h"
#include "engine/AppleDoubleBytes.h"
#include "engine/ExtractSupport.h"
#include "platform/ForkStore.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Every entry gets the same DOS time and date, so the modification dates checked after extraction
// come from clitest::kTime and kDate.
ziptest::Entry stored(const std::string& name, const std::string& data = "") {
  return {.name = name, .data = data, .time = clitest::kTime, .date = clitest::kDate};
}

// A 40000-byte resource fork, large enough to show in the listing's size column and in the
// companion's stored length.
const std::string kToolFork = extracttest::Noise(40000, 5);

// As Archive Utility writes a folder with two forked files (one companion
// with the extended-attributes area), plus a companion beside its file, as
// other tools leave them.
ziptest::Archive macOSArchive() {
  ziptest::Archive a;
  a.entries = {
      stored("Docs/"),
      stored("Docs/Read Me", "read me\n"),
      stored("Docs/Tool", "tool data"),
      stored("__MACOSX/"),
      stored("__MACOSX/Docs/"),
      stored("__MACOSX/Docs/._Read Me",
             adtest::Bytes({.type = "ttro", .creator = "ttxt", .flags = 0x0400, .rsrc = "styl"})),
      stored("__MACOSX/Docs/._Tool",
             adtest::Bytes({.type = "APPL", .creator = "TOOL", .rsrc = kToolFork,
                            .attributes = false})),
      stored("Beside"),
      stored("._Beside", adtest::Bytes({.type = "PDF ", .creator = "CARO", .rsrc = ""})),
  };
  return a;
}

class MacBridge : public ::testing::Test {
 protected:
  // Install(nullptr) runs before and after every test, so a store that one test selects does not
  // carry into the next.
  void SetUp() override { ForkStore::Install(nullptr); }
  void TearDown() override { ForkStore::Install(nullptr); }
  std::string zip(const ziptest::Archive& a, const std::string& name = "mac.zip") {
    testsupport::WriteFile(dir_ / name, a.Build().bytes);
    return (dir_ / name).string();
  }
  fs::path out() const { return dir_ / "out"; }
  // The names in `folder` as the file system has them, store files too.
  static std::vector<std::string> rawNames(const fs::path& folder) {
    std::vector<std::string> names;
    // directory_iterator gives no order, so the names are sorted afterwards. With ASCII ordering,
    // "._Beside" and ".finf" come before "Beside".
    for (const auto& item : fs::directory_iterator(folder)) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  testsupport::TempDir dir_;
};

// --- Extraction in both stores ----------------------------------------------------

class MacBridgeStores : public MacBridge, public ::testing::WithParamInterface<std::string> {};

TEST_P(MacBridgeStores, ExtractMergesCompanionsIntoTheirFiles) {
  clitest::Outcome r =
      clitest::Run({"--forks=" + GetParam(), "extract", zip(macOSArchive()), "-d", out().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // No __MACOSX folder; the only `._` files are the AppleDouble store's own.
  if (GetParam() == "appledouble") {
    // With the AppleDouble store, each merged file gets its own "._" file beside it. "Beside" gets
    // one too, even though its fork is empty.
    EXPECT_EQ(rawNames(out()), (std::vector<std::string>{"._Beside", "Beside", "Docs"}));
    EXPECT_EQ(rawNames(out() / "Docs"),
              (std::vector<std::string>{"._Read Me", "._Tool", "Read Me", "Tool"}));
  } else {
    // With the extfs store, only Docs holds files with non-empty resource forks, so only Docs is
    // expected to gain a .rsrc folder. Both folders gain .finf.
    EXPECT_EQ(rawNames(out()), (std::vector<std::string>{".finf", "Beside", "Docs"}));
    EXPECT_EQ(rawNames(out() / "Docs"),
              (std::vector<std::string>{".finf", ".rsrc", "Read Me", "Tool"}));
  }

  const FolderItem readMe(out() / "Docs/Read Me");
  EXPECT_EQ(testsupport::ReadFile(readMe.Path()), "read me\n");
  EXPECT_EQ(readMe.MacType(), "ttro");
  EXPECT_EQ(readMe.MacCreator(), "ttxt");
  EXPECT_EQ(readMe.FinderFlags(), 0x0400);
  // The companion's "styl" resource bytes become the extracted file's fork, and its type, creator
  // and flags become the Finder information.
  EXPECT_EQ(extracttest::ResourceFork(readMe.Path()), "styl");
  EXPECT_TRUE(readMe.ModificationDate() == Date::FromComponents(2024, 1, 2, 13, 45, 10));

  const FolderItem tool(out() / "Docs/Tool");
  EXPECT_EQ(testsupport::ReadFile(tool.Path()), "tool data");
  EXPECT_EQ(tool.MacType(), "APPL");
  EXPECT_EQ(extracttest::ResourceFork(tool.Path()), kToolFork);

  const FolderItem beside(out() / "Beside");
  EXPECT_EQ(beside.MacType(), "PDF ");
  // Beside's companion carries an empty rsrc, so the merged file must still exist with a fork
  // length of zero.
  EXPECT_EQ(beside.ResourceForkLength(), 0);
}

// A companion with no matching file creates an empty data file. That file still takes the
// companion's Finder information, its fork and the entry's date.
TEST_P(MacBridgeStores, LoneCompanionMakesAnEmptyFileWithItsForks) {
  ziptest::Archive a;
  a.entries = {stored("__MACOSX/Icons/._Icon File",
                      adtest::Bytes({.type = "icns", .creator = "ICNS", .rsrc = "icon data"}))};
  clitest::Outcome r =
      clitest::Run({"--forks=" + GetParam(), "extract", zip(a), "-d", out().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const FolderItem file(out() / "Icons/Icon File");
  ASSERT_TRUE(file.Exists());
  EXPECT_EQ(file.Length(), 0);
  EXPECT_EQ(file.MacType(), "icns");
  EXPECT_EQ(extracttest::ResourceFork(file.Path()), "icon data");
  EXPECT_TRUE(file.ModificationDate() == Date::FromComponents(2024, 1, 2, 13, 45, 10));
  EXPECT_FALSE(fs::exists(out() / "__MACOSX"));
}

INSTANTIATE_TEST_SUITE_P(Stores, MacBridgeStores, ::testing::Values("appledouble", "extfs"),
                         [](const auto& p) { return p.param; });

// Naming only Docs/Tool still pulls in its __MACOSX companion, because the fork arrives. Read Me
// is not selected, so it stays out.
TEST_F(MacBridge, SelectedFileBringsItsCompanion) {
  clitest::Outcome r =
      clitest::Run({"extract", zip(macOSArchive()), "Docs/Tool", "-d", out().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(extracttest::ResourceFork(out() / "Docs/Tool"), kToolFork);
  EXPECT_FALSE(fs::exists(out() / "Docs/Read Me"));
}

// With --keep-macosx the companions are written byte for byte as ordinary files under __MACOSX and
// beside Beside. Tool therefore gets no fork.
TEST_F(MacBridge, KeepMacOSXExtractsCompanionsAsFiles) {
  ForkStore::Select("extfs");
  clitest::Outcome r = clitest::Run({"--forks=extfs", "extract", zip(macOSArchive()), "-d",
                                     out().string(), "--keep-macosx"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::ReadFile(out() / "__MACOSX/Docs/._Read Me"),
            adtest::Bytes({.type = "ttro", .creator = "ttxt", .flags = 0x0400, .rsrc = "styl"}));
  EXPECT_TRUE(fs::exists(out() / "._Beside"));
  EXPECT_EQ(FolderItem(out() / "Docs/Tool").ResourceForkLength(), 0);
}

// A companion that fails to parse makes the run exit with status 1. The error names the companion,
// yet its own file and the rest are still extracted.
TEST_F(MacBridge, DamagedCompanionIsNamedAndItsFileStillExtracts) {
  ziptest::Archive a;
  a.entries = {stored("Report", "report data"), stored("__MACOSX/._Report", "not AppleDouble"),
               stored("Other", "other")};
  clitest::Outcome r = clitest::Run({"extract", zip(a), "-d", out().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Extraction of \"__MACOSX/._Report\" failed: AppleDouble data is damaged: shorter "
            "than an AppleDouble header\n");
  EXPECT_EQ(testsupport::ReadFile(out() / "Report"), "report data");
  EXPECT_EQ(testsupport::ReadFile(out() / "Other"), "other");
  EXPECT_FALSE(fs::exists(out() / "__MACOSX"));
}

// An archive from another tool's public test set (see the corpus's
// SOURCES.tsv): a companion beside its file, one for a folder.
TEST_F(MacBridge, OtherToolsCompanionsMerge) {
  const fs::path zipPath =
      fs::path(PELLARC_FIXTURES) / "corpus" / "libarchive_write_disk_appledouble_zip.zip";
  // The fixture holds one companion beside a file and another for a folder. Both must merge,
  // leaving a directory and no "._" entry for it.
  clitest::Outcome r = clitest::Run({"extract", zipPath.string(), "-d", out().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path file = out() / "apple_double_dir/test_file";
  EXPECT_EQ(extracttest::ResourceFork(file), "resource fork\n");
  EXPECT_TRUE(fs::is_directory(out() / "apple_double_dir/apple_double_dir_test"));
  EXPECT_FALSE(fs::exists(out() / "apple_double_dir/._apple_double_dir_test"));
}

// --- Listing ------------------------------------------------------------------------

TEST_F(MacBridge, ListShowsEachPairOnce) {
  ziptest::Archive a = macOSArchive();
  const std::string macBinary = extracttest::MacBinaryStream("data", "resource");
  // The extra block with ID 0x2605 carries the name, type and creator that the table shows for Mac
  // File. The data itself is a MacBinary stream.
  a.entries.push_back({.name = "Mac File",
                       .data = macBinary,
                       .time = clitest::kTime,
                       .date = clitest::kDate,
                       .extra = ziptest::Block(0x2605, "ZPIT\x08Mac FileTEXTttxt")});
  const std::string path = zip(a);

  clitest::Outcome table = clitest::Run({"list", path});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.find("__MACOSX"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("._"), std::string::npos) << table.out;
  // Each table row shows type/creator, the fork size and the path. Read Me's "styl" fork is 4
  // bytes, Tool's is 40000 and Mac File's "resource" is 8.
  EXPECT_NE(table.out.find("ttro/ttxt         4  Docs/Read Me\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("APPL/TOOL     40000  Docs/Tool\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("TEXT/ttxt         8  Mac File\n"), std::string::npos) << table.out;
  // There are five entries: Docs/, Read Me, Tool, Beside and Mac File. The two __MACOSX folders
  // and the three companions are not counted.
  EXPECT_NE(table.out.find("5 entries"), std::string::npos) << table.out;

  clitest::Outcome json = clitest::Run({"list", "--json", path});
  ASSERT_EQ(json.status, 0) << json.err;
  std::optional<jsontest::Value> parsed = jsontest::Parse(json.out);
  ASSERT_TRUE(parsed) << json.out;
  const struct {
    std::string path;
    // An empty format means mac_format must be null, a negative rsrc means rsrc_size must be null,
    // and an empty type skips the type check.
    std::string format;  // "" null
    double rsrc;         // -1 null
    std::string type;
  } cases[] = {
      {"Docs/", "", -1, ""},
      {"Docs/Read Me", "appledouble", 4, "ttro"},
      {"Docs/Tool", "appledouble", 40000, "APPL"},
      {"Beside", "appledouble", 0, "PDF "},
      {"Mac File", "macbinary", 8, "TEXT"},
  };
  ASSERT_EQ(parsed->items.size(), std::size(cases)) << json.out;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const jsontest::Value& e = parsed->items[i];
    SCOPED_TRACE(c.path);
    EXPECT_EQ(e["path"].text, c.path);
    if (c.format.empty()) {
      EXPECT_EQ(e["mac_format"].kind, jsontest::Value::Null);
    } else {
      EXPECT_EQ(e["mac_format"].text, c.format);
    }
    if (c.rsrc < 0) {
      EXPECT_EQ(e["rsrc_size"].kind, jsontest::Value::Null);
    } else {
      EXPECT_EQ(e["rsrc_size"].number, c.rsrc);
    }
    if (!c.type.empty()) {
      EXPECT_EQ(e["type"].text, c.type);
    }
  }
  // The file takes its companion's bytes in the archive too.
  EXPECT_EQ(parsed->items[2]["size"].number, 9);
  EXPECT_EQ(parsed->items[2]["compressed_size"].number,
            9 + adtest::Bytes({.type = "APPL", .creator = "TOOL", .rsrc = kToolFork,
                               .attributes = false})
                    .size());

  clitest::Outcome raw = clitest::Run({"list", "--json", "--keep-macosx", path});
  std::optional<jsontest::Value> entries = jsontest::Parse(raw.out);
  ASSERT_TRUE(entries);
  // --keep-macosx lists the raw entries: the nine from macOSArchive plus Mac File, ten in all.
  EXPECT_EQ(entries->items.size(), a.entries.size());
}

// --- Testing ------------------------------------------------------------------------

TEST_F(MacBridge, TestNamesDamagedMacStructure) {
  ziptest::Archive a = macOSArchive();
  extracttest::MacBinaryFields claims;
  // The header claims 5000 data bytes, but only 200 follow it, so the test command must report the
  // fork sizes as too large for the entry.
  claims.dataLength = 5000;
  a.entries.push_back(
      stored("Cut Short",
             extracttest::MacBinaryHeader(claims)->ToString() + std::string(200, 'x')));
  std::string badCRC = extracttest::MacBinaryStream("data", "rsrc");
  // Flipping one bit of byte 124 leaves the stream the same length. The header then fails its CRC
  // check, as the expected message shows.
  badCRC[124] ^= 1;
  a.entries.push_back(stored("Bad Header", badCRC));
  a.entries.push_back(stored("Broken"));
  // Forty bytes of 'z' are long enough for a header but do not start with the AppleDouble magic
  // number, so the reason differs from the "shorter than" case.
  a.entries.push_back(stored("__MACOSX/._Broken", std::string(40, 'z')));

  clitest::Outcome r = clitest::Run({"test", zip(a)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Test of \"Cut Short\" failed: MacBinary header claims more fork bytes than the "
            "entry holds\n"
            "Test of \"Bad Header\" failed: MacBinary III header's CRC is wrong\n"
            "Test of \"__MACOSX/._Broken\" failed: AppleDouble data is damaged: not an "
            "AppleDouble file (wrong magic number)\n");
  EXPECT_EQ(r.out, "10 entries tested, 3 failed\n");

  // The undamaged archive is run as a control, so the three failures can only come from the added
  // entries.
  clitest::Outcome sound = clitest::Run({"test", zip(macOSArchive(), "sound.zip")});
  EXPECT_EQ(sound.status, 0) << sound.err;
}

// --- Names in type/creator blocks ------------------------------------------------------

class MojibakeReproduction : public MacBridge,
                             public ::testing::WithParamInterface<std::string> {};

TEST_P(MojibakeReproduction, NameOutsideCodePage437SurvivesAddAndExtract) {
  const std::string name = "Caf\xC3\xA9\xE2\x84\xA2 Doc";
  testsupport::WriteFile(dir_ / name, "hello\n");
  const std::string archive = (dir_ / "A.zip").string();
  const std::string forks = "--forks=" + GetParam();
  ASSERT_EQ(clitest::Run({forks, "create", archive}).status, 0);
  // --macbinary=always makes the file a MacBinary entry even without a fork, so its name travels
  // in the Mac structure as well as in the ZIP name.
  ASSERT_EQ(clitest::Run({forks, "add", archive, (dir_ / name).string(), "--macbinary=always"})
                .status,
            0);
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"--no-macbinary"}, std::vector<std::string>{}}) {
    fs::remove_all(out());
    std::vector<std::string> args = {forks, "extract", archive, "-d", out().string()};
    args.insert(args.end(), mode.begin(), mode.end());
    clitest::Outcome r = clitest::Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out() / name));
    if (mode.empty()) {
      EXPECT_EQ(testsupport::ReadFile(out() / name), "hello\n");
    }
  }
  clitest::Outcome info = clitest::Run({"info", archive, name});
  EXPECT_NE(info.out.find("Macintosh name:       " + name + "\n"), std::string::npos) << info.out;
}

INSTANTIATE_TEST_SUITE_P(Stores, MojibakeReproduction, ::testing::Values("appledouble", "extfs"),
                         [](const auto& p) { return p.param; });

TEST_F(MacBridge, InfoNamesHostsAsInfoZIPDoes) {
  const struct {
    int host;
    std::string shown;
  } cases[] = {{0, "0 (MS-DOS)"}, {3, "3 (Unix)"},     {10, "10 (TOPS-20)"}, {11, "11 (NTFS)"},
               {14, "14 (VFAT)"}, {15, "15 (MVS)"},    {19, "19 (OS X)"},    {30, "30 (AtheOS)"},
               {31, "31"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ziptest::Archive a;
    a.entries.push_back(
        {.name = "f", .data = "x", .versionMadeBy = static_cast<uint16_t>(c.host << 8 | 20)});
    clitest::Outcome r = clitest::Run({"info", zip(a), "f"});
    EXPECT_NE(r.out.find("Made by:              " + c.shown + ", version 2.0\n"), std::string::npos)
        << r.out;
  }
}

}  // namespace
