// The fork stores behind FolderItem, each store through the same tests.
#include <sys/stat.h>

#include "platform/ForkStore.h"
#include "platform/ForkStoreTesting.h"
#include "platform/TypeCreatorTable.h"

namespace fs = std::filesystem;
using forktest::ReadFork;
using forktest::StoreTest;

namespace {

// Writes a whole resource fork through the File-Manager-like interface.
OSErr WriteFork(ForkStore& store, const fs::path& file, const std::string& bytes) {
  // The fork is opened for read/write and cut to zero length before the write. A fork opened for
  // writing starts out holding the old one, as ForkBeingWrittenReplacesTheOldOneOnlyAtClose
  // checks, so without SetEOF a shorter new fork would keep the old one's tail.
  int16_t ref = 0;
  if (OSErr err = store.OpenRF(file, fsRdWrShPerm, ref)) return err;
  // When emptying fails, the ref is still closed so it is not left open, and SetEOF's error is the
  // one returned.
  if (OSErr err = store.SetEOF(ref, 0)) {
    store.FSClose(ref);
    return err;
  }
  int32_t count = static_cast<int32_t>(bytes.size());
  // count is in/out: it goes in as the number of bytes to write, and the store may change it.
  OSErr err = store.FSWrite(ref, count, bytes.data());
  OSErr closed = store.FSClose(ref);
  // The write's error wins over the close's. A failure that FSClose alone reports still reaches
  // the caller, which matters because the new fork takes the old one's place only at close.
  return err ? err : closed;
}

// flags defaults to 0, so callers that pass only the type and creator get a FinderInfo with no
// Finder flags set.
FinderInfo Info(const std::string& type, const std::string& creator, uint16_t flags = 0) {
  FinderInfo info;
  info.SetType(type);
  info.SetCreator(creator);
  info.SetFlags(flags);
  return info;
}

}  // namespace

// The 1000-byte pattern goes in through WriteFork and comes back whole, while the data fork keeps
// its own bytes.
TEST_P(StoreTest, ForkAccessFollowsTheFileManagerRules) {
  FolderItem f = MakeFile("doc", "data fork");
  std::string fork = forktest::PatternBytes(1000);
  ASSERT_EQ(WriteFork(*store, f.Path(), fork), ForkErr::noErr);
  EXPECT_EQ(f.ResourceForkLength(), 1000);
  EXPECT_EQ(ReadFork(*store, f.Path()), fork);
  EXPECT_EQ(testsupport::ReadFile(f.Path()), "data fork");

  int16_t ref = 0;
  // The fork is opened with fsCurPerm. The writes and the truncation below both fail with
  // wrPermErr, so this ref reads only.
  ASSERT_EQ(store->OpenRF(f.Path(), fsCurPerm, ref), ForkErr::noErr);
  char buf[16];
  int32_t count = 1;
  EXPECT_EQ(store->FSWrite(ref, count, buf), ForkErr::wrPermErr);
  EXPECT_EQ(store->SetEOF(ref, 0), ForkErr::wrPermErr);
  // 1001 is one past the 1000-byte end, so it gives eofErr, while a negative start offset gives
  // posErr.
  EXPECT_EQ(store->SetFPos(ref, fsFromStart, 1001), ForkErr::eofErr);
  EXPECT_EQ(store->SetFPos(ref, fsFromStart, -1), ForkErr::posErr);
  // Counting back 10 from the logical end puts the mark at 990.
  ASSERT_EQ(store->SetFPos(ref, fsFromLEOF, -10), ForkErr::noErr);
  count = 16;
  // 16 bytes are asked for from 990, but only 10 remain. The store answers eofErr, cuts count down
  // to 10, still delivers the last 10 bytes, and leaves the mark at 1000.
  EXPECT_EQ(store->FSRead(ref, count, buf), ForkErr::eofErr);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(std::string(buf, 10), fork.substr(990));
  int32_t pos = 0;
  EXPECT_EQ(store->GetFPos(ref, pos), ForkErr::noErr);
  EXPECT_EQ(pos, 1000);
  EXPECT_EQ(store->FSClose(ref), ForkErr::noErr);
  // Once the ref is closed it is no longer valid: closing it again or asking for its EOF gives
  // rfNumErr.
  EXPECT_EQ(store->FSClose(ref), ForkErr::rfNumErr);
  EXPECT_EQ(store->GetEOF(ref, count), ForkErr::rfNumErr);

  EXPECT_EQ(store->OpenRF(dir / "missing", fsCurPerm, ref), ForkErr::fnfErr);
  // Opening for writing does not create a missing file, so write permission also gets fnfErr.
  EXPECT_EQ(store->OpenRF(dir / "missing", fsRdWrShPerm, ref), ForkErr::fnfErr);
  fs::create_directory(dir / "folder");
  // A folder has no resource fork to open, which gives notAFileErr rather than fnfErr.
  EXPECT_EQ(store->OpenRF(dir / "folder", fsCurPerm, ref), ForkErr::notAFileErr);
}

TEST_P(StoreTest, ForkBeingWrittenReplacesTheOldOneOnlyAtClose) {
  FolderItem f = MakeFile("doc");
  ASSERT_EQ(WriteFork(*store, f.Path(), "old fork"), ForkErr::noErr);
  int16_t ref = 0;
  ASSERT_EQ(store->OpenRF(f.Path(), fsRdWrShPerm, ref), ForkErr::noErr);
  int32_t eof = 0;
  EXPECT_EQ(store->GetEOF(ref, eof), ForkErr::noErr);
  // 8 is the length of "old fork".
  EXPECT_EQ(eof, 8) << "a fork opened for writing starts as the old one";
  ASSERT_EQ(store->SetEOF(ref, 0), ForkErr::noErr);
  int32_t count = 3;
  ASSERT_EQ(store->FSWrite(ref, count, "new"), ForkErr::noErr);
  // ReadFork opens a second, read-only ref while the writing ref is still open, and it still sees
  // the old fork.
  EXPECT_EQ(ReadFork(*store, f.Path()), "old fork");
  ASSERT_EQ(store->FSClose(ref), ForkErr::noErr);
  EXPECT_EQ(ReadFork(*store, f.Path()), "new");
}

// Writing an empty fork through WriteFork must leave only the data file "doc" in the folder, with
// no store files around it.
TEST_P(StoreTest, EmptyingTheForkRemovesStoreFilesThatHoldNothingElse) {
  FolderItem f = MakeFile("doc");
  ASSERT_EQ(WriteFork(*store, f.Path(), "fork"), ForkErr::noErr);
  EXPECT_TRUE(StoresAnything());
  ASSERT_EQ(WriteFork(*store, f.Path(), ""), ForkErr::noErr);
  EXPECT_EQ(f.ResourceForkLength(), 0);
  EXPECT_FALSE(StoresAnything());
  EXPECT_EQ(RawNames(), std::vector<std::string>{"doc"});

  // With Finder information kept, only the fork goes.
  ASSERT_TRUE(f.SetMacCreator("R*ch"));
  // The creator "R*ch" is not one the name "doc" implies, so it has to be kept. Emptying the fork
  // afterwards must drop the fork but keep the creator.
  ASSERT_EQ(WriteFork(*store, f.Path(), "fork"), ForkErr::noErr);
  ASSERT_EQ(WriteFork(*store, f.Path(), ""), ForkErr::noErr);
  EXPECT_EQ(f.ResourceForkLength(), 0);
  EXPECT_EQ(f.MacCreator(), "R*ch");
}

// A row of Finder information to set on a file named `name`. `stored` is false only where the type
// and creator are what the name already implies and nothing else is set.
struct InfoCase {
  const char* name;
  const char* type;
  const char* creator;
  uint16_t flags;
  bool stored;  // whether anything must be kept
};

TEST_P(StoreTest, FinderInfoRoundTripsAndWhatTheNameImpliesIsNotStored) {
  // "NOTES.TXT" shows that the name's extension is matched whatever its case. "README" has no
  // extension, so empty codes need no keeping, but TEXT/ttxt do. A changed creator or any flag
  // also forces storage.
  const InfoCase cases[] = {
      {"notes.txt", "TEXT", "ttxt", 0, false},
      {"NOTES.TXT", "TEXT", "ttxt", 0, false},
      {"notes.txt", "TEXT", "R*ch", 0, true},
      {"notes.txt", "TEXT", "ttxt", FinderInfo::kIsInvisible, true},
      {"photo.jpg", "JPEG", "ogle", 0, false},
      {"README", "", "", 0, false},
      {"README", "TEXT", "ttxt", 0, true},
      {"Read Me", "ttro", "ttxt", 0x0100, true},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.type + "/" + c.creator);
    FolderItem f = MakeFile(c.name);
    FinderInfo info = Info(c.type, c.creator, c.flags);
    // Cases that must store nothing get a zero name script, because a nonzero one would itself
    // have to be kept and `stored` would then be wrong.
    info.bytes[24] = 0x81;  // a name script is kept like the rest
    if (!c.stored) info.bytes[24] = 0;
    ASSERT_TRUE(f.SetFinderInfo(info)) << ForkStore::LastErrorText();
    // The whole FinderInfo comes back equal, byte 24 included, whether it was stored or derived
    // from the name.
    EXPECT_EQ(f.GetFinderInfo(), info);
    EXPECT_EQ(f.MacType(), info.Type());
    EXPECT_EQ(f.MacCreator(), info.Creator());
    EXPECT_EQ(f.FinderFlags(), c.flags);
    auto catalog = f.GetCatalogInfo();
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->finderFlags, c.flags);
    // The catalog's nameScript is byte 24 of the Finder information.
    EXPECT_EQ(catalog->nameScript, info.bytes[24]);
    EXPECT_EQ(StoresAnything(), c.stored);
    // Deleting the file must also remove whatever the store kept for it, so each case starts from
    // an empty store.
    ASSERT_TRUE(f.Delete());
    EXPECT_FALSE(StoresAnything());
  }
}

// Nothing is stored here, so the codes come from the name's extension, matched case-insensitively.
// A name with no known extension, or any folder even one ending ".txt", reports four NUL bytes.
TEST_P(StoreTest, FilesWithoutStoredInfoReportTheCodesOfTheirName) {
  FolderItem jpeg = MakeFile("Photo.JPG");
  EXPECT_EQ(jpeg.MacType(), "JPEG");
  EXPECT_EQ(jpeg.MacCreator(), "ogle");
  EXPECT_EQ(MakeFile("archive.zip").MacType(), "ZIP ");
  EXPECT_EQ(MakeFile("plain").MacType(), std::string(4, '\0'));
  fs::create_directory(dir / "folder.txt");
  EXPECT_EQ(FolderItem(dir / "folder.txt").MacType(), std::string(4, '\0'));
  // A missing item has no catalog information, and setting its type fails rather than creating a
  // record.
  EXPECT_FALSE(FolderItem(dir / "missing.txt").GetCatalogInfo().has_value());
  EXPECT_FALSE(FolderItem(dir / "missing.txt").SetMacType("TEXT"));

  // Stored information that comes to say what the name says is dropped.
  ASSERT_TRUE(jpeg.SetMacCreator("8BIM"));
  // "8BIM" differs from the "ogle" that ".JPG" implies, so it has to be stored.
  EXPECT_TRUE(StoresAnything());
  ASSERT_TRUE(jpeg.SetMacCreator("ogle"));
  // Setting the creator back to "ogle" makes the record say only what the name says, so the store
  // drops it.
  EXPECT_FALSE(StoresAnything());
}

TEST_P(StoreTest, CreationDatesRoundTripWhereTheStoreKeepsThem) {
  FolderItem f = MakeFile("doc");
  Date fsDate = f.CreationDate();
  // A date the file system reports already needs no keeping.
  EXPECT_TRUE(f.SetCreationDate(fsDate));
  // Setting the date the file system already reports succeeds on every store and keeps nothing.
  EXPECT_FALSE(StoresAnything());

  for (Date date : {Date::FromComponents(1995, 6, 15, 10, 30, 0), Date::FromComponents(1984, 1, 24),
                    Date::FromComponents(2031, 12, 31, 23, 59, 59)}) {
    SCOPED_TRACE(date.UnixTime());
    // On stores that keep creation dates, each date must read back and leave a stored record. On
    // the others, setting one fails and the reported date stays the file system's.
    if (store->KeepsCreationDates()) {
      ASSERT_TRUE(f.SetCreationDate(date)) << ForkStore::LastErrorText();
      EXPECT_EQ(f.CreationDate(), date);
      EXPECT_TRUE(StoresAnything());
    } else {
      EXPECT_FALSE(f.SetCreationDate(date));
      EXPECT_EQ(f.CreationDate(), fsDate);
    }
  }
  // The modification date stays the file system's.
  Date modified = Date::FromComponents(2001, 2, 3, 4, 5, 6);
  // The modification date is set and read back on every store, whether or not it keeps creation
  // dates.
  ASSERT_TRUE(f.SetModificationDate(modified));
  EXPECT_EQ(f.ModificationDate(), modified);
  // A missing file can't take a creation date, even the one it would report.
  EXPECT_FALSE(FolderItem(dir / "missing").SetCreationDate(fsDate));
}

TEST_P(StoreTest, LockedFilesRefuseFinderInfoAndForkWrites) {
  FolderItem f = MakeFile("doc");
  ASSERT_TRUE(f.SetMacType("TEXT"));
  ASSERT_TRUE(f.SetLocked(true));
  EXPECT_TRUE(f.Locked());
  // A locked file refuses both the FolderItem setter and the store's own SetFinderInfo, which
  // gives fLckdErr.
  EXPECT_FALSE(f.SetMacType("APPL"));
  EXPECT_EQ(store->SetFinderInfo(f.Path(), Info("APPL", "????")), ForkErr::fLckdErr);
  int16_t ref = 0;
  // Opening the fork of a locked file for writing fails with permErr, and the stored type stays
  // TEXT.
  EXPECT_EQ(store->OpenRF(f.Path(), fsRdWrShPerm, ref), ForkErr::permErr);
  EXPECT_EQ(f.MacType(), "TEXT");
  ASSERT_TRUE(f.SetLocked(false));
  EXPECT_FALSE(f.Locked());
  EXPECT_TRUE(f.SetMacType("APPL"));
}

TEST_P(StoreTest, VisibilityFollowsTheInvisibleFlagAndTheName) {
  FolderItem f = MakeFile("doc.txt");
  EXPECT_TRUE(f.Visible());
  ASSERT_TRUE(f.SetVisible(false));
  EXPECT_FALSE(f.Visible());
  // Hiding the file stores exactly kIsInvisible among the flags.
  EXPECT_EQ(f.FinderFlags(), FinderInfo::kIsInvisible);
  EXPECT_EQ(f.MacType(), "TEXT") << "the name's codes are stored along with the flag";
  ASSERT_TRUE(f.SetVisible(true));
  EXPECT_TRUE(f.Visible());
  // Once the file is visible again, the remaining information equals what "doc.txt" implies, so
  // the store keeps nothing.
  EXPECT_FALSE(StoresAnything());

  FolderItem dot = MakeFile(".profile");
  ASSERT_TRUE(dot.SetVisible(true));
  // A leading dot hides the file whatever the flag says, so SetVisible(true) succeeds yet the file
  // stays invisible.
  EXPECT_FALSE(dot.Visible());

  fs::create_directory(dir / "folder");
  FolderItem folder(dir / "folder");
  // Folders take the invisible flag too.
  ASSERT_TRUE(folder.SetVisible(false));
  EXPECT_FALSE(folder.Visible());
}

TEST_P(StoreTest, DeletingAnItemTakesItsStoreFilesAlong) {
  FolderItem f = MakeFile("doc", "data");
  ASSERT_EQ(WriteFork(*store, f.Path(), "fork"), ForkErr::noErr);
  ASSERT_TRUE(f.SetMacType("APPL"));
  // On stores that don't keep creation dates, SetCreationDate may fail, and the test goes on.
  ASSERT_TRUE(f.SetCreationDate(Date::FromComponents(1990, 1, 1)) || !store->KeepsCreationDates());
  ASSERT_TRUE(f.Delete());
  // Deleting the file removes its store files, so the folder is left empty.
  EXPECT_TRUE(RawNames().empty());
  EXPECT_FALSE(StoresAnything());

  // A folder with Finder information of its own, and holding store files
  // whose items are gone, lists as empty and can be deleted.
  fs::create_directory(dir / "folder");
  FolderItem folder(dir / "folder");
  // The folder gets Finder information of its own.
  ASSERT_TRUE(folder.SetFinderFlags(FinderInfo::kIsInvisible));
  FolderItem inner(dir / "folder" / "inner");
  testsupport::WriteFile(inner.Path(), "x");
  ASSERT_EQ(WriteFork(*store, inner.Path(), "fork"), ForkErr::noErr);
  // The inner file is removed behind FolderItem's back, so only its store files remain in the
  // folder.
  ASSERT_EQ(::unlink(inner.Path().c_str()), 0);
  // Leftover store files are not counted as items.
  EXPECT_EQ(folder.Count(), 0);
  // The folder can still be deleted, and no store files are left behind.
  ASSERT_TRUE(folder.Delete());
  EXPECT_TRUE(RawNames().empty());
  EXPECT_FALSE(StoresAnything());
}

TEST_P(StoreTest, RenamingAnItemTakesItsStoreFilesAlong) {
  FolderItem f = MakeFile("doc", "data");
  ASSERT_EQ(WriteFork(*store, f.Path(), "fork"), ForkErr::noErr);
  // The flags 0x0400 are not ones a name implies, so this information has to move with the file.
  ASSERT_TRUE(f.SetFinderInfo(Info("APPL", "abcd", 0x0400)));
  ASSERT_TRUE(f.Rename("renamed"));
  EXPECT_EQ(f.Name(), "renamed");
  EXPECT_EQ(f.ResourceForkLength(), 4);
  EXPECT_EQ(f.MacCreator(), "abcd");
  EXPECT_EQ(f.FinderFlags(), 0x0400);
  // Nothing is left under the old name "doc".
  EXPECT_EQ(FolderItem(dir / "doc").ResourceForkLength(), 0);
  EXPECT_EQ(FolderItem(dir / "doc").MacType(), std::string(4, '\0'));

  // What a gone item left under the new name is not adopted.
  FolderItem old = MakeFile("old");
  // "old" gets a fork and a type, and then its data file is unlinked directly, so only its store
  // files stay behind.
  ASSERT_EQ(WriteFork(*store, old.Path(), "stale"), ForkErr::noErr);
  ASSERT_TRUE(old.SetMacType("STAL"));
  ASSERT_EQ(::unlink(old.Path().c_str()), 0);
  FolderItem plain = MakeFile("plain");
  // Renaming "plain" to "old" must not pick up the stale fork or type left there.
  ASSERT_TRUE(plain.Rename("old"));
  EXPECT_EQ(plain.ResourceForkLength(), 0);
  EXPECT_EQ(plain.MacType(), std::string(4, '\0'));

  // A file keeps its codes when its new name implies others.
  FolderItem text = MakeFile("notes.txt");
  // The TEXT/ttxt codes that "notes.txt" implied are kept on the renamed file, not recomputed from
  // ".doc".
  ASSERT_TRUE(text.Rename("notes.doc"));
  EXPECT_EQ(text.MacType(), "TEXT");
  EXPECT_EQ(text.MacCreator(), "ttxt");

  // Taken names, bad names and locked files.
  EXPECT_FALSE(text.Rename("renamed"));
  EXPECT_FALSE(text.Rename(""));
  EXPECT_FALSE(text.Rename("a/b"));
  ASSERT_TRUE(text.SetLocked(true));
  EXPECT_FALSE(text.Rename("other"));
  EXPECT_EQ(text.Name(), "notes.doc");
}

TEST_P(StoreTest, ListingsSkipStoreFiles) {
  FolderItem a = MakeFile("a");
  FolderItem b = MakeFile("b.txt");
  fs::create_directory(dir / "c");
  ASSERT_EQ(WriteFork(*store, a.Path(), "fork"), ForkErr::noErr);
  ASSERT_TRUE(b.SetMacCreator("R*ch"));
  ASSERT_TRUE(FolderItem(dir / "c").SetFinderFlags(FinderInfo::kIsInvisible));
  FolderItem folder(dir.path());
  // Each of the three items has store data of some kind, yet the count is 3 and the 1-based items
  // come in name order, with no store file among them.
  ASSERT_EQ(folder.Count(), 3);
  EXPECT_EQ(folder.Item(1).Name(), "a");
  EXPECT_EQ(folder.Item(2).Name(), "b.txt");
  EXPECT_EQ(folder.Item(3).Name(), "c");
}

// What a folder walk asks: which items of a folder have store files, from
// its listing, and for each file its fork's length and Finder information in
// one look, the same as the separate questions answer.
TEST_P(StoreTest, WalksLearnFromTheListingAndAskOnce) {
  // APPL/Zzzz is not implied by any of the names used here, so SetFinderInfo must store it.
  FinderInfo typed;
  typed.SetType("APPL");
  typed.SetCreator("Zzzz");
  const struct {
    const char* name;
    std::string fork;
    bool setInfo;
  } files[] = {
      {"plain.txt", "", false},
      {"forked.txt", "fork", false},
      {"typed", "", true},
      {"both", "the fork", true},
  };
  // Each file ends up with a fork, stored information, both or neither, as its row says.
  for (const auto& f : files) {
    FolderItem item = MakeFile(f.name, "data");
    if (!f.fork.empty()) {
      ASSERT_EQ(WriteFork(*store, item.Path(), f.fork), ForkErr::noErr);
    }
    if (f.setInfo) {
      ASSERT_TRUE(item.SetFinderInfo(typed));
    }
  }
  // The set holds only names with store files, so "plain.txt", which has neither a fork nor stored
  // information, is left out. The memory store keeps no files, so it answers with no set at all.
  const auto listed = FolderItem(dir.path()).ItemsWithStoreFiles();
  if (memory) {
    EXPECT_FALSE(listed) << "a store without files can't tell from a listing";
  } else {
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (std::unordered_set<std::string>{"forked.txt", "typed", "both"}));
  }
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    FolderItem item(dir / f.name);
    int64_t length = -1;
    FinderInfo info;
    // With true, one call gives the fork length and Finder information, and both must match the
    // separate queries.
    item.GetFileForkInfo(true, length, info);
    EXPECT_EQ(length, item.ResourceForkLength());
    EXPECT_EQ(length, static_cast<int64_t>(f.fork.size()));
    EXPECT_EQ(info, item.GetFinderInfo());
    // Told that the listing showed no store files, the store is not asked:
    // what the name implies.
    item.GetFileForkInfo(false, length, info);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(info.Type(), std::string(f.name).ends_with(".txt") ? "TEXT" : std::string(4, '\0'));
  }
}

// The fixture runs once for each name in StoreNames, and each case takes its store's name.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::ValuesIn(forktest::StoreNames()),
                         forktest::StoreCaseName);

// --- Faults, on the in-memory store -----------------------------------------

class MemoryStoreFaults : public ::testing::Test {
 protected:
  // The memory store is installed for the process so that FolderItem calls go through it.
  // Installing nullptr afterwards brings back the default store, as ForkStoreChoice shows.
  void SetUp() override { ForkStore::Install(memory); }
  void TearDown() override { ForkStore::Install(nullptr); }
  testsupport::TempDir dir;
  std::shared_ptr<MemoryForkStore> memory = std::make_shared<MemoryForkStore>();
};

// Each fault in the loop, in writing, in emptying or in committing, must come back from WriteFork
// as its own code, while the old fork and the stored creator stay as they were.
TEST_F(MemoryStoreFaults, AFailedWriteLeavesTheOldForkAndFinderInfo) {
  testsupport::WriteFile(dir / "doc", "");
  FolderItem f(dir / "doc");
  ASSERT_EQ(WriteFork(*memory, f.Path(), "old fork"), ForkErr::noErr);
  ASSERT_TRUE(f.SetFinderInfo(Info("APPL", "abcd")));

  struct Fault {
    MemoryForkStore::Op op;
    OSErr code;
  };
  for (Fault fault : {Fault{MemoryForkStore::Op::Write, ForkErr::ioErr},
                      Fault{MemoryForkStore::Op::SetEOF, ForkErr::ioErr},
                      Fault{MemoryForkStore::Op::Commit, ForkErr::dskFulErr}}) {
    memory->InjectFault(fault.op, fault.code);
    EXPECT_EQ(WriteFork(*memory, f.Path(), "new fork"), fault.code);
    EXPECT_EQ(ReadFork(*memory, f.Path()), "old fork");
    EXPECT_EQ(f.MacCreator(), "abcd");
  }

  // A full disk half-way through: what fitted is not put in place either.
  memory->SetWriteLimit(3);
  EXPECT_EQ(WriteFork(*memory, f.Path(), "new fork"), ForkErr::dskFulErr);
  EXPECT_EQ(ReadFork(*memory, f.Path()), "old fork");
  memory->ClearFaults();
  // After ClearFaults, the same write goes through and replaces the fork.
  EXPECT_EQ(WriteFork(*memory, f.Path(), "new fork"), ForkErr::noErr);
  EXPECT_EQ(ReadFork(*memory, f.Path()), "new fork");
}

TEST_F(MemoryStoreFaults, AFailedMetadataWriteIsReported) {
  testsupport::WriteFile(dir / "doc", "");
  FolderItem f(dir / "doc");
  memory->InjectFault(MemoryForkStore::Op::SetFinderInfo, ForkErr::ioErr);
  // The failed metadata write is reported, and "doc" keeps the four NULs its name implies.
  EXPECT_FALSE(f.SetMacType("APPL"));
  EXPECT_EQ(f.MacType(), std::string(4, '\0'));
  memory->InjectFault(MemoryForkStore::Op::SetCreationDate, ForkErr::ioErr);
  EXPECT_FALSE(f.SetCreationDate(Date::FromComponents(1990, 1, 1)));
}

// --- Choosing the store -------------------------------------------------------

TEST(ForkStoreChoice, StoresAreChosenByName) {
  // "appledouble" is in use before anything is chosen. Selecting an unknown name returns false and
  // leaves the current store alone.
  EXPECT_EQ(ForkStore::Current()->Name(), "appledouble");
  EXPECT_TRUE(ForkStore::Select("extfs"));
  EXPECT_EQ(ForkStore::Current()->Name(), "extfs");
  EXPECT_FALSE(ForkStore::Select("resourcefork"));
  EXPECT_EQ(ForkStore::Current()->Name(), "extfs");
  EXPECT_TRUE(ForkStore::Select("appledouble"));
  EXPECT_EQ(ForkStore::Current()->Name(), "appledouble");
  // An installed store takes over from the selected one. Installing nullptr leaves "appledouble"
  // in use again.
  ForkStore::Install(std::make_shared<MemoryForkStore>());
  EXPECT_EQ(ForkStore::Current()->Name(), "memory");
  ForkStore::Install(nullptr);
  EXPECT_EQ(ForkStore::Current()->Name(), "appledouble");
}

// --- The table of codes by name ---------------------------------------------

TEST(TypeCreatorTable, MapsCommonExtensionsWhateverTheirCase) {
  struct Case {
    const char* name;
    const char* type;  // nullptr: none
    const char* creator;
  };
  // Multi-dot names go by their last extension ("a.b.zip" gives ZIP, "x.tar.gz" gives Gzip), in
  // any case. Names with no extension, only a leading dot, a trailing dot, an unknown extension,
  // or no name at all give no codes.
  const Case cases[] = {
      {"notes.txt", "TEXT", "ttxt"}, {"PHOTO.JPG", "JPEG", "ogle"}, {"anim.gif", "GIFf", "ogle"},
      {"paper.pdf", "PDF ", "CARO"}, {"a.b.zip", "ZIP ", "SITx"},   {"song.Mp3", "MPG3", "TVOD"},
      {"index.html", "TEXT", "MOSS"}, {"x.tar.gz", "Gzip", "SITx"}, {"README", nullptr, nullptr},
      {".profile", nullptr, nullptr}, {"trailing.", nullptr, nullptr}, {"odd.qqq", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto codes = TypeCreatorTable::ForName(c.name);
    if (!c.type) {
      EXPECT_FALSE(codes.has_value());
      continue;
    }
    ASSERT_TRUE(codes.has_value());
    EXPECT_EQ(codes->type, c.type);
    EXPECT_EQ(codes->creator, c.creator);
  }
  // ForExtension takes the extension without its dot, in any case, and an empty one gives nothing.
  EXPECT_EQ(TypeCreatorTable::ForExtension("TIFF"), (TypeCreator{"TIFF", "ogle"}));
  EXPECT_FALSE(TypeCreatorTable::ForExtension("").has_value());
}
