// The command line as a user meets it: each case is a command, its input,
// and the exact output, messages and exit status it must give. Selection by
// patterns and exclusions shows through `test -v`, which names each entry it
// checks.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "cli/CliTestSupport.h"
#include "cli/HelpText.h"
#include "engine/ExtractSupport.h"
#include "support/TestSupport.h"

namespace {

// The two forks packed into App.bin. A pipe of App.bin must give kMacData alone, and list -v shows
// the resource fork's length in its Rsrc column: 14, the number of characters in kMacRsrc.
const std::string kMacData = "data fork";
const std::string kMacRsrc = "resource fork!";

// Folders, names that differ in case, UTF-8 names, a bracket in a name, two
// files of one name in different folders, and an entry in MacBinary form.
ziptest::Archive GoldenArchive() {
  using clitest::kDate;
  using clitest::kTime;
  ziptest::Archive a;
  // Every entry gets the same kTime and kDate, which the expected tables print as 2024-01-02
  // 13:45:10. Fields set after a call go on a.entries.back(), the entry just added.
  auto add = [&a](const std::string& name, const std::string& data) {
    a.entries.push_back({.name = name, .data = data, .time = kTime, .date = kDate});
  };
  add("README.txt", "read me\n");
  // The only folder entry; docs/old/ and src/ exist only as prefixes of other names. Test skips
  // folder entries, so AllVerbose counts nine of these ten entries. Extract -v reports "creating"
  // only for this entry, though docs/old/ is made on disk as well.
  add("docs/", "");
  add("docs/Guide.TXT", "guide\n");
  add("docs/old/notes.txt", "old notes\n");
  add("src/main.c", "int main;\n");
  // List -v shows this on a line of its own, "    # the program", under the entry.
  a.entries.back().comment = "the program";
  add("src/main.h", "#pragma once\n");
  add("src/test/main.c", "int test;\n");
  add("Gr\xC3\xBC\xC3\x9F" "e.txt", "hallo\n");
  a.entries.back().flags = 0x0800;
  add("[brackets].txt", "[]\n");
  // The whole MacBinary stream is stored, so list -v shows 384 bytes for this entry. Extract -p
  // gives only its data fork unless --no-macbinary is passed.
  add("App.bin", extracttest::MacBinaryStream(kMacData, kMacRsrc, {.name = "App"}));
  // The extra block supplies the APPL/Appy type and creator that list -v shows for this entry.
  a.entries.back().extra = ziptest::MacShortBlock("APPL", "Appy");
  // List -v prints this after the totals and a blank line, one output line per line of the
  // comment.
  a.comment = "Golden archive\nsecond line";
  return a;
}

// One golden case: the arguments to run and what the run must give. Any "@" in args, out or err
// becomes the scratch folder path followed by "/" before comparing, so messages that name paths
// can be written ahead of time.
struct Golden {
  const char* name;
  // "@" stands for the scratch folder, which holds golden.zip, sample.zip and
  // in/hello.txt.
  std::vector<std::string> args;
  // Exit status. The cases use 0 for success, 1 when a named entry matches nothing or an
  // extraction is skipped, and 2 for usage errors and for archives that can't be opened or
  // created.
  int status;
  std::string out;
  std::string err;
  // What standard input carries: "@golden.zip" for the archive's bytes.
  std::string input = "";
  // The files below @out afterwards, when given.
  std::map<std::string, std::string> files = {};
};

// GoogleTest calls this to print a parameter in failure messages. Printing only the case name
// keeps the long expected strings out of them.
void PrintTo(const Golden& c, std::ostream* os) { *os << c.name; }

// Output of test -v over the whole golden archive, shared by the file case and the standard-input
// case. It has nine lines for ten entries because the docs/ folder entry is not tested.
std::string AllVerbose() {
  return "    testing: README.txt   OK\n"
         "    testing: docs/Guide.TXT   OK\n"
         "    testing: docs/old/notes.txt   OK\n"
         "    testing: src/main.c   OK\n"
         "    testing: src/main.h   OK\n"
         "    testing: src/test/main.c   OK\n"
         "    testing: Gr\xC3\xBC\xC3\x9F" "e.txt   OK\n"
         "    testing: [brackets].txt   OK\n"
         "    testing: App.bin   OK\n"
         "9 entries tested, no errors\n";
}

// Each case is matched exactly. Patterns ignore case, let * cross "/", take ? as one character,
// and support [..], [!..], ranges and a backslash escape. A pattern or plain path naming a folder
// takes every entry below it. -x and --exclude remove entries afterwards; given with no entry
// names, they start from the whole archive. Delete makes no guess at folders, and delete and info
// report an unknown name as "no entry", where test and list say "no entry matches".
const Golden kCases[] = {
    // Selection.
    {"test_verbose_names_every_entry", {"test", "-v", "@golden.zip"}, 0, AllVerbose(), ""},
    {"star_crosses_folders_and_ignores_case",
     {"test", "-v", "@golden.zip", "*.txt"},
     0,
     "    testing: README.txt   OK\n"
     "    testing: docs/Guide.TXT   OK\n"
     "    testing: docs/old/notes.txt   OK\n"
     "    testing: Gr\xC3\xBC\xC3\x9F" "e.txt   OK\n"
     "    testing: [brackets].txt   OK\n"
     "5 entries tested, no errors\n",
     ""},
    {"question_mark_is_one_character_not_one_byte",
     {"test", "-v", "@golden.zip", "gr??e.*"},
     0,
     "    testing: Gr\xC3\xBC\xC3\x9F" "e.txt   OK\n1 entry tested, no errors\n",
     ""},
    {"set_of_characters",
     {"test", "-v", "@golden.zip", "src/main.[ch]"},
     0,
     "    testing: src/main.c   OK\n    testing: src/main.h   OK\n2 entries tested, no errors\n",
     ""},
    {"negated_set", {"test", "-v", "@golden.zip", "src/main.[!c]"}, 0,
     "    testing: src/main.h   OK\n1 entry tested, no errors\n", ""},
    {"range", {"test", "-v", "@golden.zip", "src/main.[a-d]"}, 0,
     "    testing: src/main.c   OK\n1 entry tested, no errors\n", ""},
    {"backslash_makes_a_bracket_plain", {"test", "-v", "@golden.zip", "\\[*"}, 0,
     "    testing: [brackets].txt   OK\n1 entry tested, no errors\n", ""},
    {"pattern_matching_a_folder_takes_what_is_below",
     {"test", "-v", "@golden.zip", "D?CS"},
     0,
     "    testing: docs/Guide.TXT   OK\n    testing: docs/old/notes.txt   OK\n"
     "2 entries tested, no errors\n",
     ""},
    {"path_without_slash_takes_the_folder",
     {"test", "-v", "@golden.zip", "src/test"},
     0,
     "    testing: src/test/main.c   OK\n1 entry tested, no errors\n",
     ""},
    {"exclude_a_pattern",
     {"test", "-v", "@golden.zip", "src/*", "-x", "*/test/*"},
     0,
     "    testing: src/main.c   OK\n    testing: src/main.h   OK\n2 entries tested, no errors\n",
     ""},
    {"exclude_twice_a_folder_and_a_pattern",
     {"test", "-v", "@golden.zip", "*.txt", "-x", "docs", "--exclude=\\[*"},
     0,
     "    testing: README.txt   OK\n    testing: Gr\xC3\xBC\xC3\x9F" "e.txt   OK\n"
     "2 entries tested, no errors\n",
     ""},
    {"exclude_without_entries_starts_from_everything",
     {"test", "-v", "@golden.zip", "--exclude", "*.txt", "-x", "src", "-x", "App.bin"},
     0,
     "0 entries tested, no errors\n",
     ""},
    {"test_of_a_name_that_matches_nothing_says_only_that",
     {"test", "@golden.zip", "*.pdf"},
     1,
     "",
     "pellarc: no entry matches \"*.pdf\"\n"},
    {"test_of_one_name_found_and_one_not",
     {"test", "@golden.zip", "README.txt", "nope"},
     1,
     "1 entry tested, no errors\n",
     "pellarc: no entry matches \"nope\"\n"},
    {"list_selects_and_totals_what_it_shows",
     {"list", "@golden.zip", "*.h"},
     0,
     "      Size  Compressed  Method     Date        Time      Type/Crea      Rsrc  Path\n"
     "        13          13  Stored     2024-01-02  13:45:10                       src/main.h\n"
     "----------  ----------                                                        ----------\n"
     "        13          13                                                        1 entry\n",
     ""},

    // list -v.
    {"list_verbose",
     {"list", "-v", "@golden.zip", "src/main.c", "App.bin"},
     0,
     "      Size  Compressed  Ratio  Method     Date        Time      CRC-32    Type/Crea   "
     "   Rsrc  Path\n"
     "        10          10     0%  Stored     2024-01-02  13:45:10  7546a1f0             "
     "          src/main.c\n"
     "    # the program\n"
     "       384         384     0%  Stored     2024-01-02  13:45:10  069d0ee1  APPL/Appy   "
     "     14  App.bin\n"
     "----------  ----------                                                        ----------\n"
     "       394         394                                                        2 entries\n"
     "\n"
     "Golden archive\n"
     "second line\n",
     ""},
    {"list_verbose_of_entries_it_cannot_look_into",
     {"list", "-v", "@sample.zip", "photos", "secret.bin"},
     0,
     "      Size  Compressed  Ratio  Method     Date        Time      CRC-32    Type/Crea   "
     "   Rsrc  Path\n"
     "         0           0      -  Stored     -                     00000000             "
     "          Photos/\n"
     // Its data is damaged (deflate ends long before 1000 bytes), and the
     // other is encrypted: neither shows a sign of a MacBinary header, so
     // neither is opened to look for a resource fork.
     "      1000           3   100%  Deflated   2024-01-02  13:45:10  eb8eba67             "
     "          Photos/bell\\x07.jpg\n"
     "2147483648           4   100%  BZip2      2024-01-02  13:45:10  deadbeef             "
     "          secret.bin\n"
     "----------  ----------                                                        ----------\n"
     "2147484648           7                                                        3 entries\n",
     ""},
    {"list_verbose_and_json_exclude_each_other", {"list", "-v", "--json", "@golden.zip"}, 2, "",
     "pellarc: --json lists everything -v would add\nusage: pellarc list ARCHIVE [ENTRY...] "
     "[-x PATTERN]... [-v] [--json] [--keep-macosx]\n"},

    // extract -p.
    {"pipe_writes_the_data_and_nothing_else", {"extract", "-p", "@golden.zip", "readme.TXT"}, 0,
     "read me\n", ""},
    {"pipe_several_in_archive_order",
     {"extract", "--pipe", "@golden.zip", "*.c", "-x", "*/test/*", "README.txt"},
     0,
     "read me\nint main;\n",
     ""},
    {"pipe_gives_the_data_fork_of_a_macbinary_entry", {"extract", "-p", "@golden.zip", "App.bin"},
     0, kMacData, ""},
    {"pipe_without_macbinary_gives_the_entry_as_stored",
     {"extract", "-p", "--no-macbinary", "@golden.zip", "App.bin"},
     0,
     extracttest::MacBinaryStream(kMacData, kMacRsrc, {.name = "App"}),
     ""},
    {"pipe_into_a_folder_is_a_usage_error",
     {"extract", "-p", "-d", "@out", "@golden.zip"},
     2,
     "",
     "pellarc: -p writes to standard output, not into a folder\nusage: pellarc extract ARCHIVE "
     "[ENTRY...] [-x PATTERN]... [-d DIR] [-j] [-p] [-o|-n] [--no-macbinary] [--keep-macosx] "
     "[-v]\n"},

    // extract -j and -v.
    {"junk_paths_puts_files_straight_into_the_folder",
     {"extract", "-j", "-v", "@golden.zip", "docs/", "-d", "@out"},
     0,
     " extracting: @out/Guide.TXT\n extracting: @out/notes.txt\n",
     "",
     "",
     {{"Guide.TXT", "guide\n"}, {"notes.txt", "old notes\n"}}},
    {"junk_paths_name_clash_keeps_the_first_without_a_terminal",
     {"extract", "-j", "@golden.zip", "*.c", "-d", "@out"},
     1,
     "",
     "Extraction of \"src/test/main.c\" skipped: \"@out/main.c\" was written by an earlier entry "
     "of this archive (-o replaces, -n keeps existing files quietly)\n",
     "",
     {{"main.c", "int main;\n"}}},
    {"junk_paths_name_clash_with_overwrite_keeps_the_last",
     {"extract", "-j", "-o", "@golden.zip", "*.c", "-d", "@out"},
     0,
     "",
     "",
     "",
     {{"main.c", "int test;\n"}}},
    {"extract_verbose_names_folders_and_files",
     {"extract", "-v", "@golden.zip", "docs", "-d", "@out"},
     0,
     "   creating: @out/docs/\n extracting: @out/docs/Guide.TXT\n"
     " extracting: @out/docs/old/notes.txt\n",
     "",
     "",
     {{"docs/", ""}, {"docs/Guide.TXT", "guide\n"}, {"docs/old/", ""},
      {"docs/old/notes.txt", "old notes\n"}}},

    // An archive from standard input.
    {"test_from_standard_input", {"test", "-v", "-"}, 0, AllVerbose(), "", "@golden.zip"},
    {"pipe_from_standard_input", {"extract", "-p", "-", "src/main.h"}, 0, "#pragma once\n", "",
     "@golden.zip"},
    {"list_from_standard_input", {"list", "-", "*.h"}, 0,
     "      Size  Compressed  Method     Date        Time      Type/Crea      Rsrc  Path\n"
     "        13          13  Stored     2024-01-02  13:45:10                       src/main.h\n"
     "----------  ----------                                                        ----------\n"
     "        13          13                                                        1 entry\n",
     "", "@golden.zip"},
    {"standard_input_without_a_pipe", {"test", "-"}, 2, "",
     "pellarc: standard input is a terminal, not an archive\n"},
    {"changing_standard_input_is_refused", {"delete", "-", "README.txt"}, 2, "",
     "pellarc: an archive from standard input (\"-\") can only be read: list, test or extract "
     "it\n",
     "@golden.zip"},
    {"adding_to_standard_input_is_refused", {"add", "-", "@in"}, 2, "",
     "pellarc: an archive from standard input (\"-\") can only be read: list, test or extract "
     "it\n"},
    {"standard_input_that_is_no_archive", {"list", "-"}, 2, "",
     "pellarc: (standard input): File does not appear to by a Zip file ('PK' header missing)\n",
     "just some text, long enough to be searched"},

    // delete and add, one line per item.
    {"delete_verbose", {"delete", "-v", "@golden.zip", "src/*", "-x", "*.h"}, 0,
     "deleting: src/main.c\ndeleting: src/test/main.c\n", ""},
    {"delete_takes_no_guess_at_folders", {"delete", "@golden.zip", "src"}, 1, "",
     "pellarc: @golden.zip: no entry \"src\"\n"},
    {"add_verbose", {"add", "-v", "@new.zip", "@in"}, 0,
     "  adding: in/ (stored 0%)\n  adding: in/hello.txt (deflated 76%)\n", ""},

    // Why an archive does not open.
    {"missing_archive_says_why", {"list", "@missing.zip"}, 2, "",
     "pellarc: @missing.zip: Opening the archive file failed: No such file or directory\n"},
    {"folder_as_archive_says_why", {"test", "@in"}, 2, "",
     "pellarc: @in: Opening the archive file failed: Is a directory\n"},

    {"create_in_a_missing_folder_says_why", {"create", "@no folder/new.zip"}, 2, "",
     "pellarc: @no folder/new.zip: Creating the archive file failed: No such file or "
     "directory\n"},
    {"repair_of_a_missing_archive_says_why", {"repair", "@missing.zip", "@fixed.zip"}, 2, "",
     "pellarc: @missing.zip: The archive can't be opened: No such file or directory\n"},
    {"changing_a_folder_says_why", {"comment", "@in", "text"}, 2, "",
     "pellarc: @in: Opening the archive file failed: Is a directory\n"},

    // info with a pattern.
    {"info_of_a_pattern_describes_the_entries_it_selects",
     {"info", "@golden.zip", "SRC/main.?", "-x", "*.c"},
     0,
     "Path:                 src/main.h\n"
     "Name:                 main.h\n"
     "Index:                6\n"
     "Folder:               no\n"
     "Size:                 13\n"
     "Compressed size:      13\n"
     "Method:               0 (Stored)\n"
     "CRC-32:               96351c78\n"
     "Modified:             2024-01-02 13:45:10\n"
     "Encrypted:            no\n"
     "Can extract:          yes\n"
     "Text file:            no\n"
     "Made by:              0 (MS-DOS), version 2.0\n"
     "Version needed:       2.0\n"
     "Flags:                0x0000\n"
     "Internal attributes:  0x0000\n"
     "External attributes:  0x00000000\n"
     "Local header offset:  241\n"
     "Comment:\n"
     "Central extra field:  0 bytes\n"
     "Local extra field:    0 bytes\n",
     ""},
    {"info_of_an_excluded_entry", {"info", "@golden.zip", "README.txt", "-x", "*.txt"}, 1, "",
     "pellarc: @golden.zip: no entry \"README.txt\"\n"},
    {"info_of_a_pattern_that_matches_nothing", {"info", "@golden.zip", "*.pdf"}, 1, "",
     "pellarc: @golden.zip: no entry \"*.pdf\"\n"},

    // Help.
    {"help_of_an_unknown_command", {"help", "frob"}, 2, "",
     "pellarc: no command or topic \"frob\"\nusage: pellarc help [COMMAND]\n"},
    {"unknown_command_points_to_help", {"frob"}, 2, "",
     "pellarc: unknown command \"frob\"\n"
     "usage: pellarc [global options] COMMAND ARCHIVE [ARGS...]\n"
     "'pellarc help' lists the commands, 'pellarc help COMMAND' explains one\n"},
};

// Replaces every '@' in text with dir and a slash and copies all other characters. With dir
// "/tmp/g", "@out/main.c" becomes "/tmp/g/out/main.c" and "@" alone becomes "/tmp/g/". No expected
// string can therefore hold a literal '@'.
std::string Substituted(const std::string& text, const std::string& dir) {
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += dir + "/";
    } else {
      out += c;
    }
  }
  return out;
}

// Each test gets its own scratch folder holding golden.zip, sample.zip and in/hello.txt, which the
// cases reach through "@".
class GoldenCaseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteFile(tmp_ / "golden.zip", GoldenArchive().Build().bytes);
    testsupport::WriteFile(tmp_ / "sample.zip", clitest::SampleArchive().Build().bytes);
    std::filesystem::create_directories(tmp_ / "in");
    // Fifty identical bytes. The add_verbose case expects this file to be deflated by 76%, so
    // changing the content changes that case.
    testsupport::WriteFile(tmp_ / "in" / "hello.txt", std::string(50, 'h'));
  }
  testsupport::TempDir tmp_;
};

// The fixture's files, plus one Golden case as the parameter.
class GoldenCase : public GoldenCaseFiles, public ::testing::WithParamInterface<Golden> {};

TEST_P(GoldenCase, GivesItsOutputAndStatus) {
  const Golden& c = GetParam();
  const std::string dir = tmp_.path().string();
  std::vector<std::string> args;
  // Every '@' in an argument becomes the scratch folder, while "-" still means standard input.
  for (const std::string& a : c.args) args.push_back(a == "-" ? a : Substituted(a, dir));
  std::ostringstream out, err;
  // An input that starts with '@' is replaced by the contents of that file in the scratch folder,
  // so "@golden.zip" feeds in the archive's bytes. Any other input is fed as written.
  std::istringstream input(c.input.rfind('@', 0) == 0
                               ? testsupport::ReadFile(tmp_ / c.input.substr(1))
                               : c.input);
  // An empty input passes no stream at all, which standard_input_without_a_pipe expects to be
  // reported as a terminal. A case with input text gets the stream even if its command never reads
  // it.
  const int status = cli::Run(args, out, err, nullptr, c.input.empty() ? nullptr : &input);
  EXPECT_EQ(out.str(), Substituted(c.out, dir));
  EXPECT_EQ(err.str(), Substituted(c.err, dir));
  EXPECT_EQ(status, c.status);
  // The output folder is compared only when a case lists files. Folders appear in the map with a
  // trailing slash and empty content, as "docs/old/" does.
  if (!c.files.empty()) {
    EXPECT_EQ(testsupport::Tree(tmp_ / "out"), c.files);
  }
}

// Each case is named by its name field, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cli, GoldenCase, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Storing data forks only is a choice the user makes knowingly; each fork it
// leaves behind is named.
TEST_F(GoldenCaseFiles, AddingWithoutMacBinaryWarnsOfEachLostResourceFork) {
  const std::string dir = tmp_.path().string();
  // Extraction turns the MacBinary entry App.bin into mac/App, the file the warning below names.
  // ASSERT stops here on failure because every later step needs that file.
  ASSERT_EQ(clitest::Run({"extract", dir + "/golden.zip", "App.bin", "-d", dir + "/mac"}).status, 0);
  // With --macbinary=never the add still succeeds, but it prints one warning for each file whose
  // resource fork is dropped.
  const clitest::Outcome r =
      clitest::Run({"add", "--macbinary=never", dir + "/plain.zip", dir + "/mac"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "pellarc: " + dir +
                       "/mac/App: warning: its resource fork is not stored (--macbinary=never)\n");
  // Without the option, adding the same folder gives no warning.
  const clitest::Outcome smart = clitest::Run({"add", dir + "/smart.zip", dir + "/mac"});
  EXPECT_EQ(smart.err, "");
}

// The build installs what this writes; shells and man must take it without
// a complaint.
TEST(GeneratedDocs, AreTheHelpTableAndReadCleanly) {
  testsupport::TempDir tmp;
  // --generate-docs writes the manual page and the bash and zsh completions into the folder. Each
  // file must equal what the matching cli function returns.
  const clitest::Outcome r = clitest::Run({"--generate-docs", tmp.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::ReadFile(tmp / "pellarc.1"), cli::ManPage());
  EXPECT_EQ(testsupport::ReadFile(tmp / "pellarc.bash"), cli::BashCompletion());
  EXPECT_EQ(testsupport::ReadFile(tmp / "_pellarc"), cli::ZshCompletion());
  const std::string errors = (tmp / "errors.txt").string();
  // Each syntax check runs only when its program is installed and is skipped silently otherwise.
  // Stderr goes to errors.txt so that a failure can show it.
  if (testsupport::HaveProgram("bash")) {
    EXPECT_EQ(testsupport::RunCommand("bash -n '" + (tmp / "pellarc.bash").string() + "' 2>'" +
                                      errors + "'"),
              0)
        << testsupport::ReadFile(errors);
  }
  if (testsupport::HaveProgram("zsh")) {
    EXPECT_EQ(testsupport::RunCommand("zsh -n '" + (tmp / "_pellarc").string() + "' 2>'" +
                                      errors + "'"),
              0)
        << testsupport::ReadFile(errors);
  }
  if (testsupport::HaveProgram("groff")) {
    // groff -ww turns on all warnings and -z discards the formatted output. Warnings need not
    // change the exit status, so the errors file must also be empty.
    EXPECT_EQ(testsupport::RunCommand("groff -man -ww -z '" + (tmp / "pellarc.1").string() +
                                      "' 2>'" + errors + "'"),
              0);
    EXPECT_EQ(testsupport::ReadFile(errors), "");
  }
}

// Subjects beyond one command have their own help, also in the manual page.
TEST(HelpTopics, AreThereForEveryTopic) {
  // For every topic that cli::TopicHelps() returns, "help TOPIC" must succeed and begin with the
  // topic's title and a blank line. The manual page must also have a .SH section with that title.
  for (const cli::TopicHelp& topic : cli::TopicHelps()) {
    const clitest::Outcome r = clitest::Run({"help", topic.name});
    EXPECT_EQ(r.status, 0) << topic.name;
    EXPECT_EQ(r.out.rfind(std::string(topic.title) + "\n\n", 0), 0u) << r.out;
    EXPECT_NE(cli::ManPage().find(".SH " + std::string(topic.title) + "\n"), std::string::npos);
  }
}

// Each command explains itself the same way wherever it is asked, naming
// every option it takes, and the manual page has the same.
class CommandHelp : public ::testing::TestWithParam<cli::CommandHelp> {};

// The same help text is asked for in three ways: help NAME, NAME --help, and NAME -h after the
// global -q. All three outputs must match, and the first two must leave stderr empty.
TEST_P(CommandHelp, IsThereForEveryCommandAndOption) {
  const cli::CommandHelp& command = GetParam();
  const clitest::Outcome asked = clitest::Run({"help", command.name});
  const clitest::Outcome option = clitest::Run({command.name, "--help"});
  const clitest::Outcome global = clitest::Run({"-q", command.name, "-h"});
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(option.status, 0);
  EXPECT_EQ(asked.out, option.out);
  EXPECT_EQ(asked.out, global.out);
  EXPECT_EQ(asked.err + option.err, "");
  // The help text must open with the command's usage line.
  EXPECT_EQ(asked.out.rfind("usage: pellarc " + std::string(command.name) + " ", 0), 0u)
      << asked.out;
  const std::string man = cli::ManPage();
  // The manual page gives each command a .SS subsection headed by its name and a space.
  EXPECT_NE(man.find(".SS " + std::string(command.name) + " "), std::string::npos);
  for (const cli::OptionHelp& o : command.options) {
    EXPECT_NE(asked.out.find(o.names), std::string::npos) << o.names;
    std::string inRoff;
    // roff writes a minus as "\-", so an option named -x is looked for in the manual page as ".B
    // \-x".
    for (const char ch : std::string(o.names)) {
      inRoff += ch == '-' ? std::string("\\-") : std::string(1, ch);
    }
    EXPECT_NE(man.find(".B " + inRoff), std::string::npos) << o.names;
  }
  // The overall help lists each command indented by two spaces, and the bash completion has a case
  // branch " NAME) " for it.
  EXPECT_NE(clitest::Run({"help"}).out.find("  " + std::string(command.name) + " "),
            std::string::npos);
  EXPECT_NE(cli::BashCompletion().find(" " + std::string(command.name) + ") "),
            std::string::npos);
}

// One instance per entry of cli::CommandHelps(), each named after its command, so a newly listed
// command is checked without further changes here.
INSTANTIATE_TEST_SUITE_P(Cli, CommandHelp, ::testing::ValuesIn(cli::CommandHelps()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
