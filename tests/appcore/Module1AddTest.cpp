/*
 * Drives Module1's add commands through ScriptedUI. Each test starts from a fresh archive and a
 * small source tree. Afterwards the test reads the archive back and checks its entry paths, the
 * rows listed and any messages shown. Dialog answers come from ui.fileAnswers; with none scripted,
 * a dialog counts as cancelled.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/core/Module1.h"
#include "appcore/ScriptedUI.h"
#include "engine/ZipArchive.h"
#include "support/TestSupport.h"

namespace {
// Each test gets its own temporary folder. It holds a new a.zip, set as the current archive, and
// src: a Docs folder containing an Old subfolder, plus two loose files.
struct Fixture {
  testsupport::TempDir tmp;
  ScriptedUI ui;
  Module1 m{ui};
  Fixture() {
    std::string error;
    EXPECT_TRUE(Module1::MakeNewArchive(FolderItem(tmp / "a.zip"), error)) << error;
    m.theArchiveFile = FolderItem(tmp / "a.zip");
    std::filesystem::create_directories(tmp / "src/Docs/Old");
    testsupport::WriteFile(tmp / "src/Docs/read me.txt", "hello");
    testsupport::WriteFile(tmp / "src/Docs/Old/deep.txt", "deep");
    testsupport::WriteFile(tmp / "src/one.txt", "1");
    testsupport::WriteFile(tmp / "src/two.txt", "2");
  }
  std::vector<std::string> paths() {
    ZipArchive a;
    EXPECT_TRUE(a.Open(FolderItem(tmp / "a.zip"), false)) << a.ErrorMessage();
    std::vector<std::string> out;
    // Entries are numbered from 1 up to EntryCount.
    for (int32_t i = 1; i <= a.EntryCount(); ++i) out.push_back(a.Entry(i)->RawPath());
    return out;
  }
};
}  // namespace

TEST(AddCommand, AFolderGoesInWithEverythingBelowIt) {
  Fixture f;
  f.ui.fileAnswers = {FolderItem(f.tmp / "src/Docs")};
  f.m.AddFolderToArchiveDialog();
  // Paths start at the chosen folder's own name, with the folder entry first. The whole folder
  // gets a single row, named Docs.
  EXPECT_EQ(f.paths(), (std::vector<std::string>{"Docs/", "Docs/read me.txt", "Docs/Old/deep.txt"}));
  EXPECT_EQ(f.ui.dialogs.at(0).prompt, "Select a folder to add to this archive.");
  ASSERT_EQ(f.ui.rows.size(), 1u);
  EXPECT_EQ(f.ui.rows[0].Cell(ListRow::kName), "Docs");
  EXPECT_TRUE(f.ui.messages.empty());
}

TEST(AddCommand, DroppedItemsAreAddedInTurnAndListedOnce) {
  Fixture f;
  f.m.DropItems({FolderItem(f.tmp / "src/one.txt"), FolderItem(f.tmp / "src/two.txt"),
                 FolderItem(f.tmp / "src/Docs")});
  EXPECT_EQ(f.paths(), (std::vector<std::string>{"one.txt", "two.txt", "Docs/", "Docs/read me.txt",
                                                 "Docs/Old/deep.txt"}));
  EXPECT_EQ(f.ui.rows.size(), 3u);
  EXPECT_FALSE(f.ui.progressShowing);
}

TEST(AddCommand, CancellingTheDialogChangesNothing) {
  Fixture f;
  f.m.AddItemsToArchiveDialog();
  EXPECT_EQ(f.ui.dialogs.at(0).title, "Add a file to this archive");
  EXPECT_EQ(f.ui.dialogs.at(0).actionButton, "Add file");
  // A newly made archive holds just the "/" entry, so this shows that nothing was added.
  EXPECT_EQ(f.paths(), (std::vector<std::string>{"/"}));
}

TEST(AddCommand, ItemsThatCannotBeAddedAreReported) {
  // Permission bits do not stop root, so the unreadable file would be added and nothing reported.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  Fixture f;
  std::filesystem::permissions(f.tmp / "src/Docs/read me.txt", std::filesystem::perms::none);
  f.m.AddFolderItemToArchive(FolderItem(f.tmp / "src/Docs"));
  ASSERT_EQ(f.ui.messages.size(), 1u);
  EXPECT_NE(f.ui.messages[0].find("read me.txt"), std::string::npos);
  // Only the unreadable file is missing; the rest of the folder still goes in.
  EXPECT_EQ(f.paths(), (std::vector<std::string>{"Docs/", "Docs/Old/deep.txt"}));
}

TEST(AddCommand, AMissingItemIsReported) {
  Fixture f;
  f.m.AddFolderItemToArchive(FolderItem(f.tmp / "src/vanished.txt"));
  ASSERT_EQ(f.ui.messages.size(), 1u);
  EXPECT_NE(f.ui.messages[0].find("vanished.txt: "), std::string::npos);
  // The missing item gets a message beginning with its name, and the archive keeps only its "/"
  // entry.
  EXPECT_EQ(f.paths(), (std::vector<std::string>{"/"}));
}

TEST(AddCommand, AddingAnItemAgainReplacesItsEntriesAndKeepsOneRow) {
  Fixture f;
  f.m.DropItems({FolderItem(f.tmp / "src/one.txt"), FolderItem(f.tmp / "src/Docs")});
  testsupport::WriteFile(f.tmp / "src/one.txt", "changed");
  f.m.DropItems({FolderItem(f.tmp / "src/Docs"), FolderItem(f.tmp / "src/one.txt")});
  // The second drop comes in the other order, yet both entries and rows keep the order of the
  // first add. one.txt holds its place with no second copy.
  EXPECT_EQ(f.paths(),
            (std::vector<std::string>{"one.txt", "Docs/", "Docs/read me.txt", "Docs/Old/deep.txt"}));
  ASSERT_EQ(f.ui.rows.size(), 2u);
  EXPECT_EQ(f.ui.rows[0].Cell(ListRow::kName), "one.txt");
  EXPECT_EQ(f.ui.rows[1].Cell(ListRow::kName), "Docs");
  EXPECT_TRUE(f.ui.messages.empty());
}
