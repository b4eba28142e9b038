// pellarc extract and files that are already there: kept and reported by
// default, replaced with -o, kept quietly with -n, asked about on a
// terminal; the same for two entries of one run that land on one path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "cli/CliTestSupport.h"
#include "cli/OverwriteQuestion.h"
#include "engine/ExtractSupport.h"
#include "platform/ForkStore.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using extracttest::MacBinaryStream;

ziptest::Entry stored(const std::string& name, const std::string& data) {
  return {.name = name, .data = data};
}

// Every file below `root` with its contents; sidecars left out.
std::map<std::string, std::string> files(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.rfind("._", 0) != 0) {
      out[e.path().lexically_relative(root).string()] = testsupport::ReadFile(e.path());
    }
  }
  return out;
}

struct Case {
  std::string name;
  std::vector<std::string> options;
  // Typed on the terminal; none: no terminal.
  std::optional<std::string> answers;
  int status;
  std::map<std::string, std::string> files;
  // How many entries were reported as skipped.
  int reported;
};

// "a.txt" is there before the run; "b.txt" comes twice; "read_me.bin" gets
// its Macintosh name "Read Me" back, which a plain entry of the archive has.
const std::map<std::string, std::string> kKeptAll = {
    {"a.txt", "old a"}, {"b.txt", "first b"}, {"Read Me", "mac data"}};

std::vector<Case> cases() {
  return {
      {"NoOptionNoTerminalKeepsAndReports", {}, std::nullopt, 1, kKeptAll, 3},
      {"OverwriteReplacesEverything", {"-o"}, std::nullopt, 0,
       {{"a.txt", "new a"}, {"b.txt", "second b"}, {"Read Me", "plain"}}, 0},
      {"LongOverwrite", {"--overwrite"}, std::nullopt, 0,
       {{"a.txt", "new a"}, {"b.txt", "second b"}, {"Read Me", "plain"}}, 0},
      {"NoOverwriteKeepsQuietly", {"-n"}, std::nullopt, 0, kKeptAll, 0},
      {"LongNoOverwrite", {"--no-overwrite"}, std::nullopt, 0, kKeptAll, 0},
      {"OptionsWinOverTheTerminal", {"-n"}, "y\ny\ny\n", 0, kKeptAll, 0},
      {"YesNoRename", {}, "y\nn\nr\n", 0,
       {{"a.txt", "new a"}, {"b.txt", "first b"}, {"Read Me", "mac data"},
        {"Read Me (2)", "plain"}}, 0},
      {"RenameKeepsTheExtension", {}, "r\ny\ny\n", 0,
       {{"a.txt", "old a"}, {"a (2).txt", "new a"}, {"b.txt", "second b"}, {"Read Me", "plain"}},
       0},
      {"AllAnswersEveryLaterQuestion", {}, "n\nA\n", 0,
       {{"a.txt", "old a"}, {"b.txt", "second b"}, {"Read Me", "plain"}}, 0},
      {"NoneAnswersEveryLaterQuestion", {}, "y\nN\n", 0,
       {{"a.txt", "new a"}, {"b.txt", "first b"}, {"Read Me", "mac data"}}, 0},
      {"UnclearAnswersAskAgain", {}, "\nmaybe\nx\nn\nn\nn\n", 0, kKeptAll, 0},
      {"EndOfInputKeepsTheRest", {}, "", 0, kKeptAll, 0},
  };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ExtractOverwrite : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ForkStore::Select("appledouble"); }
  testsupport::TempDir work;
  testsupport::TempDir dest;
};

TEST_P(ExtractOverwrite, DecidesPerFile) {
  const Case& c = GetParam();
  ziptest::Archive a;
  a.entries.push_back(stored("a.txt", "new a"));
  a.entries.push_back(stored("b.txt", "first b"));
  a.entries.push_back(stored("b.txt", "second b"));
  a.entries.push_back(stored("read_me.bin", MacBinaryStream("mac data", "fork", {.name = "Read Me"})));
  a.entries.push_back(stored("Read Me", "plain"));
  testsupport::WriteFile(work / "a.zip", a.Build().bytes);
  testsupport::WriteFile(dest / "a.txt", "old a");

  std::vector<std::string> args = {"extract", (work / "a.zip").string(), "-d", dest.path().string()};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const clitest::Outcome r = c.answers ? clitest::RunAnswering(args, *c.answers) : clitest::Run(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(files(dest.path()), c.files) << r.err;
  int reported = 0;
  for (size_t at = r.err.find(" skipped: "); at != std::string::npos;
       at = r.err.find(" skipped: ", at + 1)) {
    ++reported;
  }
  EXPECT_EQ(reported, c.reported) << r.err;
  if (c.reported > 0) {
    EXPECT_NE(r.err.find("Extraction of \"a.txt\" skipped: \"" + (dest / "a.txt").string() +
                         "\" exists already (-o replaces, -n keeps existing files quietly)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Extraction of \"Read Me\" skipped: \"" + (dest / "Read Me").string() +
                         "\" was written by an earlier entry of this archive"),
              std::string::npos)
        << r.err;
  }
  // The resource fork stays with the file it belongs to.
  EXPECT_EQ(fs::exists(dest / "._Read Me"), c.files.at("Read Me") == "mac data");
  const bool asked = r.err.find("? [y]es, [n]o, [A]ll, [N]one, [r]ename: ") != std::string::npos;
  EXPECT_EQ(asked, c.answers && c.options.empty());
  if (c.name == "UnclearAnswersAskAgain") {
    EXPECT_NE(r.err.find("please answer y, n, A, N or r"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractOverwrite, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return param.param.name; });

TEST(ExtractOverwriteUsage, ReplaceAndKeepExcludeEachOther) {
  const clitest::Outcome r = clitest::Run({"extract", "a.zip", "-o", "-n"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("-o (replace existing files) and -n (keep them) exclude each other"),
            std::string::npos)
      << r.err;
}

TEST(ExtractOverwriteNames, FreeNamesCountUpAndKeepTheExtension) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "notes.txt", "");
  testsupport::WriteFile(dir / "notes (2).txt", "");
  const cli::OverwriteQuestion::PathSet used = {dir / "notes (3).txt"};
  struct {
    std::string taken;
    std::string free;
  } names[] = {{"notes.txt", "notes (4).txt"},
               {"archive.tar.gz", "archive.tar (2).gz"},
               {".profile", ".profile (2)"},
               {"README", "README (2)"}};
  for (const auto& n : names) {
    EXPECT_EQ(cli::OverwriteQuestion::FreeName(dir / n.taken, used), dir / n.free) << n.taken;
  }
  EXPECT_FALSE(cli::OverwriteQuestion::FreeName(dir / std::string(253, 'x'), used));
}

// Questions come between additions, while the paths' storage grows and
// moves: every path added before a question is found, and only those; a
// path that is a prefix of another is a path of its own.
TEST(ExtractOverwriteNames, WrittenPathsAreFoundWhileTheyGrow) {
  cli::OverwriteQuestion::PathSet written;
  const auto path = [](int n) {
    return fs::path("out/d" + std::to_string(n % 7)) / std::to_string(n);
  };
  for (int n = 1; n <= 3000; ++n) {
    written.insert(path(n));
    if (n % 97 == 0 || n < 5) {
      for (int k : {1, n / 2 + 1, n}) EXPECT_EQ(written.count(path(k)), 1u) << k << " of " << n;
      EXPECT_EQ(written.count(path(n + 1)), 0u) << n;
      EXPECT_EQ(written.count(fs::path("out/d1")), 0u);
    }
  }
  EXPECT_EQ(written.count(path(30)), 1u);
  EXPECT_EQ(written.count(fs::path("out/d3/3")), 1u);
  EXPECT_EQ(written.count(fs::path("out/d3/32")), 0u);
  EXPECT_EQ(written.count(fs::path("out/d3/3000")), 0u);
}

// The real tool on a real terminal: the question comes only there, and a
// script without one never waits.
TEST(ExtractOverwriteTerminal, AsksOnATerminalOnly) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  testsupport::TempDir dir;
  ziptest::Archive a;
  a.entries.push_back(stored("a.txt", "new a"));
  testsupport::WriteFile(dir / "a.zip", a.Build().bytes);
  testsupport::WriteFile(dir / "a.txt", "old a");
  const std::string program = std::string(PELLARC_BIN_DIR) + "/pellarc";
  const std::string command = "'" + program + "' extract '" + (dir / "a.zip").string() +
                              "' -d '" + dir.path().string() + "'";

  // script(1) gives the tool a terminal and types what it reads.
  const std::string onTerminal = "printf 'y\\n' | script -qec \"" + command + "\" /dev/null > '" +
                                 (dir / "log").string() + "' 2>&1";
  EXPECT_EQ(std::system(onTerminal.c_str()), 0);
  EXPECT_NE(testsupport::ReadFile(dir / "log").find("[y]es, [n]o, [A]ll, [N]one, [r]ename"),
            std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(dir / "a.txt"), "new a");

  testsupport::WriteFile(dir / "a.txt", "old a");
  const std::string inScript = command + " < /dev/null > /dev/null 2>&1";
  const int status = std::system(inScript.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(testsupport::ReadFile(dir / "a.txt"), "old a");
}

}  // namespace
