// Archives that Info-ZIP zip and Python write on Unix carry UTC times, modes
// and symbolic links; list and extract show and restore them whatever the
// reader's time zone, and no link leads out of the destination.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/CliTestSupport.h"
#include "cli/JsonReader.h"
#include "engine/TimeZoneSupport.h"
#include "platform/FolderItem.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// 2001-02-03 04:05:06 UTC: 13:05:06 in Tokyo, 23:05:06 the day before in
// New York, where the archives are written.
constexpr int64_t kUtc = 981173106;

// Wraps a path in single quotes so a temp path with spaces reaches the shell commands below as one
// word.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// The "time" the JSON listing gives the entry named `name`.
std::string listedTime(const std::string& listing, const std::string& name) {
  // Bad JSON or a missing entry gives a marker string, so the EXPECT_EQ that calls this prints
  // what went wrong.
  std::optional<jsontest::Value> parsed = jsontest::Parse(listing);
  if (!parsed) return "<bad json>";
  for (const jsontest::Value& item : parsed->items) {
    // The first item whose path matches wins, so the name must match the listed path exactly, with
    // "/" separators.
    if (item["path"].text == name) return item["time"].text;
  }
  return "<missing>";
}

// Each entry keeps its Unix mode, type bits included, in the top 16 bits of external_attr:
// 0o10xxxx is a regular file and 0o12xxxx is a link whose data is its target. "up" and "abs" point
// out of the destination. The last entry comes from a DOS host (0) and uses backslashes.
const char kPythonArchive[] = R"(
import sys, zipfile
def entry(name, data, mode, host=3):
    i = zipfile.ZipInfo(name, date_time=(2020, 5, 6, 7, 8, 10))
    i.create_system = host
    i.external_attr = mode << 16
    z.writestr(i, data)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    entry('tool', b'#!/bin/sh\n', 0o104755)
    entry('group', b'shared\n', 0o102770)
    entry('plain', b'text\n', 0o100640)
    entry('ln', b'tool', 0o120777)
    entry('up', b'../../etc/passwd', 0o120777)
    entry('abs', b'/etc/passwd', 0o120777)
    entry('win\\sub\\f.txt', b'dos\n', 0, host=0)
)";

// Each test gets a fresh temporary folder, and at() names paths inside it.
class AttributesFromOtherTools : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return dir / name; }
  testsupport::TempDir dir;
};

// zip -y stores links as links rather than following them. Running under New York's zone puts New
// York's 23:05:06 into the DOS time field.
TEST_F(AttributesFromOtherTools, InfoZipTimesModesAndLinks) {
  if (!testsupport::HaveProgram("zip")) GTEST_SKIP() << "zip is missing";
  const fs::path src = at("src");
  fs::create_directories(src / "d");
  testsupport::WriteFile(src / "a.txt", "text\n");
  testsupport::WriteFile(src / "run.sh", "#!/bin/sh\n");
  fs::create_symlink("a.txt", src / "link");
  // From the archive's root, "../../outside" climbs above any destination, so extraction must
  // refuse it.
  fs::create_symlink("../../outside", src / "out");
  // chmod 4755 adds setuid. The test expects only 0755 to come back.
  ASSERT_EQ(testsupport::RunCommand("cd " + q(src) +
                                    " && chmod 4755 run.sh && chmod 700 d && "
                                    "touch -d @" +
                                    std::to_string(kUtc) + " a.txt && TZ='" + zonetest::kNewYork +
                                    "' zip -qry " + q(at("t.zip")) + " ."),
            0);

  // The listing is read in Tokyo's zone, so 13:05:06 can only come from the UTC time, not from the
  // DOS time New York wrote.
  zonetest::TimeZone tokyo(zonetest::kTokyo);
  clitest::Outcome list = clitest::Run({"list", "--json", at("t.zip").string()});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(listedTime(list.out, "a.txt"), "2001-02-03T13:05:06");

  clitest::Outcome x = clitest::Run({"extract", at("t.zip").string(), "-d", at("x").string()});
  // Status 1 means one entry was refused while the others were still written.
  EXPECT_EQ(x.status, 1);
  EXPECT_NE(x.err.find("Extraction of \"out\" failed: Symbolic link points outside"),
            std::string::npos)
      << x.err;
  EXPECT_EQ(FolderItem(at("x") / "a.txt").ModificationDate().UnixTime(), kUtc);
  EXPECT_EQ(testsupport::PermissionsOf(at("x") / "run.sh"), 0755 & ~testsupport::CurrentUmask());
  EXPECT_EQ(testsupport::PermissionsOf(at("x") / "d"), 0700 & ~testsupport::CurrentUmask());
  ASSERT_TRUE(fs::is_symlink(at("x") / "link"));
  EXPECT_EQ(fs::read_symlink(at("x") / "link"), "a.txt");
  // symlink_status checks the link itself, so even a dangling link named "out" would fail this.
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("x") / "out")));

  // Testing reads a link's data like any other.
  EXPECT_EQ(clitest::Run({"test", at("t.zip").string()}).status, 0);
}

TEST_F(AttributesFromOtherTools, PythonModesLinksAndDosNames) {
  if (!testsupport::HaveProgram("python3")) GTEST_SKIP() << "python3 is missing";
  testsupport::WriteFile(at("make.py"), kPythonArchive);
  ASSERT_EQ(testsupport::RunCommand("python3 " + q(at("make.py")) + " " + q(at("p.zip"))), 0);

  zonetest::TimeZone tokyo(zonetest::kTokyo);
  clitest::Outcome list = clitest::Run({"list", "--json", at("p.zip").string()});
  ASSERT_EQ(list.status, 0) << list.err;
  // Without a UTC field the DOS time stands as written.
  EXPECT_EQ(listedTime(list.out, "tool"), "2020-05-06T07:08:10");
  // Backslashes from a DOS host are listed as "/".
  EXPECT_EQ(listedTime(list.out, "win/sub/f.txt"), "2020-05-06T07:08:10");

  clitest::Outcome x = clitest::Run({"extract", at("p.zip").string(), "-d", at("x").string()});
  EXPECT_EQ(x.status, 1);
  // Both the "../" target and the absolute target must be refused by name and leave nothing
  // behind.
  for (const char* refused : {"up", "abs"}) {
    EXPECT_NE(x.err.find(std::string("Extraction of \"") + refused + "\" failed: Symbolic link"),
              std::string::npos)
        << x.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("x") / refused)));
  }
  EXPECT_EQ(testsupport::PermissionsOf(at("x") / "tool"), 0755 & ~testsupport::CurrentUmask());
  // Mode 0o102770 carries setgid, and only 0770 is expected on disk.
  EXPECT_EQ(testsupport::PermissionsOf(at("x") / "group"), 0770 & ~testsupport::CurrentUmask());
  EXPECT_EQ(testsupport::PermissionsOf(at("x") / "plain"), 0640 & ~testsupport::CurrentUmask());
  ASSERT_TRUE(fs::is_symlink(at("x") / "ln"));
  EXPECT_EQ(fs::read_symlink(at("x") / "ln"), "tool");
  // The backslash name is extracted as nested folders "win/sub".
  EXPECT_EQ(testsupport::ReadFile(at("x") / "win" / "sub" / "f.txt"), "dos\n");
  // The script's date components serve as the expected time, with no UTC field to shift them.
  EXPECT_EQ(FolderItem(at("x") / "tool").ModificationDate().UnixTime(),
            Date::FromComponents(2020, 5, 6, 7, 8, 10).UnixTime());
}

}  // namespace
