// The desktop list and commands with archives as macOS makes them: a file
// and its AppleDouble companion are one row, extracted and deleted together.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/Module1.h"
#include "appcore/ScriptedUI.h"
#include "engine/AppleDoubleBytes.h"
#include "engine/ExtractSupport.h"
#include "engine/ZipArchive.h"
#include "platform/ForkStore.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Builds one archive that holds each pairing case: Report with its __MACOSX companion, a MacBinary
// entry, a plain file, a companion whose file is absent (Lonely), and a companion nested below
// Folder.
struct Fixture {
  testsupport::TempDir tmp;
  ScriptedUI ui;
  Module1 m{ui};

  Fixture() {
    // Installed here and again in the destructor, so each test starts and ends with the same store
    // whatever an earlier test left.
    ForkStore::Install(nullptr);
    ziptest::Archive a;
    a.entries = {
        {.name = "Report", .data = "report"},
        {.name = "__MACOSX/"},
        {.name = "__MACOSX/._Report",
         .data = adtest::Bytes({.type = "W8BN", .creator = "MSWD", .rsrc = "fork"})},
        {.name = "Mac File", .data = extracttest::MacBinaryStream("data", "rsrc"),
         .extra = ziptest::Block(0x2605, "ZPIT\x07Read MeTEXTttxt")},
        {.name = "plain.txt", .data = "plain"},
        {.name = "__MACOSX/._Lonely",
         .data = adtest::Bytes({.type = "ttro", .creator = "ttxt", .rsrc = "lone fork"})},
        {.name = "Folder/"},
        {.name = "Folder/Inner", .data = "inner"},
        {.name = "__MACOSX/Folder/._Inner",
         .data = adtest::Bytes({.type = "APPL", .creator = "INNR", .rsrc = "inner fork"})},
    };
    testsupport::WriteFile(tmp / "a.zip", a.Build().bytes);
    m.theArchiveFile = FolderItem(tmp / "a.zip");
    m.RefreshFileListFromArchive();
    fs::create_directory(tmp / "out");
  }
  ~Fixture() { ForkStore::Install(nullptr); }
  // Returns the first row whose name cell matches, or nullptr; the tests dereference it only where
  // the name is known to be listed.
  const ListRow* row(const std::string& name) const {
    for (const ListRow& r : ui.rows) {
      if (r.Cell(ListRow::kName) == name) return &r;
    }
    return nullptr;
  }
};

TEST(MacPairRows, OneRowAFileWithItsForm) {
  Fixture f;
  const struct {
    std::string name;
    ListRow::MacForm form;
  } cases[] = {
      {"Report", ListRow::MacForm::MacOS},    {"Mac File", ListRow::MacForm::MacBinary},
      {"plain.txt", ListRow::MacForm::None},  {"Lonely", ListRow::MacForm::MacOS},
      {"Folder", ListRow::MacForm::None},
  };
  // Five rows: the __MACOSX folder and its companions make no rows of their own.
  ASSERT_EQ(f.ui.rows.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ListRow* r = f.row(c.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->macForm, c.form);
  }
  EXPECT_EQ(f.row("__MACOSX"), nullptr);
  // Lonely has no data entry, so its row counts 0 bytes.
  EXPECT_EQ(f.row("Lonely")->SizeBytes(), 0);
}

TEST(MacPairRows, ExtractingRowsMergesTheForks) {
  Fixture f;
  f.ui.fileAnswers = {FolderItem(f.tmp / "out")};
  f.m.ExtractAllItems();
  // The front message is streamed only when the check fails, which is exactly when there is one.
  EXPECT_TRUE(f.ui.messages.empty()) << f.ui.messages.front();
  // Companions are merged into their files and never written out as a __MACOSX folder.
  EXPECT_FALSE(fs::exists(f.tmp / "out/__MACOSX"));

  // Mac File is expected under the name Read Me with type TEXT; Lonely gets an empty data fork
  // together with its type and resource fork.
  const struct {
    std::string path;
    std::string data;
    std::string type;
    std::string fork;
  } cases[] = {
      {"Report", "report", "W8BN", "fork"},
      {"Lonely", "", "ttro", "lone fork"},
      {"Folder/Inner", "inner", "APPL", "inner fork"},
      {"Read Me", "data", "TEXT", "rsrc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const FolderItem file(f.tmp / "out" / c.path);
    EXPECT_EQ(testsupport::ReadFile(file.Path()), c.data);
    EXPECT_EQ(file.MacType(), c.type);
    EXPECT_EQ(extracttest::ResourceFork(file.Path()), c.fork);
  }
}

TEST(MacPairRows, DeletingARowTakesItsCompanion) {
  Fixture f;
  // Removing Report and Lonely also removes __MACOSX/._Report and __MACOSX/._Lonely; the __MACOSX/
  // folder entry and Folder's pair stay, as the list below shows.
  f.m.DeleteSelectedItems({*f.row("Report"), *f.row("Lonely")});
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(FolderItem(f.tmp / "a.zip"), false));
  std::vector<std::string> left;
  // Entries are numbered from 1 and read here from the rewritten file.
  for (int32_t i = 1; i <= archive.EntryCount(); ++i) left.push_back(archive.Entry(i)->RawPath());
  EXPECT_EQ(left, (std::vector<std::string>{"__MACOSX/", "Mac File", "plain.txt", "Folder/",
                                            "Folder/Inner", "__MACOSX/Folder/._Inner"}));
}

}  // namespace
