// list, test and extract on entries of the methods beyond deflate: names of
// the methods, and damaged entries reported by name while the rest extract.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/CliTestSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// "hello" as `bzip2` writes it.
const std::string kHelloBzip2(
    "\x42\x5a\x68\x39\x31\x41\x59\x26\x53\x59\x19\x31\x65\x3d\x00\x00\x00\x81\x00\x02\x44"
    "\xa0\x00\x21\x9a\x68\x33\x4d\x07\x33\x8b\xb9\x22\x9c\x28\x48\x0c\x98\xb2\x9e\x80",
    41);

// Data given to each of the three damaged entries. The test below expects every decoder here to
// reject it, so each of those entries is reported as corrupted.
const char kGarbage[] = "no compressed stream starts like this";

// Builds one good entry and then three damaged ones, each with a different method, so one archive
// covers all four method names the listing must show. Only hello.txt has a CRC and a size that
// match its data; the others declare a size of 100 over the shorter garbage.
ziptest::Archive mixedArchive() {
  ziptest::Archive a;
  a.entries.push_back({.name = "hello.txt", .data = kHelloBzip2, .method = 12, .versionNeeded = 46,
                       .crc = ziptest::Crc32("hello"), .size = 5});
  a.entries.push_back({.name = "bad.xz", .data = kGarbage, .method = 95, .versionNeeded = 63,
                       .size = 100});
  a.entries.push_back({.name = "bad.zst", .data = kGarbage, .method = 93, .versionNeeded = 63,
                       .size = 100});
  a.entries.push_back({.name = "bad.lzma", .data = kGarbage, .method = 14, .versionNeeded = 63,
                       .size = 100});
  return a;
}

TEST(OtherMethodsCommands, ListNamesTheMethodsAndCallsThemExtractable) {
  testsupport::TempDir work;
  const fs::path zip = work / "m.zip";
  testsupport::WriteFile(zip, mixedArchive().Build().bytes);
  clitest::Outcome r = clitest::Run({"list", zip.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // A name counts only with two spaces before it and one after, as a column of the plain listing.
  // The name is streamed into the failure message to show which one is missing.
  for (const char* name : {"BZip2", "XZ", "Zstandard", "LZMA"}) {
    EXPECT_NE(r.out.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
  r = clitest::Run({"list", zip.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t extractable = 0;
  // Counts each match by starting the next search one past the last. All four are expected, so the
  // three damaged entries still report true here; their damage shows only in test and extract.
  for (size_t at = 0; (at = r.out.find("\"can_extract\": true", at)) != std::string::npos; ++at) {
    ++extractable;
  }
  EXPECT_EQ(extractable, 4u) << r.out;
}

TEST(OtherMethodsCommands, DamagedEntriesAreNamedAndTheRestExtracted) {
  testsupport::TempDir work;
  const fs::path zip = work / "m.zip";
  testsupport::WriteFile(zip, mixedArchive().Build().bytes);

  // Test reports the failures on stderr in archive order and the summary on stdout, and returns
  // status 1 when any entry fails.
  clitest::Outcome r = clitest::Run({"test", zip.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "4 entries tested, 3 failed\n");
  EXPECT_EQ(r.err,
            "Test of \"bad.xz\" failed: Data appears to be corrupted (invalid XZ data)\n"
            "Test of \"bad.zst\" failed: Data appears to be corrupted (invalid Zstandard data)\n"
            "Test of \"bad.lzma\" failed: Data appears to be corrupted (invalid LZMA data)\n");

  const fs::path out = work / "out";
  // Extract goes on past failed entries. The status is still 1, but hello.txt is written.
  r = clitest::Run({"extract", zip.string(), "-d", out.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Extraction of \"bad.xz\" failed"), std::string::npos) << r.err;
  std::vector<std::string> files;
  // Lists the whole output folder, so a file left behind by a failed entry would show up beside
  // hello.txt.
  for (const auto& item : fs::directory_iterator(out)) files.push_back(item.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"hello.txt"});
  EXPECT_EQ(testsupport::ReadFile(out / "hello.txt"), "hello");
}

}  // namespace
