// What the stores do with symbolic links where their own files or folders
// belong, and how one file takes another's place with its store files.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ForkStore.h"
#include "platform/ForkStoreTesting.h"

namespace fs = std::filesystem;
using forktest::ReadFork;
using forktest::StoreTest;

namespace {

OSErr WriteFork(ForkStore& store, const fs::path& file, const std::string& bytes) {
  int16_t ref = 0;
  if (OSErr err = store.OpenRF(file, fsRdWrShPerm, ref)) return err;
  int32_t count = static_cast<int32_t>(bytes.size());
  OSErr err = store.SetEOF(ref, 0);
  if (!err) err = store.FSWrite(ref, count, bytes.data());
  OSErr closed = store.FSClose(ref);
  return err ? err : closed;
}

FinderInfo Info(const std::string& type, const std::string& creator) {
  FinderInfo info;
  info.SetType(type);
  info.SetCreator(creator);
  return info;
}

bool MentionsLink() {
  return ForkStore::LastErrorText().find("symbolic link") != std::string::npos;
}

}  // namespace

// The store's own files (._NAME, .rsrc/NAME, .finf/NAME) as links to a file
// elsewhere: no write reaches that file.
TEST_P(StoreTest, StoreFilesThatAreLinksAreNeverWrittenThrough) {
  if (memory) GTEST_SKIP() << "the memory store keeps no files";
  testsupport::TempDir elsewhere;
  testsupport::WriteFile(elsewhere / "victim", "precious");
  FolderItem f = MakeFile("doc", "data");
  const std::string name = store->Name();
  std::vector<fs::path> storeFiles;
  if (name == "appledouble") {
    storeFiles = {dir / "._doc"};
  } else {
    fs::create_directory(dir / ".rsrc");
    fs::create_directory(dir / ".finf");
    storeFiles = {dir / ".rsrc" / "doc", dir / ".finf" / "doc"};
  }
  for (const fs::path& p : storeFiles) fs::create_symlink(elsewhere / "victim", p);

  WriteFork(*store, f.Path(), "fork");
  f.SetFinderInfo(Info("APPL", "abcd"));
  f.SetCreationDate(Date::FromUnixTime(1000000000));
  f.SetModificationDate(Date::FromUnixTime(1100000000));
  EXPECT_EQ(testsupport::ReadFile(elsewhere / "victim"), "precious");

  // In-place writes are refused and say why; the fork is never written
  // through (the AppleDouble store refuses every change of a linked sidecar).
  EXPECT_NE(WriteFork(*store, f.Path(), "fork"), ForkErr::noErr);
  EXPECT_TRUE(MentionsLink()) << ForkStore::LastErrorText();
  if (name == "appledouble") {
    EXPECT_FALSE(f.SetFinderInfo(Info("APPL", "abcd")));
    EXPECT_TRUE(MentionsLink()) << ForkStore::LastErrorText();
  }

  // Deleting the item takes the links themselves, never their target.
  ASSERT_TRUE(f.Delete());
  EXPECT_EQ(testsupport::ReadFile(elsewhere / "victim"), "precious");
  for (const fs::path& p : storeFiles) {
    struct stat st {};
    EXPECT_NE(::lstat(p.c_str(), &st), 0) << p;
  }
}

// The extfs folders as links to another folder: forks and Finder
// information never land there, whatever the write.
TEST(ExtfsLinks, StoreFoldersThatAreLinksAreRefusedForEveryWrite) {
  ForkStore::Install(std::make_shared<ExtfsStore>());
  testsupport::TempDir dir;
  testsupport::TempDir elsewhere;
  fs::create_directory(elsewhere / "rsrc");
  fs::create_directory(elsewhere / "finf");
  testsupport::WriteFile(elsewhere / "rsrc" / "doc", "their fork");
  testsupport::WriteFile(elsewhere / "finf" / "doc", std::string(32, 'x'));
  testsupport::WriteFile(elsewhere / "rsrc" / "gone", "an orphan of theirs");
  fs::create_directory_symlink(elsewhere / "rsrc", dir / ".rsrc");
  fs::create_directory_symlink(elsewhere / "finf", dir / ".finf");
  testsupport::WriteFile(dir / "doc", "data");
  FolderItem f(dir / "doc");
  const auto before = testsupport::Tree(elsewhere.path());
  ForkStore& store = *ForkStore::Current();

  struct Case {
    const char* what;
    std::function<bool()> write;
  };
  const Case cases[] = {
      {"writing the fork", [&] { return WriteFork(store, f.Path(), "new") == ForkErr::noErr; }},
      {"setting Finder info", [&] { return f.SetFinderInfo(Info("APPL", "abcd")); }},
      {"clearing Finder info", [&] { return f.SetFinderInfo(FinderInfo()); }},
      {"renaming", [&] { return FolderItem(f).Rename("other"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.write());
    EXPECT_TRUE(MentionsLink()) << ForkStore::LastErrorText();
    EXPECT_EQ(testsupport::Tree(elsewhere.path()), before);
  }
  // A folder walk's clean-up leaves what a link leads to alone.
  store.RemoveOrphans(dir.path());
  EXPECT_EQ(testsupport::Tree(elsewhere.path()), before);
  EXPECT_TRUE(fs::is_symlink(dir / ".rsrc"));
  ForkStore::Install(nullptr);
}

TEST_P(StoreTest, ReplacingAnItemTakesTheNewStoreFilesAndDropsTheOld) {
  FolderItem old = MakeFile("doc", "old data");
  ASSERT_EQ(WriteFork(*store, old.Path(), "old fork"), ForkErr::noErr);
  ASSERT_TRUE(old.SetFinderInfo(Info("OLDT", "oldc")));

  // A replacement with a fork of its own, and one with nothing stored.
  FolderItem forked = *FolderItem(dir.path()).CreateTemporaryFile();
  EXPECT_EQ(forked.Name().rfind(".pellarc-", 0), 0u);
  testsupport::WriteFile(forked.Path(), "new data");
  ASSERT_EQ(WriteFork(*store, forked.Path(), "new fork"), ForkErr::noErr);
  ASSERT_TRUE(forked.ReplaceItem(old));
  EXPECT_EQ(forked.Path(), old.Path());
  EXPECT_EQ(testsupport::ReadFile(old.Path()), "new data");
  EXPECT_EQ(ReadFork(*store, old.Path()), "new fork");
  EXPECT_EQ(old.MacType(), std::string(4, '\0'));

  FolderItem plain = *FolderItem(dir.path()).CreateTemporaryFile();
  testsupport::WriteFile(plain.Path(), "plain");
  ASSERT_TRUE(plain.ReplaceItem(old));
  EXPECT_EQ(ReadFork(*store, old.Path()), "");
  EXPECT_EQ(RawNames(), std::vector<std::string>{"doc"});
  EXPECT_FALSE(StoresAnything());
}

TEST_P(StoreTest, AFailedReplacementLeavesBothItemsAsTheyWere) {
  // A folder can't be replaced by a file: the move fails after the store
  // files were set aside, which must all come back.
  fs::create_directory(dir / "doc");
  FolderItem folder(dir / "doc");
  ASSERT_TRUE(folder.SetFinderInfo(Info("fold", "abcd")));
  FolderItem temp = *FolderItem(dir.path()).CreateTemporaryFile();
  testsupport::WriteFile(temp.Path(), "new data");
  ASSERT_EQ(WriteFork(*store, temp.Path(), "new fork"), ForkErr::noErr);
  const std::vector<std::string> before = RawNames();

  EXPECT_FALSE(temp.ReplaceItem(folder));
  EXPECT_EQ(RawNames(), before);
  EXPECT_EQ(folder.MacType(), "fold");
  EXPECT_EQ(ReadFork(*store, temp.Path()), "new fork");
  EXPECT_EQ(testsupport::ReadFile(temp.Path()), "new data");
  EXPECT_NE(temp.Path(), folder.Path());
}

// A sidecar that is a link goes as the link itself when its file is
// replaced: the new file's own sidecar (or none) takes its place.
TEST(AppleDoubleLinks, ReplacingAFileReplacesItsLinkedSidecarNotItsTarget) {
  ForkStore::Install(std::make_shared<AppleDoubleStore>());
  testsupport::TempDir dir;
  testsupport::TempDir elsewhere;
  testsupport::WriteFile(elsewhere / "victim", "precious");
  testsupport::WriteFile(dir / "doc", "old");
  fs::create_symlink(elsewhere / "victim", dir / "._doc");
  FolderItem temp = *FolderItem(dir.path()).CreateTemporaryFile();
  ASSERT_EQ(WriteFork(*ForkStore::Current(), temp.Path(), "fork"), ForkErr::noErr);
  ASSERT_TRUE(temp.ReplaceItem(FolderItem(dir / "doc")));
  EXPECT_FALSE(fs::is_symlink(dir / "._doc"));
  EXPECT_EQ(ReadFork(*ForkStore::Current(), dir / "doc"), "fork");
  EXPECT_EQ(testsupport::ReadFile(elsewhere / "victim"), "precious");
  ForkStore::Install(nullptr);
}
