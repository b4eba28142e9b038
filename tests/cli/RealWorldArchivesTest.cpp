// Archives that other tools write in forms of their own (Zip64 records from
// Info-ZIP reading a pipe or forced, Python's force_zip64 and its Zip64 end
// record past 65535 entries, a self-extractor's stub): `list --json` agrees
// with Python on names, sizes and CRCs, `test` passes, `extract` gives the
// bytes that went in. What the engine can't write back is refused for
// changes and left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "cli/CliTestSupport.h"
#include "cli/JsonReader.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Python's view of an archive: one "name size crc" line per entry.
const char kPythonListing[] = R"(
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print(i.filename, i.file_size, '%08x' % i.CRC)
)";

// Run as `write.py out.zip <mode>`. 'everything' lowers the module's limit to 4, so even these
// small sizes and offsets take Zip64 fields. 'force' writes each entry through open with
// force_zip64, and any other mode uses plain writestr. The contents must equal what SetUp writes
// to a.txt and b.bin, because extract is compared against those files.
const char kPythonWrite[] = R"(
import sys, zipfile
out, mode = sys.argv[1], sys.argv[2]
if mode == 'everything':
    zipfile.ZIP64_LIMIT = 4          # sizes, offsets and the directory as Zip64
files = {'a.txt': b'first file\n', 'b.bin': bytes(range(256)) * 10}
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in files.items():
        if mode == 'force':
            with z.open(name, 'w', force_zip64=True) as f:
                f.write(data)
        else:
            z.writestr(name, data)
)";

// One way of producing out.zip, given to each test as its parameter.
struct ToolCase {
  const char* label;
  const char* program;
  // Makes out.zip in the working folder, which holds a.txt and b.bin.
  const char* command;
  // Whether the archive may be changed (it has no bytes before its first
  // entry).
  bool changeable;
  // Bytes before the first entry that the command leaves.
  int extraBytes;
};

// The self-extractor's printf string is exactly 20 bytes, hence extraBytes 20 and changeable
// false. Entries read from a pipe are stored under the name "-".
const ToolCase kTools[] = {
    {"zip_reading_a_pipe", "zip", "cat a.txt | zip -q - - > out.zip && zip -q out.zip b.bin", true,
     0},
    {"zip_writing_a_pipe", "zip", "cat a.txt | zip -q - - | cat > out.zip && zip -q out.zip b.bin",
     true, 0},
    {"zip_forced_zip64", "zip", "zip -q -fz out.zip a.txt b.bin", true, 0},
    {"python_force_zip64", "python3", "python3 write.py out.zip force", true, 0},
    {"python_zip64_everything", "python3", "python3 write.py out.zip everything", true, 0},
    {"self_extractor_stub", "zip",
     "zip -q plain.zip a.txt b.bin && { printf 'MZ stub of 20 bytes.'; cat plain.zip; } > out.zip",
     false, 20},
};

// SetUp skips the case unless its tool and python3 are installed. It then writes the inputs and
// both scripts into dir, runs the command there, and records out.zip's path.
class ToolArchives : public ::testing::TestWithParam<ToolCase> {
 protected:
  void SetUp() override {
    if (!testsupport::HaveProgram(GetParam().program)) {
      GTEST_SKIP() << GetParam().program << " is not installed";
    }
    // Every case needs python3, because each listing is checked against Python's.
    if (!testsupport::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
    testsupport::WriteFile(dir / "a.txt", "first file\n");
    std::string noise;
    // Gives 2560 bytes cycling 0..255, the same as bytes(range(256)) * 10 in the script.
    for (int i = 0; i < 2560; ++i) noise += static_cast<char>(i % 256);
    testsupport::WriteFile(dir / "b.bin", noise);
    testsupport::WriteFile(dir / "write.py", kPythonWrite);
    testsupport::WriteFile(dir / "list.py", kPythonListing);
    // The parentheses make the redirection cover the whole && chain after the cd. Only the exit
    // status counts.
    ASSERT_EQ(testsupport::RunCommand("cd '" + dir.path().string() + "' && (" +
                                      GetParam().command + ") >/dev/null 2>&1"),
              0);
    zip = (dir / "out.zip").string();
  }

  // Runs list.py on out.zip and returns its lines. EXPECT rather than ASSERT, so a failed run
  // still returns whatever was written.
  std::string pythonListing() {
    const fs::path listing = dir / "listing.txt";
    EXPECT_EQ(testsupport::RunCommand("python3 '" + (dir / "list.py").string() + "' '" + zip +
                                      "' > '" + listing.string() + "'"),
              0);
    return testsupport::ReadFile(listing);
  }

  testsupport::TempDir dir;
  std::string zip;
};

TEST_P(ToolArchives, ListTestAndExtractAgreeWithPython) {
  const ToolCase& c = GetParam();
  // Empty unless the case leaves bytes before the first entry. For 20 it reads "pellarc: <zip>:
  // warning: 20 extra bytes at beginning of archive (offsets corrected)". List and test must print
  // exactly this on stderr.
  const std::string warning =
      c.extraBytes ? "pellarc: " + zip + ": warning: " + std::to_string(c.extraBytes) +
                         " extra bytes at beginning of archive (offsets corrected)\n"
                   : "";
  clitest::Outcome r = clitest::Run({"list", "--json", zip});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, warning);
  std::optional<jsontest::Value> parsed = jsontest::Parse(r.out);
  ASSERT_TRUE(parsed) << r.out;
  std::string listing;
  // Rebuilds Python's "name size crc" lines from the JSON. Entries must come in the same order as
  // infolist, and crc32 must match Python's eight lowercase hex digits.
  for (const jsontest::Value& item : parsed->items) {
    const auto size = static_cast<uint64_t>(item["size"].number);
    listing += item["path"].text + " " + std::to_string(size) + " " + item["crc32"].text + "\n";
    EXPECT_TRUE(item["can_extract"].boolean) << item["path"].text;
  }
  EXPECT_EQ(listing, pythonListing());

  r = clitest::Run({"test", zip});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, warning);

  r = clitest::Run({"-q", "extract", zip, "-d", (dir / "out").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // Compared only when present, because the pipe cases store a.txt as "-"; that file is checked
  // below.
  for (const char* name : {"a.txt", "b.bin"}) {
    if (fs::exists(dir / "out" / name)) {
      EXPECT_EQ(testsupport::ReadFile(dir / "out" / name), testsupport::ReadFile(dir / name));
    }
  }
  if (fs::exists(dir / "out" / "-")) {
    EXPECT_EQ(testsupport::ReadFile(dir / "out" / "-"), testsupport::ReadFile(dir / "a.txt"));
  }
}

TEST_P(ToolArchives, ChangedUnlessBytesLieBeforeTheFirstEntry) {
  const ToolCase& c = GetParam();
  const std::string before = testsupport::ReadFile(zip);
  clitest::Outcome r = clitest::Run({"delete", zip, "b.bin"});
  // Deleting from an archive with leading bytes must fail with status 2 and leave the file byte
  // for byte as it was.
  if (!c.changeable) {
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("can read but not change"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::ReadFile(zip), before);
    return;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  // What is left opens with Python and Info-ZIP alike.
  EXPECT_EQ(testsupport::RunCommand("unzip -tq '" + zip + "' >/dev/null"), 0);
  const std::string listing = pythonListing();
  EXPECT_EQ(listing.find("b.bin"), std::string::npos);
  // a.txt holds "first file\n", 11 bytes, so the surviving entry's line carries " 11 ".
  EXPECT_NE(listing.find(" 11 "), std::string::npos) << listing;
  EXPECT_EQ(clitest::Run({"test", zip}).status, 0);
  // What is left needs no Zip64, so it has none.
  const std::string after = testsupport::ReadFile(zip);
  // Searches for the Zip64 end-of-central-directory signature.
  EXPECT_EQ(after.find(std::string("PK\x06\x06", 4)), std::string::npos);
}

// The labels become the test names.
INSTANTIATE_TEST_SUITE_P(Tools, ToolArchives, ::testing::ValuesIn(kTools),
                         [](const auto& param) { return std::string(param.param.label); });

// 70000 entries from Python, with a Zip64 end record and the end record's
// count at 65535. Deleting one entry or setting the comment once dropped the
// 4465 entries beyond the count for good; now every change keeps them all.
TEST(ManyEntries, SeventyThousandEntriesListAndChange) {
  if (!testsupport::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  testsupport::TempDir dir;
  const std::string zip = (dir / "z.zip").string();
  ASSERT_EQ(testsupport::RunCommand(
                "python3 -c \"import zipfile;z=zipfile.ZipFile('" + zip +
                "','w');[z.writestr('g%05d'%i,b'x') for i in range(70000)];z.close()\""),
            0);
  testsupport::WriteFile(dir / "new.txt", "new");

  clitest::Outcome r = clitest::Run({"list", zip});
  ASSERT_EQ(r.status, 0) << r.err;
  // g69999 is the 70000th entry, well past the end record's count, so finding it shows the rest
  // were read.
  EXPECT_NE(r.out.find("g69999\n"), std::string::npos);
  EXPECT_NE(r.out.find("70000 entries\n"), std::string::npos);
  EXPECT_EQ(clitest::Run({"test", zip, "g69999"}).status, 0);

  // Deleting one entry and adding one leaves 70000 again, and the comment changes no count. This
  // is why the same total is expected afterwards.
  for (const std::vector<std::string>& change :
       {std::vector<std::string>{"delete", zip, "g00000"},
        std::vector<std::string>{"comment", zip, "a comment"},
        std::vector<std::string>{"add", zip, (dir / "new.txt").string()}}) {
    r = clitest::Run(change);
    EXPECT_EQ(r.status, 0) << change[0] << ": " << r.err;
  }
  r = clitest::Run({"list", zip});
  EXPECT_NE(r.out.find("70000 entries\n"), std::string::npos);
  EXPECT_EQ(r.out.find("g00000\n"), std::string::npos);
  EXPECT_NE(r.out.find("new.txt\n"), std::string::npos);
  // The script's exit is 0 only if there are 70000 names, testzip finds no bad entry (it returns
  // None), and the comment matches.
  EXPECT_EQ(testsupport::RunCommand(
                "python3 -c \"import zipfile,sys;z=zipfile.ZipFile('" + zip +
                "');sys.exit(len(z.namelist())!=70000 or z.testzip() is not None or "
                "z.comment!=b'a comment')\""),
            0);
}

// --- One entry never sinks the archive ------------------------------------------

class UnsupportedEntries : public ::testing::Test {
 protected:
  // Four entries: a plain one, one with method 98, one needing version 63, and one needing 0x0314.
  // The test expects info to show 0x0314 as 2.0 (its low byte, 0x14, is 20) and the entry to
  // extract.
  void SetUp() override {
    ziptest::Archive a;
    a.entries.push_back({.name = "good.txt", .data = "good"});
    a.entries.push_back({.name = "packed.ppmd", .data = "PPMd", .method = 98});
    a.entries.push_back({.name = "newer.txt", .data = "v6.3", .versionNeeded = 63});
    a.entries.push_back({.name = "seven.txt", .data = "7-Zip", .versionNeeded = 0x0314});
    testsupport::WriteFile(dir / "a.zip", a.Build().bytes);
    zip = (dir / "a.zip").string();
  }
  testsupport::TempDir dir;
  std::string zip;
};

// Shared by the listing, test and extract expectations.
const char kNewer[] =
    "Archive was written in a newer format than what this software supports (it supports up to "
    "v2.0 archives)";

TEST_F(UnsupportedEntries, ListedWithTheReason) {
  clitest::Outcome r = clitest::Run({"list", "--json", zip});
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<jsontest::Value> parsed = jsontest::Parse(r.out);
  ASSERT_TRUE(parsed && parsed->items.size() == 4) << r.out;
  // A good entry has a JSON null here, not an empty string.
  EXPECT_EQ(parsed->items[0]["extract_problem"].kind, jsontest::Value::Null);
  EXPECT_EQ(parsed->items[1]["extract_problem"].text, "Unsupported compression method (98)");
  EXPECT_FALSE(parsed->items[1]["can_extract"].boolean);
  EXPECT_EQ(parsed->items[2]["extract_problem"].text, kNewer);
  EXPECT_TRUE(parsed->items[3]["can_extract"].boolean);

  r = clitest::Run({"info", zip, "packed.ppmd"});
  EXPECT_NE(r.out.find("Can extract:          no\n"
                       "Extract problem:      Unsupported compression method (98)\n"),
            std::string::npos)
      << r.out;
  r = clitest::Run({"info", zip, "seven.txt"});
  EXPECT_NE(r.out.find("Version needed:       2.0\n"), std::string::npos) << r.out;
  // seven.txt gets no Extract problem line at all.
  EXPECT_EQ(r.out.find("Extract problem"), std::string::npos) << r.out;
}

TEST_F(UnsupportedEntries, TestAndExtractNameThemAndGoOn) {
  clitest::Outcome r = clitest::Run({"-q", "test", zip});
  // Only the two unsupported entries are named, as skipped; status 1 still marks them.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Skipped \"packed.ppmd\": Unsupported compression method (98)\n"
                   "Skipped \"newer.txt\": " + std::string(kNewer) + "\n");

  r = clitest::Run({"-q", "extract", zip, "-d", (dir / "out").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Extraction of \"packed.ppmd\" failed: Unsupported compression method (98)\n"
            "Extraction of \"newer.txt\" failed: " + std::string(kNewer) + "\n");
  // The two readable entries are extracted in spite of the failures; the unsupported one leaves no
  // file.
  EXPECT_EQ(testsupport::ReadFile(dir / "out" / "good.txt"), "good");
  EXPECT_EQ(testsupport::ReadFile(dir / "out" / "seven.txt"), "7-Zip");
  EXPECT_FALSE(fs::exists(dir / "out" / "packed.ppmd"));
}

TEST(Archives, EndRecordOnlyListsEmpty) {
  testsupport::TempDir dir;
  // An Archive with no entries builds to just the end record.
  testsupport::WriteFile(dir / "e.zip", ziptest::Archive{}.Build().bytes);
  clitest::Outcome r = clitest::Run({"list", "--json", (dir / "e.zip").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // An empty archive lists as an empty JSON array, and test reports zero entries with status 0.
  EXPECT_EQ(r.out, "[]\n");
  r = clitest::Run({"test", (dir / "e.zip").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 entries tested, no errors\n");
}

}  // namespace
