#pragma once
// The application's state and commands, free of any toolkit: which archive is
// current, how the list is built from it, and what the user's commands do to
// it. Every routine opens the archive afresh and closes it before returning;
// nothing stays open between commands.
//
// Listing, folder sums and extraction open the archive read-only, so that
// archives on read-only media can be browsed and extracted, and nothing is
// rewritten by merely looking.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/ListRow.h"
#include "app/core/UserInterface.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"

class ZipArchive;

class Module1 {
 public:
  explicit Module1(UserInterface& ui) : ui(ui) {}

  // --- State ----------------------------------------------------------------
  std::optional<FolderItem> theArchiveFile;
  bool EditorLoaded = false;
  std::optional<FolderItem> destFolder;
  // The folder the list shows, as a raw path ending in "/"; "" for the top.
  std::string currentFolder;
  // Whether rows carry the Mac details (kind and resource fork size), which
  // cost a read of each file entry's first bytes.
  bool macDetails = false;

  // --- Start-up and the current archive -------------------------------------

  // The launch timer fired: without a current archive (or when its file is
  // gone), ask whether to create or open one.
  void LaunchTimerAction();
  // An archive opened from the desktop becomes current. One that can't be
  // read is reported and, before the window has opened, followed by the
  // start-up question; a current archive stays current.
  void OpenDocument(const FolderItem& item);
  void NewOrExistingDialog();
  void MakeNewArchiveDialog();
  void OpenExistingArchiveDialog();
  // Creates an empty archive file. False (with the engine's reason in
  // `error`) when it can't be created.
  static bool MakeNewArchive(const FolderItem& file, std::string& error);

  // --- The list ---------------------------------------------------------------

  // Rebuilds the rows of the current folder from the current archive; an
  // archive that can't be read gives a message with the engine's reason and
  // an empty list. The statistics line always describes the whole archive. A
  // current folder that is gone (its last entry deleted) gives way to the
  // nearest folder above it that is still there.
  void RefreshFileListFromArchive();
  // The rows of `folder` ("" for the top) of an open archive, in archive
  // order: one per file entry directly in it and one per folder directly in
  // it, whether the folder has an entry of its own or exists only through
  // the paths of its contents (as most tools write it). Folder rows sum the
  // sizes of everything below them.
  static std::vector<ListRow> ListRows(ZipArchive& archive, const std::string& folder = "",
                                       bool macDetails = false);

  // --- Browsing ---------------------------------------------------------------

  // Shows the contents of a folder row; other rows are left alone.
  void OpenFolder(const ListRow& row);
  // Shows the folder above the current one; nothing at the top.
  void FolderUp();
  // Sums of Size / CompressedSize over the entries a folder row covers.
  double sizeOfFolder(int32_t index);
  double sizeOfFolderCompressed(int32_t index);

  // The date cell: short date and time, or "-" for an entry without a time.
  static std::string DateText(const std::optional<Date>& time);

  // --- Commands ---------------------------------------------------------------

  // Deletes the entries every given row covers, then compacts the archive.
  // The rows' raw paths are all read before the first removal, since each
  // removal and compaction shifts the indices of later entries.
  void DeleteSelectedItems(const std::vector<ListRow>& selected);
  // Deletes the entries that the row of entry `index` covers.
  void DeleteFolderItemFromArchive(int32_t index);

  // Extract every entry of the archive, or the selected rows (with everything
  // below them, paths kept), into a folder the user chooses
  // once per command. Cancelling that choice ends the command; so does the
  // progress sheet's Cancel, keeping what was extracted before it. A failing
  // entry ends its row with a message; the command goes on with the next row.
  // A file that is there already (from before, or from an earlier entry of
  // the same command) is replaced only when the user says so (AskReplace);
  // a failed extraction leaves it as it was.
  void ExtractAllItems();
  void ExtractSelectedItems(const std::vector<ListRow>& selected);
  // Extracts the entries the row of entry `index` covers into `destFolder`,
  // asking for it first when none is chosen. False when the command should
  // stop (no folder chosen, or the user asked to stop).
  bool ExtractItemFromArchive(int32_t index);
  void ExtractToFolderDialog();
  // Extracts one row into `folder` without asking anything (a private folder
  // of the caller's: opening a file, dragging rows out) and returns the item
  // that stands for the row there; none when nothing came out, with a
  // message. An item there already is replaced.
  std::optional<FolderItem> ExtractRowTo(const ListRow& row, const FolderItem& folder);

  // Decompresses every file entry and checks it, writing nothing; the result
  // names every entry that failed or could not be tested.
  void TestArchive();

  // Add a file or a folder (with everything below it) at the archive's root.
  // Cancel on the progress sheet takes the whole command back.
  void AddItemsToArchiveDialog();
  void AddFolderToArchiveDialog();
  // Items that can't be added are reported together in one message.
  void AddFolderItemToArchive(const FolderItem& item);
  // Dropped items, added in turn as one command, then one refresh of the list.
  void DropItems(const std::vector<FolderItem>& items);

  // --- Texts ------------------------------------------------------------------
  static const char kStartMessage[];

 private:
  double folderSum(int32_t index, bool compressed);
  // The raw paths of the rows' entries, read from the archive as it is now.
  std::vector<std::string> rowPaths(const std::vector<ListRow>& rows);
  // Deletes every entry the rows' paths cover, in one change.
  bool deleteCovered(const std::vector<std::string>& rowPaths);
  // Extracts the entries each row path covers, last row first.
  void extractPaths(const std::vector<std::string>& paths);
  // Extracts the entries `covers` accepts into `destFolder` (asking for it
  // first when none is chosen). False when the command should stop (no
  // folder chosen, or the user asked to stop).
  bool extractCovered(const std::function<bool(const std::string&)>& covers,
                      const std::string& what);
  // Whether an entry may be replaced without asking (private folders).
  bool replaceQuietly = false;
  // The row extractCovered last wrote, for ExtractRowTo.
  std::optional<FolderItem> lastWritten;
  // Whether the file entry `entry` may go to `destination`, asking when
  // something is there; none when the user asked to stop.
  std::optional<bool> mayExtractOver(const FolderItem& destination);
  // Adds the items as one change; their failures are appended to
  // `failures`. A stop takes back everything this call added.
  void addItems(const std::vector<FolderItem>& items, std::vector<std::string>& failures);
  void reportAddFailures(const std::vector<std::string>& failures);
  void showArchive();

  UserInterface& ui;
  // For the extraction command that runs: the user's answer for all later
  // files (Replace All or Skip All), and the files it extracted so far.
  std::optional<UserInterface::ReplaceChoice> replaceForAll;
  std::set<std::filesystem::path> extracted;
};
