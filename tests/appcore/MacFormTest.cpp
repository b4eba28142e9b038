// The form the desktop application adds forked files in: a choice kept for
// the run of the program, MacBinary until changed; and the converting
// command both front ends share.
#include <gtest/gtest.h>

#include "app/core/ArchiveConvert.h"
#include "app/core/MacForm.h"
#include "app/core/Module1.h"
#include "appcore/ScriptedUI.h"
#include "support/TestSupport.h"

namespace {

// Lists each entry's raw path in archive order. If the open fails, the test records a failure and,
// because the loop checks IsOpen, the list is empty.
std::vector<std::string> paths(const std::filesystem::path& zip) {
  ZipArchive a;
  EXPECT_TRUE(a.Open(FolderItem(zip), false)) << a.ErrorMessage();
  std::vector<std::string> out;
  for (int32_t i = 1; a.IsOpen() && i <= a.EntryCount(); ++i) out.push_back(a.Entry(i)->RawPath());
  return out;
}

TEST(MacForm, NamesBothWays) {
  EXPECT_EQ(MacFormFromName("macosx"), ZipArchive::ForkForm::MacOSX);
  EXPECT_EQ(MacFormFromName("macbinary"), ZipArchive::ForkForm::MacBinary);
  // Names match only in lower case, and an empty name gives no form.
  EXPECT_EQ(MacFormFromName("MacOSX"), std::nullopt);
  EXPECT_EQ(MacFormFromName(""), std::nullopt);
  EXPECT_EQ(MacFormName(ZipArchive::ForkForm::MacOSX), "macosx");
  EXPECT_EQ(MacFormName(ZipArchive::ForkForm::MacBinary), "macbinary");
}

TEST(MacForm, TheApplicationAddsInTheChosenFormAndConvertsBack) {
  ForkStore::Install(nullptr);
  testsupport::TempDir tmp;
  testsupport::WriteFile(tmp / "Tool", "data");
  ASSERT_TRUE(FolderItem(tmp / "Tool").SetMacType("APPL"));
  ScriptedUI ui;
  Module1 m{ui};
  std::string error;

  // Before any SetAddForm call the choice is MacBinary, and Tool goes in as a single entry.
  EXPECT_EQ(AddForm(), ZipArchive::ForkForm::MacBinary);
  ASSERT_TRUE(Module1::MakeNewArchive(FolderItem(tmp / "mb.zip"), error)) << error;
  m.theArchiveFile = FolderItem(tmp / "mb.zip");
  m.AddFolderItemToArchive(FolderItem(tmp / "Tool"));
  EXPECT_EQ(paths(tmp / "mb.zip"), std::vector<std::string>{"Tool"});

  SetAddForm(ZipArchive::ForkForm::MacOSX);
  ASSERT_TRUE(Module1::MakeNewArchive(FolderItem(tmp / "osx.zip"), error)) << error;
  m.theArchiveFile = FolderItem(tmp / "osx.zip");
  m.AddFolderItemToArchive(FolderItem(tmp / "Tool"));
  // The choice lasts for the program's run, so it is put back at once, before the checks, to leave
  // later tests on the default.
  SetAddForm(ZipArchive::ForkForm::MacBinary);
  // The MacOSX form adds a second entry under __MACOSX/ with the AppleDouble "._" prefix beside
  // the data entry.
  EXPECT_EQ(paths(tmp / "osx.zip"), (std::vector<std::string>{"Tool", "__MACOSX/._Tool"}));
  EXPECT_TRUE(ui.messages.empty());

  const ConvertOutcome done =
      ConvertArchive(FolderItem(tmp / "osx.zip"), FolderItem(tmp / "back.zip"), ZipArchive::ForkForm::MacBinary);
  EXPECT_TRUE(done.written) << done.error;
  // The two entries of osx.zip become one converted file, and no other entry had to be copied as
  // it was.
  EXPECT_EQ(done.Summary(), "1 file converted, 0 entries copied");
  EXPECT_EQ(paths(tmp / "back.zip"), std::vector<std::string>{"Tool"});

  // back.zip exists now, so the same conversion refuses before starting and leaves the file alone.
  const ConvertOutcome taken =
      ConvertArchive(FolderItem(tmp / "osx.zip"), FolderItem(tmp / "back.zip"), ZipArchive::ForkForm::MacBinary);
  EXPECT_FALSE(taken.written);
  EXPECT_TRUE(taken.notStarted);
  EXPECT_EQ(taken.error, "The file for the converted archive exists already; it is not replaced");
}

}  // namespace
