// add --format and convert: what other tools (unar's lsar) make of archives
// in the macOS form, round trips through convert back to the files on disk,
// MacBinary archives that stay as they were, and the commands' answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "cli/CliTestSupport.h"
#include "engine/AppleDoubleBytes.h"
#include "engine/ZeroBytes.h"
#include "engine/ZipBytes.h"
#include "cli/JsonReader.h"
#include "platform/FolderItem.h"
#include "platform/ForkStore.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kCafe = "Caf\xC3\xA9\xE2\x84\xA2 Doc";

// Returns deterministic bytes, the same on every run. It steps a linear congruential generator and
// keeps bits 16 to 23 of each state, because the char cast drops the higher bits.
std::string noise(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// What a Macintosh file carries, as a tool reports it or as it lies on disk.
struct MacFile {
  std::string type, creator;
  uint16_t flags = 0;
  std::string rsrc;
  // With defaulted equality, maps of MacFile compare in full, so a difference in the fork bytes
  // fails a comparison as much as a wrong type does.
  bool operator==(const MacFile&) const = default;
};

std::ostream& operator<<(std::ostream& os, const MacFile& f) {
  return os << "{" << f.type << "/" << f.creator << " flags " << f.flags << " rsrc "
            << f.rsrc.size() << " bytes}";
}

// Packs the number that lsar reports for a type or creator into four big-endian chars. For
// example, 0x41424344 becomes "ABCD".
std::string code(double v) {
  const auto n = static_cast<uint32_t>(v);
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

class MacFormCommand : public ::testing::TestWithParam<std::string> {
 protected:
  // The store is selected in this process too, because makeFile and readFork reach forks directly
  // while the commands get the same store through run's --forks.
  void SetUp() override { ASSERT_TRUE(ForkStore::Select(GetParam())); }
  void TearDown() override { ForkStore::Install(nullptr); }

  std::string at(const std::string& relative) const { return (dir / relative).string(); }

  void makeFile(const std::string& name, const std::string& data, const MacFile& mac) {
    const fs::path path = dir / "Tree" / name;
    fs::create_directories(path.parent_path());
    testsupport::WriteFile(path, data);
    // A fork is written only when rsrc is non-empty, while Finder information is set on every
    // file, so No Fork keeps its type, creator and flags.
    if (!mac.rsrc.empty()) {
      ForkStorePtr store = ForkStore::Current();
      int16_t ref = 0;
      ASSERT_EQ(store->OpenRF(path, fsWrPerm, ref), ForkErr::noErr);
      int32_t count = static_cast<int32_t>(mac.rsrc.size());
      ASSERT_EQ(store->FSWrite(ref, count, mac.rsrc.data()), ForkErr::noErr);
      ASSERT_EQ(store->FSClose(ref), ForkErr::noErr);
    }
    FinderInfo info;
    info.SetType(mac.type);
    info.SetCreator(mac.creator);
    info.SetFlags(mac.flags);
    ASSERT_TRUE(FolderItem(path).SetFinderInfo(info));
  }

  // The files of the tree, by their paths in the archive.
  std::map<std::string, MacFile> makeTree() {
    const std::map<std::string, MacFile> files = {
        {"Tree/No Fork", {"APPL", "Zzzz", 0x0400, ""}},
        {"Tree/One Byte", {"ab  ", "c d ", 0, "r"}},
        {"Tree/Sub/Big Fork", {"BIG ", "MOSS", 0x2000, noise(40000)}},
        {"Tree/" + kCafe, {"TEXT", "R*ch", 0, "fork"}},
    };
    // substr(5) drops "Tree/" because makeFile adds the Tree folder itself. For example,
    // "Tree/Sub/Big Fork" becomes "Sub/Big Fork".
    for (const auto& [path, mac] : files) makeFile(path.substr(5), "data of " + path, mac);
    // plain.txt has no Finder information or fork, and the tests expect it to pass through as a
    // plain entry.
    testsupport::WriteFile(dir / "Tree" / "plain.txt", "plain");
    return files;
  }

  clitest::Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), "--forks=" + GetParam());
    return clitest::Run(args);
  }

  // What lsar reports of each file with a resource fork: the fork's item
  // carries the Finder information.
  std::map<std::string, MacFile> lsar(const std::string& zip) {
    const fs::path json = dir / "lsar.json";
    // lsar's JSON goes to a file and its error output is discarded. Only the exit status is
    // checked here, and the parse step below reports output that is not JSON.
    EXPECT_EQ(testsupport::RunCommand("lsar -j '" + zip + "' > '" + json.string() + "' 2>/dev/null"), 0);
    const std::optional<jsontest::Value> v = jsontest::Reader(testsupport::ReadFile(json)).Parse();
    std::map<std::string, MacFile> files;
    if (!v) {
      ADD_FAILURE() << "lsar's output is no JSON";
      return files;
    }
    for (const jsontest::Value& e : v->operator[]("lsarContents").items) {
      // Only resource-fork items are kept, because lsar attaches the Finder information to them.
      // The fork's bytes are not reported, so a string of '?' stands for its size.
      if (e["XADIsResourceFork"].number != 1) continue;
      MacFile f{code(e["XADFileType"].number), code(e["XADFileCreator"].number),
                static_cast<uint16_t>(e["XADFinderFlags"].number),
                std::string(static_cast<size_t>(e["XADFileSize"].number), '?')};
      files[e["XADFileName"].text] = f;
    }
    return files;
  }

  // The files as extracted, with their forks and Finder information.
  std::map<std::string, MacFile> onDisk(const fs::path& root, const std::map<std::string, MacFile>& like) {
    std::map<std::string, MacFile> files;
    for (const auto& entry : like) {
      const fs::path path = root / entry.first;
      const FolderItem f(path);
      const FinderInfo info = f.GetFinderInfo();
      files[entry.first] = {info.Type(), info.Creator(), info.Flags(),
                            readFork(path)};
    }
    return files;
  }

  static std::string readFork(const fs::path& path) {
    ForkStorePtr store = ForkStore::Current();
    int16_t ref = 0;
    if (store->OpenRF(path, fsRdPerm, ref) != ForkErr::noErr) return "<none>";
    int32_t length = 0;
    store->GetEOF(ref, length);
    std::string bytes(static_cast<size_t>(length), '\0');
    int32_t count = length;
    store->FSRead(ref, count, bytes.data());
    store->FSClose(ref);
    // The string is cut to the byte count that FSRead reports, so a short read shows up as a
    // shorter fork.
    bytes.resize(static_cast<size_t>(count));
    return bytes;
  }

  static std::map<std::string, MacFile> sizesOnly(std::map<std::string, MacFile> files) {
    // Replaces each fork with '?' repeated to the same length, matching what lsar() builds, so the
    // two maps can compare sizes only.
    for (auto& f : files) f.second.rsrc = std::string(f.second.rsrc.size(), '?');
    return files;
  }

  testsupport::TempDir dir;
};

TEST_P(MacFormCommand, MacOSFormIsWhatUnarReadsAndConvertsBackToTheFiles) {
  const std::map<std::string, MacFile> files = makeTree();
  clitest::Outcome r = run({"add", at("osx.zip"), at("Tree"), "--format=macosx"});
  ASSERT_EQ(r.status, 0) << r.err;

  const bool haveLsar = testsupport::HaveProgram("lsar");
  if (haveLsar) {
    EXPECT_EQ(lsar(at("osx.zip")), sizesOnly(files));
  }

  r = run({"convert", at("osx.zip"), at("mb.zip"), "--to=macbinary"});
  ASSERT_EQ(r.status, 0) << r.err;
  // This output counts the four files with Finder information as converted and the remaining
  // entries as copied.
  EXPECT_EQ(r.out, "4 files converted, 2 entries copied; written to " + at("mb.zip") + "\n");
  r = run({"extract", at("mb.zip"), "-d", at("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(onDisk(dir / "out", files), files);

  r = run({"convert", at("mb.zip"), at("back.zip"), "--to=macosx", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Converting MacBinary back to the macOS form must reproduce the first archive byte for byte.
  EXPECT_TRUE(testsupport::ReadFile(dir / "back.zip") == testsupport::ReadFile(dir / "osx.zip"));
  // The skip comes last, so the convert and extract round trip is still checked on machines
  // without lsar.
  if (!haveLsar) GTEST_SKIP() << "lsar (unar) is not installed";
}

// Every way into the macOS form and out of it, read back by Pellarc itself:
// extraction merges the AppleDouble entries into the files, listings show
// each pair as one file, and `test` finds nothing wrong.
TEST_P(MacFormCommand, EveryRouteThroughTheMacOSFormRestoresTheFiles) {
  const std::map<std::string, MacFile> files = makeTree();
  const struct Route {
    const char* what;
    std::vector<std::vector<std::string>> steps;
    std::string archive;  // the one extracted
    std::string form;     // its mac_format for a file with a resource fork
    // Added in MacBinary form first: a file without a resource fork is no
    // MacBinary entry there, and only its type and creator go with it.
    bool flagsOnlyWithFork;
  } routes[] = {
      {"added in the macOS form",
       {{"add", at("osx.zip"), at("Tree"), "--format=macosx"}},
       "osx.zip", "appledouble", false},
      {"MacBinary converted to the macOS form",
       {{"add", at("mb.zip"), at("Tree")}, {"convert", at("mb.zip"), at("mb-osx.zip"), "--to=macosx"}},
       "mb-osx.zip", "appledouble", true},
      {"macOS form converted to MacBinary",
       {{"add", at("osx2.zip"), at("Tree"), "--format=macosx"},
        {"convert", at("osx2.zip"), at("osx-mb.zip"), "--to=macbinary"}},
       "osx-mb.zip", "macbinary", false},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.what);
    for (const auto& step : route.steps) {
      const clitest::Outcome r = run(step);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string archive = at(route.archive);
    std::map<std::string, MacFile> expected = files;
    // In the MacBinary-first route, No Fork is added without a MacBinary entry, so its flags are
    // lost and read back as zero.
    if (route.flagsOnlyWithFork) expected["Tree/No Fork"].flags = 0;

    const clitest::Outcome tested = run({"test", archive});
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_EQ(tested.err, "");

    const fs::path out = dir / ("out-" + route.archive);
    clitest::Outcome r = run({"extract", archive, "-d", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(onDisk(out, expected), expected);
    for (const auto& entry : files) {
      EXPECT_EQ(testsupport::ReadFile(out / entry.first), "data of " + entry.first) << entry.first;
    }
    EXPECT_EQ(testsupport::ReadFile(out / "Tree/plain.txt"), "plain");
    // No __MACOSX folder, and a "._" file only as the AppleDouble store's
    // own, beside its file.
    for (const auto& item : fs::recursive_directory_iterator(out)) {
      const std::string name = item.path().filename().string();
      EXPECT_NE(name, "__MACOSX") << item.path();
      // rfind("._", 0) tests for the prefix. Names without "._" are skipped, and any that have it
      // must belong to the AppleDouble store and sit beside an existing file.
      if (name.rfind("._", 0) != 0) continue;
      EXPECT_EQ(GetParam(), "appledouble") << item.path();
      EXPECT_TRUE(fs::exists(item.path().parent_path() / name.substr(2))) << item.path();
    }

    r = run({"list", "--json", archive});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::optional<jsontest::Value> listed = jsontest::Parse(r.out);
    ASSERT_TRUE(listed) << r.out;
    std::map<std::string, const jsontest::Value*> byPath;
    for (const jsontest::Value& e : listed->items) byPath[e["path"].text] = &e;
    for (const auto& [path, mac] : expected) {
      SCOPED_TRACE(path);
      ASSERT_TRUE(byPath.count(path)) << r.out;
      const jsontest::Value& e = *byPath[path];
      EXPECT_EQ(e["type"].text, mac.type);
      EXPECT_EQ(e["creator"].text, mac.creator);
      // A file with no fork and no MacBinary entry is listed as plain, with a null mac_format and
      // no rsrc_size to compare.
      if (mac.rsrc.empty() && route.flagsOnlyWithFork) {
        EXPECT_EQ(e["mac_format"].kind, jsontest::Value::Null);
        continue;
      }
      EXPECT_EQ(e["mac_format"].text, route.form);
      EXPECT_EQ(e["rsrc_size"].number, static_cast<double>(mac.rsrc.size()));
    }
    EXPECT_EQ(r.out.find("__MACOSX"), std::string::npos) << r.out;
    EXPECT_EQ(byPath.count("Tree/plain.txt"), 1u) << r.out;
    EXPECT_EQ((*byPath["Tree/plain.txt"])["mac_format"].kind, jsontest::Value::Null);
  }
}

TEST_P(MacFormCommand, ConvertedMacBinaryArchiveIsWhatUnarReads) {
  std::map<std::string, MacFile> files = makeTree();
  // A file without a resource fork is no MacBinary entry: its flags stay
  // behind.
  files.erase("Tree/No Fork");
  ASSERT_EQ(run({"add", at("mb.zip"), at("Tree")}).status, 0);
  const clitest::Outcome r = run({"convert", at("mb.zip"), at("osx.zip"), "--to=macosx"});
  ASSERT_EQ(r.status, 0) << r.err;
  if (!testsupport::HaveProgram("lsar")) GTEST_SKIP() << "lsar (unar) is not installed";
  EXPECT_EQ(lsar(at("osx.zip")), sizesOnly(files));
}

TEST_P(MacFormCommand, MacBinaryFormatIsTheDefaultAndUnchanged) {
  makeTree();
  ASSERT_EQ(run({"add", at("default.zip"), at("Tree")}).status, 0);
  ASSERT_EQ(run({"add", at("named.zip"), at("Tree"), "--format=macbinary"}).status, 0);
  // Giving no --format must produce the same bytes as giving --format=macbinary.
  EXPECT_TRUE(testsupport::ReadFile(dir / "default.zip") == testsupport::ReadFile(dir / "named.zip"));
  const clitest::Outcome r = run({"add", at("x.zip"), at("Tree"), "--format=binhex"});
  // An unknown form is a usage error with status 2, and the command must not create the archive.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--format takes macbinary or macosx"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "x.zip"));
}

INSTANTIATE_TEST_SUITE_P(Stores, MacFormCommand, ::testing::Values("appledouble", "extfs"),
                         [](const auto& p) { return p.param; });

TEST(ConvertCommand, Answers) {
  testsupport::TempDir dir;
  const std::string zip = (dir / "a.zip").string();
  testsupport::WriteFile(zip, clitest::SampleArchive().Build().bytes);
  testsupport::WriteFile(dir / "taken.zip", "taken");
  const std::string out = (dir / "out.zip").string();
  const std::string taken = (dir / "taken.zip").string();
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"no form", {"convert", zip, out}, 2, "convert needs --to=macosx or --to=macbinary"},
      {"unknown form", {"convert", zip, out, "--to=applesingle"}, 2, "--to takes macosx or macbinary"},
      {"no new file", {"convert", zip, "--to=macosx"}, 2,
       "convert needs the archive and a new file for the result"},
      {"new file exists", {"convert", zip, taken, "--to=macosx"}, 2,
       "pellarc: " + taken +
           ": The file for the converted archive exists already; it is not replaced\n"},
      {"no archive", {"convert", out + ".missing", out, "--to=macbinary"}, 2,
       "The archive can't be opened"},
  };
  for (const auto& c : cases) {
    const clitest::Outcome r = clitest::Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
    // None of the refused commands may create the output file, and the existing taken.zip must
    // keep its contents.
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
  EXPECT_EQ(testsupport::ReadFile(dir / "taken.zip"), "taken");

  // Nothing to convert: every entry is copied.
  const clitest::Outcome r = clitest::Run({"convert", zip, out, "--to=macosx"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 files converted, 5 entries copied; written to " + out + "\n");
}

// A file too large for MacBinary stays as it was, and convert says so even
// when asked to be quiet; the rest is converted.
TEST(ConvertCommand, SaysWhichFileKeepsItsPair) {
  testsupport::TempDir dir;
  // 1 << 31 is 2147483648 bytes, exactly where "2 GB or more" begins. The entry is built as
  // deflated zeros, so the test archive stays small.
  constexpr uint64_t kSize = uint64_t{1} << 31;
  // Both files get the same default companion, so only the data size decides which one stays
  // paired.
  const std::string pair = adtest::Bytes(adtest::Companion{});
  ziptest::Archive a;
  a.entries.push_back({.name = "big.img", .data = ziptest::DeflatedZeros(kSize), .method = 8,
                       .crc = ziptest::CrcOfZeros(kSize), .size = static_cast<uint32_t>(kSize)});
  a.entries.push_back({.name = "small.txt", .data = "small data"});
  a.entries.push_back({.name = "__MACOSX/._big.img", .data = pair});
  a.entries.push_back({.name = "__MACOSX/._small.txt", .data = pair});
  const std::string zip = (dir / "mac.zip").string();
  testsupport::WriteFile(zip, a.Build().bytes);
  const std::string out = (dir / "mb.zip").string();
  const clitest::Outcome r = clitest::Run({"convert", zip, out, "--to=macbinary", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  // -q empties standard output, yet the notice about big.img still goes to standard error. The
  // command exits with status 0 because small.txt converts.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "pellarc: big.img: The file is too large for MacBinary form (2 GB or more); it keeps "
            "its AppleDouble entry\n");
  EXPECT_TRUE(fs::exists(out));
}

}  // namespace
