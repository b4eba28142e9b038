// pellarc list shows every name in UTF-8, however the archive stores it, in
// the table and in JSON alike.
#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"
#include "cli/JsonReader.h"
#include "support/TestSupport.h"

namespace {

// One row: `name` labels the gtest case, `entry` is the archive entry under test, and `shown` is
// the UTF-8 text both list outputs must give for it.
struct NameCase {
  const char* name;
  ziptest::Entry entry;
  std::string shown;
};

class ListedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ListedNames, AppearInUTF8) {
  const NameCase& c = GetParam();
  ziptest::Archive archive;
  // Plain neighbours on both sides let the JSON check confirm that the tested entry stays at index
  // 1, and that the count stays at three.
  archive.entries.push_back({.name = "before.txt", .data = "x"});
  archive.entries.push_back(c.entry);
  archive.entries.push_back({.name = "after.txt", .data = "y"});
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "n.zip", archive.Build().bytes);

  clitest::Outcome table = clitest::Run({"list", (dir / "n.zip").string()});
  EXPECT_EQ(table.status, 0) << table.err;
  // The table prints a name after two spaces and ends the line with it, so this match needs the
  // whole name and not just a prefix.
  EXPECT_NE(table.out.find("  " + c.shown + "\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("3 entries"), std::string::npos) << table.out;

  clitest::Outcome json = clitest::Run({"list", "--json", (dir / "n.zip").string()});
  std::optional<jsontest::Value> parsed = jsontest::Parse(json.out);
  ASSERT_TRUE(parsed) << json.out;
  ASSERT_EQ(parsed->items.size(), 3u);
  EXPECT_EQ(parsed->items[0]["path"].text, "before.txt");
  EXPECT_EQ(parsed->items[1]["path"].text, c.shown);
  EXPECT_EQ(parsed->items[2]["path"].text, "after.txt");
}

// The rows cover a non-ASCII byte with no flags (read as code page 437), bit 11 (0x0800, ZIP's
// UTF-8 flag), UTF-8 bytes from a Unix host (3 << 8 | 20) without the flag, and plain ASCII.
INSTANTIATE_TEST_SUITE_P(
    , ListedNames,
    ::testing::Values(
        NameCase{"CodePage437", {.name = "m\x84rz.txt", .data = "a"}, "m\xC3\xA4rz.txt"},
        NameCase{"Utf8Flag", {.name = "m\xC3\xA4rz.txt", .data = "a", .flags = 0x0800},
                 "m\xC3\xA4rz.txt"},
        NameCase{"Utf8FromUnix",
                 {.name = "\xE6\x97\xA5\xE6\x9C\xAC.txt", .data = "a", .versionMadeBy = 3 << 8 | 20},
                 "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        NameCase{"Ascii", {.name = "plain.txt", .data = "a"}, "plain.txt"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
