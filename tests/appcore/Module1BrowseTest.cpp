// Folders known only through their contents, browsing into folders, the Mac
// details of rows, testing the archive, and what the progress sheet is told.
#include <gtest/gtest.h>

#include "app/core/FileKinds.h"
#include "app/core/MacDetails.h"
#include "app/core/Module1.h"
#include "appcore/ScriptedUI.h"
#include "engine/ExtractSupport.h"
#include "engine/ZipArchive.h"
#include "engine/ZipBytes.h"
#include "support/TestSupport.h"

using namespace ziptest;

namespace {
// Collects one cell from each row, in row order, so a whole column can be compared at once.
std::vector<std::string> column(const std::vector<ListRow>& rows, int c) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Cell(c));
  return out;
}

struct Fixture {
  testsupport::TempDir tmp;
  ScriptedUI ui;
  Module1 m{ui};
  explicit Fixture(const std::vector<Entry>& entries) {
    Archive a;
    a.entries = entries;
    testsupport::WriteFile(tmp / "a.zip", a.Build().bytes);
    m.theArchiveFile = FolderItem(tmp / "a.zip");
    std::filesystem::create_directory(tmp / "out");
    m.RefreshFileListFromArchive();
  }
  std::vector<std::string> names() { return column(ui.rows, ListRow::kName); }
  std::vector<std::string> paths() {
    ZipArchive a;
    EXPECT_TRUE(a.Open(FolderItem(tmp / "a.zip"), false)) << a.ErrorMessage();
    std::vector<std::string> out;
    for (int32_t i = 1; i <= a.EntryCount(); ++i) out.push_back(a.Entry(i)->RawPath());
    return out;
  }
  // Finds a shown row by its name. A missing name records a failure and returns the first row so
  // that the test can go on.
  const ListRow& row(const std::string& name) {
    for (const ListRow& r : ui.rows) {
      if (r.Cell(ListRow::kName) == name) return r;
    }
    ADD_FAILURE() << "no row " << name;
    return ui.rows.front();
  }
};

// folder is the path being listed: "" for the top, otherwise ending in "/". A folder row with no
// entry of its own has an empty index.
struct ListCase {
  const char* name;
  std::vector<Entry> entries;
  std::string folder;
  std::vector<std::string> rows;   // names, in order
  std::vector<std::string> kinds;
  std::vector<std::string> sizes;  // byte counts
  std::vector<std::string> indices;
};
// Lets gtest name each parameterised case by its name alone.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
class FolderRows : public ::testing::TestWithParam<ListCase> {};
}  // namespace

// Lists with the static ListRows on a separately opened archive, so the rows checked come from the
// listing itself and not from ui.rows.
TEST_P(FolderRows, ListTheFolderContents) {
  const ListCase& c = GetParam();
  Fixture f(c.entries);
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(FolderItem(f.tmp / "a.zip"), false));
  const std::vector<ListRow> rows = Module1::ListRows(archive, c.folder);
  EXPECT_EQ(column(rows, ListRow::kName), c.rows);
  EXPECT_EQ(column(rows, ListRow::kKind), c.kinds);
  EXPECT_EQ(column(rows, ListRow::kSizeBytes), c.sizes);
  EXPECT_EQ(column(rows, ListRow::kIndex), c.indices);
}

// A folder row's size is the sum of everything beneath it: docs/b.txt (2 bytes) plus docs/c/d (1
// byte) gives 3. A folder row takes the place of its first content, not of its own entry: docs/ is
// entry 3 yet is listed before x, which is entry 2. Names that differ only in letter case make one
// folder. "/abs" and "/" add no row, and "a//b" only adds folder a.
INSTANTIATE_TEST_SUITE_P(
    Listing, FolderRows,
    ::testing::Values(
        ListCase{"OnlyNestedFilesMakeAFolderRow",
                 {{.name = "docs/b.txt", .data = "bb"}, {.name = "docs/c/d", .data = "d"}},
                 "", {"docs"}, {"Folder"}, {"3"}, {""}},
        ListCase{"AFolderEntryAfterItsContentsKeepsTheRowsPlace",
                 {{.name = "docs/b", .data = "b"}, {.name = "x", .data = "xx"},
                  {.name = "docs/", .data = ""}},
                 "", {"docs", "x"}, {"Folder", "File"}, {"1", "2"}, {"3", "2"}},
        ListCase{"LetterCaseMakesNoSecondFolder",
                 {{.name = "docs/a", .data = "a"}, {.name = "DOCS/b", .data = "b"}},
                 "", {"docs"}, {"Folder"}, {"2"}, {""}},
        ListCase{"InsideAFolder",
                 {{.name = "docs/", .data = ""}, {.name = "docs/a", .data = "aaa"},
                  {.name = "docs/sub/b", .data = "b"}, {.name = "docs/sub/c", .data = "cc"},
                  {.name = "other", .data = "o"}},
                 "docs/", {"a", "sub"}, {"File", "Folder"}, {"3", "3"}, {"2", ""}},
        ListCase{"TwoLevelsDownWithoutFolderEntries",
                 {{.name = "a/b/c/d", .data = "dddd"}}, "a/b/", {"c"}, {"Folder"}, {"4"}, {""}},
        ListCase{"EmptyPathComponentsNameNoFolder",
                 {{.name = "/abs", .data = "1"}, {.name = "a//b", .data = "2"}, {.name = "/", .data = ""}},
                 "", {"a"}, {"Folder"}, {"1"}, {""}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Browsing, FoldersOpenAndCloseAndTheLineDescribesTheWholeArchive) {
  Fixture f({{.name = "top.txt", .data = std::string(3000, 't')},
             {.name = "docs/a.txt", .data = "aaa"},
             {.name = "docs/sub/b.txt", .data = "b"}});
  // Kept from the top level. The statistics line describes the whole archive, so opening folders
  // must not change it.
  const std::string whole = f.ui.statistics;
  // top.txt comes first because its entry does. docs, known only through its contents, follows.
  EXPECT_EQ(f.names(), (std::vector<std::string>{"top.txt", "docs"}));
  f.m.OpenFolder(f.row("docs"));
  EXPECT_EQ(f.m.currentFolder, "docs/");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt", "sub"}));
  // The UI is told each folder it shows.
  EXPECT_EQ(f.ui.folders.back(), "docs/");
  EXPECT_EQ(f.ui.statistics, whole);
  f.m.OpenFolder(f.row("sub"));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"b.txt"}));
  f.m.OpenFolder(f.row("b.txt"));  // a file row opens nothing
  EXPECT_EQ(f.m.currentFolder, "docs/sub/");
  // Going up moves one level, from docs/sub/ to docs/. Further calls stop at the top, "".
  f.m.FolderUp();
  EXPECT_EQ(f.m.currentFolder, "docs/");
  f.m.FolderUp();
  f.m.FolderUp();  // nothing above the top
  EXPECT_EQ(f.m.currentFolder, "");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"top.txt", "docs"}));
}

TEST(Browsing, DeletingTheLastOfAFolderShowsTheFolderAbove) {
  Fixture f({{.name = "docs/sub/b.txt", .data = "b"}, {.name = "z", .data = "z"}});
  f.m.OpenFolder(f.row("docs"));
  f.m.OpenFolder(f.row("sub"));
  // b.txt was the only entry under docs, so deleting it empties both docs/sub/ and docs/, and the
  // list falls back to the top level.
  f.m.DeleteSelectedItems({f.row("b.txt")});
  EXPECT_EQ(f.paths(), (std::vector<std::string>{"z"}));
  EXPECT_EQ(f.m.currentFolder, "");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"z"}));
}

TEST(Browsing, AnEmptyFolderEntryOpensToAnEmptyList) {
  Fixture f({{.name = "empty/", .data = ""}, {.name = "z", .data = "z"}});
  // A folder entry with nothing beneath it still opens, giving an empty list.
  f.m.OpenFolder(f.row("empty"));
  EXPECT_EQ(f.m.currentFolder, "empty/");
  EXPECT_TRUE(f.ui.rows.empty());
}

// A folder with no entry of its own is acted on through the entries under its path, a/1 and a/2.
// ab shares the letter a but not the "a/" prefix, so both extraction and deletion leave it alone.
TEST(FolderWithoutEntry, DeleteAndExtractCoverItsContents) {
  Fixture f({{.name = "a/1", .data = "one"}, {.name = "a/2", .data = "two"},
             {.name = "ab", .data = "not in a"}});
  // The scripted answer is the destination that the folder dialog returns.
  f.ui.fileAnswers = {FolderItem(f.tmp / "out")};
  f.m.ExtractSelectedItems({f.row("a")});
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "out/a/1"), "one");
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "out/a/2"), "two");
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "out/ab"));
  f.m.DeleteSelectedItems({f.row("a")});
  EXPECT_EQ(f.paths(), (std::vector<std::string>{"ab"}));
}

TEST(ExtractAll, EveryEntryWhateverTheListShows) {
  Fixture f({{.name = "x/y/z", .data = "z"}, {.name = "top", .data = "t"}});
  // The list is opened into x first, to show that extracting everything ignores the current
  // folder. Each entry lands under its full path.
  f.m.OpenFolder(f.row("x"));
  f.ui.fileAnswers = {FolderItem(f.tmp / "out")};
  f.m.ExtractAllItems();
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "out/x/y/z"), "z");
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "out/top"), "t");
}

TEST(ExtractRowTo, GivesTheItemAndAsksNothing) {
  Fixture f({{.name = "docs/a.txt", .data = "new"}, {.name = "b.txt", .data = "bee"}});
  std::filesystem::create_directories(f.tmp / "private/docs");
  testsupport::WriteFile(f.tmp / "private/docs/a.txt", "old");
  const FolderItem folder(f.tmp / "private");
  // The extracted item is placed straight into the given folder. A file row gives the file; a
  // folder row gives the folder.
  std::optional<FolderItem> file = f.m.ExtractRowTo(f.row("b.txt"), folder);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Path(), f.tmp / "private/b.txt");
  std::optional<FolderItem> docs = f.m.ExtractRowTo(f.row("docs"), folder);
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->Path(), f.tmp / "private/docs");
  // The old private/docs/a.txt is overwritten without a replace question, a dialog or the progress
  // sheet, and destFolder stays unset.
  EXPECT_EQ(testsupport::ReadFile(f.tmp / "private/docs/a.txt"), "new");
  EXPECT_TRUE(f.ui.replaceQuestions.empty());
  EXPECT_TRUE(f.ui.dialogs.empty());
  EXPECT_FALSE(f.ui.progressShowing);
  EXPECT_FALSE(f.m.destFolder.has_value());
}

TEST(TestArchive, NamesEveryFailedAndSkippedEntry) {
  Fixture f({{.name = "good", .data = "fine"},
             {.name = "docs/", .data = ""},
             {.name = "docs/bad", .data = "two", .crc = 0x12345678},
             {.name = "odd", .data = "x", .method = 99}});
  // docs/bad carries a wrong CRC, so it fails. odd uses method 99 and is reported as skipped
  // rather than failed. The folder entry docs/ is not counted among the two tested.
  f.m.TestArchive();
  ASSERT_EQ(f.ui.testReports.size(), 1u);
  const TestReport& r = f.ui.testReports[0];
  EXPECT_EQ(r.Summary(), "2 entries tested, 1 failed, 1 skipped");
  ASSERT_EQ(r.Lines().size(), 2u);
  // rfind with position 0 equals 0 only when the line starts with the prefix. The cause that
  // follows it may vary.
  EXPECT_EQ(r.Lines()[0].rfind("Test of \"docs/bad\" failed: ", 0), 0u);
  EXPECT_EQ(r.Lines()[1].rfind("Skipped \"odd\": ", 0), 0u);
  EXPECT_FALSE(f.ui.progressShowing);
  // The archive is only read.
  EXPECT_EQ(f.paths().size(), 4u);
}

TEST(TestArchive, AHealthyArchivePasses) {
  Fixture f({{.name = "a", .data = "1"}, {.name = "b", .data = "22"}});
  f.m.TestArchive();
  ASSERT_EQ(f.ui.testReports.size(), 1u);
  EXPECT_TRUE(f.ui.testReports[0].Passed());
  EXPECT_EQ(f.ui.testReports[0].Summary(), "2 entries tested, no errors");
  // The bar knew the total and reached it.
  ASSERT_FALSE(f.ui.progress.empty());
  // The total is the entries' bytes, 1 + 2 = 3. done reaches it, and the last step names the last
  // entry, b.
  EXPECT_EQ(f.ui.progress.back().total, 3);
  EXPECT_EQ(f.ui.progress.back().done, 3);
  EXPECT_EQ(f.ui.progress.back().item, "Testing \"b\"");
}

TEST(TestArchive, CancelStopsAndSaysSo) {
  Fixture f({{.name = "a", .data = "1"}, {.name = "b", .data = "2"}, {.name = "c", .data = "3"}});
  // With 0 checks allowed, the first cancel check stops the test before any entry is tested.
  f.ui.stopAfterChecks = 0;
  f.m.TestArchive();
  ASSERT_EQ(f.ui.testReports.size(), 1u);
  EXPECT_TRUE(f.ui.testReports[0].stopped);
  EXPECT_EQ(f.ui.testReports[0].Summary(), "0 entries tested, no errors, stopped");
}

namespace {
// The archive holds one 1-byte entry, "kept". The sources are Docs, with files of 1000 and 2000
// bytes, plus a 1-byte one.txt.
struct AddFixture {
  testsupport::TempDir tmp;
  ScriptedUI ui;
  Module1 m{ui};
  AddFixture() {
    Archive a;
    a.entries = {{.name = "kept", .data = "k"}};
    testsupport::WriteFile(tmp / "a.zip", a.Build().bytes);
    m.theArchiveFile = FolderItem(tmp / "a.zip");
    std::filesystem::create_directories(tmp / "src/Docs");
    testsupport::WriteFile(tmp / "src/Docs/1.txt", std::string(1000, '1'));
    testsupport::WriteFile(tmp / "src/Docs/2.txt", std::string(2000, '2'));
    testsupport::WriteFile(tmp / "src/one.txt", "1");
  }
};
}  // namespace

TEST(AddUnderTheSheet, CancelTakesTheWholeCommandBack) {
  // Stops at each check from the first to the tenth: whichever item the
  // add is on, nothing of it stays.
  for (int checks = 0; checks < 10; ++checks) {
    SCOPED_TRACE(checks);
    AddFixture f;
    f.ui.stopAfterChecks = checks;
    f.m.DropItems({FolderItem(f.tmp / "src/one.txt"), FolderItem(f.tmp / "src/Docs")});
    // Whatever the stopping point, the list shows only "kept", nothing is reported, and the
    // archive is back to its single entry.
    EXPECT_EQ(f.ui.rows.size(), 1u);
    EXPECT_TRUE(f.ui.messages.empty());
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(f.tmp / "a.zip"), false));
    EXPECT_EQ(a.EntryCount(), 1);
  }
}

TEST(AddUnderTheSheet, ACancelledAddThatReplacedEntriesIsTakenBackWhole) {
  AddFixture f;
  testsupport::WriteFile(f.tmp / "src/kept", "new k");
  // Stops once "kept" has replaced the entry of that name and Docs is on.
  f.ui.stopAfterChecks = 8;
  f.m.DropItems({FolderItem(f.tmp / "src/kept"), FolderItem(f.tmp / "src/Docs")});
  EXPECT_TRUE(f.ui.messages.empty());
  // The replaced entry is back, with its old data, and nothing else is in.
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(f.tmp / "a.zip"), false)) << a.ErrorMessage();
  ASSERT_EQ(a.EntryCount(), 1);
  EXPECT_EQ(a.Entry(1)->RawPath(), "kept");
  // One byte is the old "k", not the 5 bytes of "new k" that replaced it before the cancel.
  EXPECT_EQ(a.Entry(1)->Size64(), 1u);
  EXPECT_TRUE(a.Entry(1)->Verify()) << a.Entry(1)->ErrorMessage();
}

TEST(AddUnderTheSheet, AddByDialogShowsTheSheetWithAKnownTotal) {
  AddFixture f;
  f.ui.fileAnswers = {FolderItem(f.tmp / "src/Docs")};
  f.m.AddFolderToArchiveDialog();
  // The log shows the folder dialog, then the sheet turned on.
  EXPECT_EQ(f.ui.log.front(), "folder: Add a folder to this archive");
  EXPECT_EQ(f.ui.log.at(1), "progress on");
  ASSERT_FALSE(f.ui.progress.empty());
  // Every step carries the same total, the folder's bytes: 1000 + 2000 = 3000. The total is
  // therefore known before the first file goes in.
  for (const auto& step : f.ui.progress) EXPECT_EQ(step.total, 3000) << step.item;
  EXPECT_EQ(f.ui.progress.back().done, 3000);
  EXPECT_EQ(f.ui.progress.back().item, "Adding \"Docs/2.txt\"");
  // "kept" and the new Docs row.
  EXPECT_EQ(f.ui.rows.size(), 2u);
}

TEST(Startup, AnUnreadableDocumentGivesOneMessageThenTheQuestion) {
  testsupport::TempDir tmp;
  ScriptedUI ui;
  Module1 m(ui);
  m.OpenDocument(FolderItem(tmp / "missing.zip"));
  // At startup, a document that cannot be read gives exactly three log lines: the message, the
  // question, then quit. No archive is set afterwards.
  ASSERT_EQ(ui.log.size(), 3u);
  EXPECT_EQ(ui.log[0].rfind("message: The archive \"missing.zip\" can't be read: ", 0), 0u);
  EXPECT_EQ(ui.log[1], "ask: Do you want to create a new archive or open an existing one?");
  EXPECT_EQ(ui.log[2], "quit");
  EXPECT_FALSE(m.theArchiveFile.has_value());
}

TEST(Startup, AnUnreadableDocumentLaterKeepsTheCurrentArchive) {
  Fixture f(std::vector<Entry>{{.name = "a", .data = "1"}});
  // Once the editor is loaded, the same failure only gives its message and the open archive stays.
  f.m.EditorLoaded = true;
  f.ui.log.clear();
  f.m.OpenDocument(FolderItem(f.tmp / "missing.zip"));
  ASSERT_EQ(f.ui.log.size(), 1u);
  EXPECT_EQ(f.m.theArchiveFile->Name(), "a.zip");
}

namespace {
struct KindCase {
  const char* name;
  std::string type, creator;
  MacForm form;
  std::string text;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
class KindText : public ::testing::TestWithParam<KindCase> {};
}  // namespace

// Type and creator are joined by a slash, and ", MacBinary" is added only for that form. Each
// unprintable byte, such as NUL, newline or DEL, shows as "?", while spaces stay.
TEST_P(KindText, SaysTypeCreatorAndForm) {
  const KindCase& c = GetParam();
  EXPECT_EQ(MacKindText(c.type, c.creator, c.form), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    MacDetails, KindText,
    ::testing::Values(KindCase{"Plain", "TEXT", "ttxt", MacForm::Plain, "TEXT/ttxt"},
                      KindCase{"MacBinary", "APPL", "KAHL", MacForm::MacBinary, "APPL/KAHL, MacBinary"},
                      KindCase{"FormOnly", "", "", MacForm::MacBinary, "MacBinary"},
                      KindCase{"Nothing", "", "", MacForm::Plain, ""},
                      KindCase{"UnprintableBytes", std::string("ab\0\n", 4), "c\x7f  ", MacForm::Plain,
                               "ab?" "?/c?  "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MacDetails, RowsShowKindAndResourceForkOnRequest) {
  // A short Macintosh block says TEXT/ttxt for the plain file.
  const std::string block = std::string("\x05\x27\x0c\x00ZPITTEXTttxt", 16);
  Fixture f({{.name = "plain.txt", .data = "hello", .extra = block},
             {.name = "app", .data = extracttest::MacBinaryStream(
                                 "data", std::string(300, 'r'),
                                 {.name = "app", .type = "APPL", .creator = "KAHL"})},
             {.name = "docs/", .data = ""}});
  // While macDetails is off, the Mac kind column is empty for every row.
  EXPECT_EQ(column(f.ui.rows, ListRow::kMacKind), (std::vector<std::string>{"", "", ""}));
  f.m.macDetails = true;
  // The flag takes effect only at the next refresh.
  f.m.RefreshFileListFromArchive();
  EXPECT_EQ(column(f.ui.rows, ListRow::kMacKind),
            (std::vector<std::string>{"TEXT/ttxt", "APPL/KAHL, MacBinary", ""}));
  // Only the MacBinary entry has a resource fork to show: its 300 bytes of 'r'.
  EXPECT_EQ(column(f.ui.rows, ListRow::kResourceFork),
            (std::vector<std::string>{"", "300 Bytes", ""}));
}

namespace {
// typed is the name as entered; made is the archive name expected from it.
struct SuffixCase {
  const char* name;
  std::string typed, made;
};
void PrintTo(const SuffixCase& c, std::ostream* os) { *os << c.name; }
class ArchiveSuffix : public ::testing::TestWithParam<SuffixCase> {};
}  // namespace

TEST_P(ArchiveSuffix, IsAppendedWhenMissing) {
  EXPECT_EQ(WithArchiveSuffix(GetParam().typed), GetParam().made);
}

// ".zip" is appended unless the name already ends with it, in any letter case. A trailing dot is
// kept, so "a." becomes "a..zip".
INSTANTIATE_TEST_SUITE_P(
    NewArchive, ArchiveSuffix,
    ::testing::Values(SuffixCase{"NoSuffix", "Backup", "Backup.zip"},
                      SuffixCase{"OtherSuffix", "notes.txt", "notes.txt.zip"},
                      SuffixCase{"HasIt", "a.zip", "a.zip"},
                      SuffixCase{"HasItInCapitals", "A.ZIP", "A.ZIP"},
                      SuffixCase{"OnlyTheDot", "a.", "a..zip"}),
    [](const auto& p) { return std::string(p.param.name); });
