/*
 * Drives Module1's extract commands through a ScriptedUI against zip archives built in a temporary
 * folder, then checks the files written under out and the dialogs, questions and messages the UI
 * recorded. Each Fixture writes the archive and lists it so the UI holds its rows, then makes the
 * empty target folder. A test queues folder and replace answers before calling ExtractAllItems or
 * ExtractSelectedItems. Rows are worked last to first, which the cancel and replace cases depend
 * on.
 */
#include <gtest/gtest.h>

#include "app/core/Module1.h"
#include "appcore/ScriptedUI.h"
#include "engine/ExtractSupport.h"
#include "engine/ZipBytes.h"
#include "support/TestSupport.h"

namespace {
// Members are built in declaration order, so ui exists before m is bound to it.
struct Fixture {
  testsupport::TempDir tmp;
  ScriptedUI ui;
  Module1 m{ui};

  explicit Fixture(const std::vector<ziptest::Entry>& entries) {
    ziptest::Archive a;
    a.entries = entries;
    testsupport::WriteFile(tmp / "a.zip", a.Build().bytes);
    m.theArchiveFile = FolderItem(tmp / "a.zip");
    // Listing fills ui.rows, which the tests later pass back to ExtractSelectedItems.
    m.RefreshFileListFromArchive();
    // Created empty so a cancelled command can be checked to leave it empty.
    std::filesystem::create_directory(tmp / "out");
  }
  bool has(const std::string& path) { return std::filesystem::exists(tmp / "out" / path); }
};
}  // namespace

TEST(ExtractCommand, AllRowsAskOnceForTheFolder) {
  // The loose row has no entry of its own, yet its file still lands under out/loose.
  Fixture f({{.name = "a.txt", .data = "aaa"},
             {.name = "docs/", .data = ""},
             {.name = "docs/b.txt", .data = "bb"},
             {.name = "loose/c.txt", .data = "c"}});  // a folder without an entry
  f.ui.fileAnswers = {FolderItem(f.tmp / "out")};
  f.m.ExtractAllItems();
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "out/a.txt"), "aaa");
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "out/docs/b.txt"), "bb");
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "out/loose/c.txt"), "c");
  EXPECT_EQ(f.ui.dialogs.size(), 1u);
  EXPECT_EQ(f.ui.dialogs[0].prompt, "Select the folder where you would like to extract into.");
  EXPECT_EQ(f.ui.dialogs[0].actionButton, "Extract");
  // The chosen folder is held only for the command; once it ends destFolder is empty, so the next
  // command has to ask again.
  EXPECT_FALSE(f.m.destFolder.has_value());
  EXPECT_FALSE(f.ui.progressShowing);
  // A second command asks again.
  f.m.ExtractSelectedItems({f.ui.rows[0]});
  EXPECT_EQ(f.ui.dialogs.size(), 2u);
}

TEST(ExtractCommand, CancellingTheFolderExtractsNothing) {
  Fixture f({{.name = "a.txt", .data = "aaa"}, {.name = "b.txt", .data = "b"}});
  // No folder answer is queued, so the dialog returns no folder and the whole command ends before
  // any row is worked.
  f.m.ExtractAllItems();
  EXPECT_EQ(f.ui.dialogs.size(), 1u);  // asked once, not once a row
  EXPECT_TRUE(std::filesystem::is_empty(f.tmp / "out"));
  EXPECT_FALSE(f.ui.progressShowing);
}

TEST(ExtractCommand, AFailingEntryEndsItsRowOnly) {
  // The stored checksum of docs/2 does not match its data, so its extraction fails; docs/3, later
  // in the same row, is never reached, while z.txt, a row of its own, still is.
  Fixture f({{.name = "docs/", .data = ""},
             {.name = "docs/1", .data = "one"},
             {.name = "docs/2", .data = "two", .crc = 0x12345678},  // damaged
             {.name = "docs/3", .data = "three"},
             {.name = "z.txt", .data = "zz"}});
  f.ui.fileAnswers = {FolderItem(f.tmp / "out")};
  f.m.ExtractAllItems();
  EXPECT_TRUE(f.has("docs/1"));
  EXPECT_FALSE(f.has("docs/2"));
  EXPECT_FALSE(f.has("docs/3"));
  EXPECT_TRUE(f.has("z.txt"));
  ASSERT_EQ(f.ui.messages.size(), 1u);
  // rfind at position 0 checks only that the message starts with this text; the reason after it is
  // not fixed.
  EXPECT_EQ(f.ui.messages[0].rfind("Extraction of \"docs/2\" failed: ", 0), 0u);
}

TEST(ExtractCommand, CancelOnTheSheetStopsAndKeepsWhatWasDone) {
  Fixture f({{.name = "a", .data = "1"}, {.name = "b", .data = "2"}, {.name = "c", .data = "3"}});
  f.ui.fileAnswers = {FolderItem(f.tmp / "out")};
  // Cancel is pressed while the second row starts: the first row's entry
  // (rows go last to first) asks once before it and twice from its progress.
  f.ui.stopAfterChecks = 3;
  f.m.ExtractAllItems();
  EXPECT_TRUE(f.has("c"));
  EXPECT_FALSE(f.has("b"));
  EXPECT_FALSE(f.has("a"));
  EXPECT_TRUE(f.ui.messages.empty());
  EXPECT_FALSE(f.ui.progressShowing);
}

TEST(ExtractCommand, AReadOnlyArchiveExtracts) {
  Fixture f(std::vector<ziptest::Entry>{{.name = "a.txt", .data = "aaa"}});
  // The archive is locked, yet extraction must still read it; the byte comparison afterwards shows
  // nothing wrote to it.
  ASSERT_TRUE(FolderItem(f.tmp / "a.zip").SetLocked(true));
  const std::string before = testsupport::ReadFile(f.tmp / "a.zip");
  f.ui.fileAnswers = {FolderItem(f.tmp / "out")};
  f.m.ExtractAllItems();
  EXPECT_TRUE(f.has("a.txt"));
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "a.zip"), before);
}

// Files that are there already: asked about once each, Replace All and Skip
// All answering the rest of the command, Stop ending it.
namespace {
using Choice = UserInterface::ReplaceChoice;
// One scripted run: the replace answers in the order they are asked, and the expected outcome.
struct ReplaceCase {
  const char* name;
  std::deque<Choice> answers;
  // Contents of a, b and c afterwards; how many questions were asked.
  std::string a, b, c;
  size_t asked;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ExtractOverExisting : public ::testing::TestWithParam<ReplaceCase> {};
}  // namespace

TEST_P(ExtractOverExisting, AsksPerFileUntilAnsweredForAll) {
  const ReplaceCase& c = GetParam();
  // Rows go last to first: c, then b, then a.
  Fixture f({{.name = "a", .data = "new a"}, {.name = "b", .data = "new b"},
             {.name = "c", .data = "new c"}});
  // Every target file exists beforehand, so each row meets a name conflict.
  for (const char* name : {"a", "b", "c"}) {
    testsupport::WriteFile(f.tmp / "out" / name, std::string("old ") + name);
  }
  f.ui.fileAnswers = {FolderItem(f.tmp / "out")};
  f.ui.replaceAnswers = c.answers;
  f.m.ExtractAllItems();
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "out/a"), c.a);
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "out/b"), c.b);
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "out/c"), c.c);
  EXPECT_EQ(f.ui.replaceQuestions.size(), c.asked);
  // The first question is always about c, the first row worked, in the folder named out.
  EXPECT_EQ(f.ui.replaceQuestions.at(0),
            "\"c\" in \"out\" exists already. Do you want to replace it?");
  EXPECT_TRUE(f.ui.messages.empty());
  EXPECT_FALSE(f.ui.progressShowing);
}

// Trace of ReplaceAll: c is asked and skipped, so it stays old; b is answered ReplaceAll and
// becomes new; a is then replaced with no question, giving 2 asked. In StopKeepsWhatWasDone, c is
// already replaced when Stop comes at b, and a is left untouched.
INSTANTIATE_TEST_SUITE_P(
    Answers, ExtractOverExisting,
    ::testing::Values(
        ReplaceCase{"ReplaceSkipReplace", {Choice::Replace, Choice::Skip, Choice::Replace},
                    "new a", "old b", "new c", 3},
        ReplaceCase{"ReplaceAll", {Choice::Skip, Choice::ReplaceAll}, "new a", "new b", "old c",
                    2},
        ReplaceCase{"SkipAll", {Choice::Replace, Choice::SkipAll}, "old a", "old b", "new c", 2},
        ReplaceCase{"StopKeepsWhatWasDone", {Choice::Replace, Choice::Stop}, "old a", "old b",
                    "new c", 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ExtractCommand, TwoEntriesOfOneCommandOnOnePathAsk) {
  // The MacBinary entry (its row goes first) gets its Macintosh name "x"
  // back, which the other entry has too.
  Fixture f({{.name = "x", .data = "plain"},
             {.name = "x.bin",
              .data = extracttest::MacBinaryStream("mac data", "fork", {.name = "x"})}});
  f.ui.fileAnswers = {FolderItem(f.tmp / "out")};
  // Skip keeps the file the MacBinary row wrote first, so x holds its data fork rather than plain.
  f.ui.replaceAnswers = {Choice::Skip};
  f.m.ExtractAllItems();
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "out/x"), "mac data");
  ASSERT_EQ(f.ui.replaceQuestions.size(), 1u);
  // A clash with a file this same command wrote is asked about in its own wording, not as a file
  // that was there already.
  EXPECT_EQ(f.ui.replaceQuestions[0],
            "\"x\" in \"out\" was just extracted from another entry of this archive. Do you want "
            "to replace it?");
}
