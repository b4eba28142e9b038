/*
 * Runs the archive window's commands: it keeps the current archive file and folder, builds the
 * list rows from the archive, and deletes, extracts, tests and adds through a UserInterface. Each
 * command opens its own ZipArchive on theArchiveFile and closes it when done, and
 * RefreshFileListFromArchive then rebuilds the rows. rowPaths turns selected rows into raw paths,
 * and the commands act on every entry such a path covers (RowCovers), a macOS companion going with
 * its file. Extraction state (destFolder, replaceQuietly, replaceForAll, extracted, lastWritten)
 * lives on the object across extractCovered calls and is reset by extractPaths and ExtractRowTo.
 */
#include "app/core/Module1.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "app/core/EntryTests.h"
#include "app/core/Formatting.h"
#include "app/core/MacDetails.h"
#include "app/core/MacForm.h"
#include "app/core/RowCoverage.h"
#include "engine/ZipArchive.h"
#include "engine/ZipMacCompanion.h"
#include "engine/ZipProgressNotifier.h"
#include "platform/Date.h"
#include "platform/TextCompare.h"

const char Module1::kStartMessage[] =
    "Do you want to create a new archive or open an existing one?";

namespace {

// The kSizeBytes and kCompressedBytes cells keep the counts as whole numbers, which are the sort
// keys. kSize and kCompressed keep the text from bytes().
ListRow makeRow(const ZipEntry& entry, int32_t index, bool folder, double size,
                double compressed) {
  ListRow row;
  auto& c = row.cells;
  c[ListRow::kName] = entry.Name();
  c[ListRow::kDate] = Module1::DateText(entry.Time());
  c[ListRow::kSize] = bytes(size);
  c[ListRow::kCompressed] = bytes(compressed);
  c[ListRow::kSizeBytes] = std::to_string(static_cast<int64_t>(size));
  c[ListRow::kCompressedBytes] = std::to_string(static_cast<int64_t>(compressed));
  c[ListRow::kKind] = folder ? "Folder" : "File";
  c[ListRow::kIndex] = std::to_string(index);
  // The raw path is what the commands act on. The index is used only for rows without a path.
  c[ListRow::kPath] = entry.RawPath();
  return row;
}

// A folder that exists only through the paths of its contents: no entry,
// so no date and no index.
ListRow impliedFolderRow(const std::string& name, const std::string& path) {
  // The size cells stay empty here. ListRows fills them through setSums once every entry below the
  // folder has been counted.
  ListRow row;
  auto& c = row.cells;
  c[ListRow::kName] = name;
  c[ListRow::kDate] = "-";
  c[ListRow::kKind] = "Folder";
  c[ListRow::kPath] = path;
  return row;
}

void setSums(ListRow& row, double size, double compressed) {
  row.cells[ListRow::kSize] = bytes(size);
  row.cells[ListRow::kCompressed] = bytes(compressed);
  row.cells[ListRow::kSizeBytes] = std::to_string(static_cast<int64_t>(size));
  row.cells[ListRow::kCompressedBytes] = std::to_string(static_cast<int64_t>(compressed));
}

// The sums of a folder row over the entries it covers, the folder entry
// itself included.
std::pair<double, double> sums(ZipArchive& archive, const std::string& folderPath) {
  // Walks every entry once per call, summing sizes as doubles. Each entry RowCovers accepts for
  // the folder path counts.
  double size = 0, compressed = 0;
  for (int32_t i = 1; i <= archive.EntryCount(); ++i) {
    ZipEntryPtr e = archive.Entry(i);
    if (RowCovers(folderPath, e->RawPath())) {
      size += static_cast<double>(e->Size64());
      compressed += static_cast<double>(e->CompressedSize64());
    }
  }
  return {size, compressed};
}

// The path in the archive that entry `i` stands for: its own, or for a
// macOS companion, that of the file it describes (none for a companion of
// nothing).
std::string coveredPath(ZipArchive& archive, const ZipMacPairs& pairs, int32_t i) {
  return pairs.IsCompanion(i) ? pairs.FilePathOf(i) : archive.Entry(i)->RawPath();
}

// "docs/sub/" -> "docs/"; "docs/" -> "".
std::string parentFolder(const std::string& folder) {
  // Looks for the slash before the trailing one. For "docs/sub/" (size 9), rfind starts at index 7
  // and finds the slash at 4, giving "docs/". A path shorter than two characters gives the root
  // "".
  if (folder.size() < 2) return "";
  const auto slash = folder.rfind('/', folder.size() - 2);
  return slash == std::string::npos ? "" : folder.substr(0, slash + 1);
}

// Whether some entry lies in `folder` or is the folder itself.
bool holdsFolder(ZipArchive& archive, const std::string& folder) {
  // This is a case-ignoring prefix test, so the folder's own entry holds it too. A false result is
  // what makes RefreshFileListFromArchive climb to a parent.
  for (int32_t i = 1; i <= archive.EntryCount(); ++i) {
    if (StartsWithIgnoringCase(archive.Entry(i)->RawPath(), folder)) return true;
  }
  return false;
}

// Passes the sheet's Cancel to the running operation, tells the sheet how
// far it got, and collects what a folder walk could not add.
class SheetNotifier : public ZipProgressNotifier {
 public:
  // total may be 0 when the size of the work is unknown.
  SheetNotifier(UserInterface& ui, std::string verb, double total)
      : ui(ui), verb(std::move(verb)), total(total) {}
  void ReportProgress(ZipEntry& entry, int32_t entryTotal, int32_t done, bool& abort) override {
    // finished holds the totals of entries already done, and doneNow adds this entry's bytes to
    // them. For example, a first entry of 100 bytes reaching done=100 sets finished to 100, and a
    // second entry at done=30 then shows 130. Negative values count as 0.
    const double doneNow = finished + std::max<int32_t>(done, 0);
    if (done >= entryTotal) finished += std::max<int32_t>(entryTotal, 0);
    ui.SetProgress(verb + " \"" + entry.RawPath() + "\"", doneNow, total);
    check(abort);
  }
  // An item about to be added shows its name while the progress stays at what earlier entries
  // finished.
  void WillAddItem(const FolderItem& item, bool& abort) override {
    ui.SetProgress(verb + " \"" + item.Name() + "\"", finished, total);
    check(abort);
  }
  void ReportError(const FolderItem& item, int32_t code, const std::string& message,
                   bool& abort) override {
    // Code 0 is a notice (an item left out on purpose), not a failure.
    if (code != 0) failures.push_back(item.NativePath() + ": " + message);
    check(abort);
  }
  // Asks the sheet between entries, where no engine call reports.
  bool Stopped() {
    // Once the sheet asks to stop, the answer sticks without asking the UI again. Every later
    // callback and loop check sees true.
    if (!stopped) stopped = ui.StopRequested();
    return stopped;
  }
  bool stopped = false;
  std::vector<std::string> failures;

 private:
  // Every engine callback sets abort from the same sticky answer.
  void check(bool& abort) { abort = Stopped(); }
  UserInterface& ui;
  std::string verb;
  double total;
  double finished = 0;
};

}  // namespace

// Formats in local time: the locale's date (%x) and a 24-hour time. An entry without a time shows
// "-", the same as a folder known only through its contents.
std::string Module1::DateText(const std::optional<Date>& time) {
  if (!time) return "-";
  std::tm tm{};
  std::time_t t = time->UnixTime();
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%x %H:%M", &tm);
  return buf;
}

// Builds the rows directly inside `folder`: one per file there, and one per first-level subfolder
// whether or not it has an entry of its own. A folder row carries the sums of the entries counted
// below it.
std::vector<ListRow> Module1::ListRows(ZipArchive& archive, const std::string& folder,
                                       bool macDetails) {
  std::vector<ListRow> rows;
  // Folder rows by their case-folded path, with their sums: one pass over
  // the archive, not one per folder row.
  struct FolderSums {
    size_t row;
    bool hasEntry;
    double size = 0, compressed = 0;
  };
  std::map<std::string, FolderSums> folders;
  // A macOS companion is part of its file's row, not a row of its own; one
  // whose file the archive lacks stands for that file.
  const ZipMacPairs pairs(archive);
  const int32_t count = archive.EntryCount();
  for (int32_t i = 1; i <= count; ++i) {
    ZipEntryPtr e = archive.Entry(i);
    if (e->Name().empty()) continue;  // the root placeholder "/"
    // A companion counts as lone when its FileEntryOf is 0: the file it describes has no entry.
    // Such a companion takes the file's place in the list.
    const bool lone = pairs.IsCompanion(i) && pairs.FileEntryOf(i) == 0;
    if (pairs.IsCompanion(i) && !lone) continue;
    const std::string path = coveredPath(archive, pairs, i);
    // The size test drops the folder's own entry and anything shorter. The prefix test ignores
    // case, like holdsFolder.
    if (path.size() <= folder.size() || !StartsWithIgnoringCase(path, folder)) continue;
    const std::string rest = path.substr(folder.size());
    const auto slash = rest.find('/');
    // No slash in what remains means a file lying directly in the folder.
    if (slash == std::string::npos) {
      auto compressed = static_cast<double>(e->CompressedSize64());
      // The compressed column adds the companion's compressed bytes, while the size column stays
      // the file's data alone. A lone companion's row shows size 0.
      if (const int32_t c = pairs.CompanionOf(i)) {
        compressed += static_cast<double>(archive.Entry(c)->CompressedSize64());
      }
      ListRow row = makeRow(*e, i, false, lone ? 0 : static_cast<double>(e->Size64()), compressed);
      // The row shows the described file's name and path instead of the companion's "._NAME"
      // entry.
      if (lone) {
        row.cells[ListRow::kName] = rest;
        row.cells[ListRow::kPath] = path;
      }
      const zipmac::MacView view = zipmac::ViewOf(archive, pairs, i);
      switch (view.format) {
        case zipmac::MacFormat::MacBinary: row.macForm = ListRow::MacForm::MacBinary; break;
        case zipmac::MacFormat::AppleDouble: row.macForm = ListRow::MacForm::MacOS; break;
        case zipmac::MacFormat::None: break;
      }
      if (macDetails) {
        // The MacBinary header is read only when the entry is not in the macOS form, whose Mac
        // data comes from the companion through view.
        MacDetails mac = MacDetailsOf(*e, view.format != zipmac::MacFormat::AppleDouble);
        if (view.format == zipmac::MacFormat::AppleDouble) {
          mac.form = MacForm::MacOS;
          // The companion's Finder information, where the entry has no block.
          if (mac.type.empty() && !view.type.empty()) {
            mac.type = view.type;
            mac.creator = view.creator;
          }
          // In the macOS form, the resource fork size is the one the companion gives.
          if (view.rsrcSize) mac.resourceForkLength = static_cast<int64_t>(*view.rsrcSize);
        }
        row.cells[ListRow::kMacKind] = MacKindText(mac.type, mac.creator, mac.form);
        if (mac.resourceForkLength) {
          row.cells[ListRow::kResourceFork] = bytes(static_cast<double>(*mac.resourceForkLength));
        }
      }
      rows.push_back(std::move(row));
      continue;
    }
    // An empty component ("a//b") names no folder anyone could open.
    if (slash == 0) continue;
    // Cuts the path to the first-level child folder and its slash. With folder "docs/" and path
    // "docs/sub/a.txt", rest is "sub/a.txt", slash is 3, and childPath is "docs/sub/".
    const std::string childPath = path.substr(0, folder.size() + slash + 1);
    // True when the slash is the last character of rest ("sub/"): the entry is the child folder
    // itself.
    const bool isFolderEntry = slash == rest.size() - 1;
    // Keyed by the case-folded path, so "Sub/" and "sub/" share one row. The stored row index is
    // where the row is about to be pushed.
    auto [it, added] = folders.try_emplace(FoldCase(childPath), FolderSums{rows.size(), isFolderEntry});
    if (added) {
      rows.push_back(isFolderEntry ? makeRow(*e, i, true, 0, 0)
                                   : impliedFolderRow(rest.substr(0, slash), childPath));
    } else if (isFolderEntry && !it->second.hasEntry) {
      // The folder's own entry came after its contents: the row takes its
      // name, date and index, and keeps its place.
      rows[it->second.row] = makeRow(*e, i, true, 0, 0);
      it->second.hasEntry = true;
    }
    // Every entry under the child adds to its sums, the folder entry included, whichever order
    // they come in.
    it->second.size += static_cast<double>(e->Size64());
    it->second.compressed += static_cast<double>(e->CompressedSize64());
  }
  // Sums are written only once all entries are counted. The map's order does not matter, since
  // each entry holds its own row index.
  for (const auto& [key, f] : folders) setSums(rows[f.row], f.size, f.compressed);
  return rows;
}

// The list is cleared before the archive is read. A current folder that no longer has any entry
// (after a delete, for instance) gives way to its nearest parent that does, down to the root.
void Module1::RefreshFileListFromArchive() {
  ui.ShowProgress();
  ui.SetRows({});
  std::vector<ListRow> rows;
  std::vector<ListRow> topRows;
  std::string failure;
  if (theArchiveFile) {
    ZipArchive archive;
    if (archive.Open(*theArchiveFile, false)) {
      while (!currentFolder.empty() && !holdsFolder(archive, currentFolder)) {
        currentFolder = parentFolder(currentFolder);
      }
      rows = ListRows(archive, currentFolder, macDetails);
      // The statistics always sum the top-level rows. ListRows is called a second time only when a
      // subfolder is being shown.
      topRows = currentFolder.empty() ? rows : ListRows(archive);
    } else {
      failure = "The archive \"" + theArchiveFile->Name() +
                "\" can't be read: " + archive.ErrorMessage();
      // An archive that cannot be read leaves an empty list at the root, and its message is shown
      // after the sheet closes.
      currentFolder.clear();
    }
  }
  ui.SetFolder(currentFolder);
  ui.SetRows(rows);
  // Also for an empty list: the line must not go on showing the totals of
  // the archive that was current before.
  ui.SetStatistics(StatisticsText(topRows));
  ui.CloseProgress();
  if (!failure.empty()) ui.ShowMessage(failure);
}

void Module1::OpenFolder(const ListRow& row) {
  if (!row.IsFolder()) return;
  std::string path = row.RawPath();
  // A folder row without a path is resolved through its index, as a command would. If nothing
  // resolves, the list stays where it is.
  if (path.empty()) {
    const std::vector<std::string> paths = rowPaths({row});
    if (paths.empty()) return;
    path = paths.front();
  }
  currentFolder = path;
  RefreshFileListFromArchive();
}

void Module1::FolderUp() {
  if (currentFolder.empty()) return;
  currentFolder = parentFolder(currentFolder);
  RefreshFileListFromArchive();
}

// Opens the archive afresh on each call. No current archive, a failed open and an index outside
// 1..EntryCount all give 0.
double Module1::folderSum(int32_t index, bool compressed) {
  if (!theArchiveFile) return 0;
  ZipArchive archive;
  if (!archive.Open(*theArchiveFile, false)) return 0;
  if (index < 1 || index > archive.EntryCount()) return 0;
  auto [size, packed] = sums(archive, archive.Entry(index)->RawPath());
  return compressed ? packed : size;
}

double Module1::sizeOfFolder(int32_t index) { return folderSum(index, false); }
double Module1::sizeOfFolderCompressed(int32_t index) { return folderSum(index, true); }

// Opening for writing and closing straight away leaves an empty archive on disk. A failure at
// either step returns the engine's message.
bool Module1::MakeNewArchive(const FolderItem& file, std::string& error) {
  ZipArchive archive;
  if (!archive.Open(file, true)) {
    error = archive.ErrorMessage();
    return false;
  }
  if (!archive.Close()) {
    error = archive.ErrorMessage();
    return false;
  }
  return true;
}

void Module1::showArchive() {
  ui.ShowArchiveWindow();
  EditorLoaded = true;
  if (theArchiveFile) ui.SetTitle(theArchiveFile->Name());
}

// Asks only when no archive is current or its file has gone.
void Module1::LaunchTimerAction() {
  if (!theArchiveFile || !theArchiveFile->Exists()) NewOrExistingDialog();
}

// The test open runs in its own scope, so that archive is closed before RefreshFileListFromArchive
// opens the file again.
void Module1::OpenDocument(const FolderItem& item) {
  {
    // A document that can't be read does not become current: one message,
    // and then, at start, the question that gives the program an archive.
    ZipArchive archive;
    if (!archive.Open(item, false)) {
      ui.ShowMessage("The archive \"" + item.Name() + "\" can't be read: " + archive.ErrorMessage());
      if (!EditorLoaded) NewOrExistingDialog();
      return;
    }
  }
  // Only a readable document replaces the current one.
  theArchiveFile = item;
  currentFolder.clear();
  showArchive();
  RefreshFileListFromArchive();
}

void Module1::NewOrExistingDialog() {
  switch (ui.AskNewOrExisting(kStartMessage)) {
    case UserInterface::StartChoice::NewArchive: MakeNewArchiveDialog(); break;
    case UserInterface::StartChoice::ExistingArchive: OpenExistingArchiveDialog(); break;
    case UserInterface::StartChoice::Quit: ui.Quit(); break;
  }
}

void Module1::MakeNewArchiveDialog() {
  auto file = ui.AskSaveFile({"Create a new archive",
                              "Choose a filename and location for your new archive.",
                              "Create archive", "MyNewArchive.zip"});
  // On cancel, a window that is already up is refreshed. At start, the question comes again, so
  // the program never runs without an archive or a quit.
  if (!file) {
    if (EditorLoaded) {
      RefreshFileListFromArchive();
    } else {
      NewOrExistingDialog();
    }
    return;
  }
  // A file already at the chosen place is deleted before the new archive is made there.
  if (file->Exists()) file->Delete();
  theArchiveFile = *file;
  currentFolder.clear();
  std::string error;
  bool made = MakeNewArchive(*file, error);
  // The window shows an empty list even when creation failed, and the failure message follows it.
  showArchive();
  ui.SetRows({});
  ui.SetStatistics("");
  if (!made) ui.ShowMessage("The archive \"" + file->Name() + "\" can't be created: " + error);
}

void Module1::OpenExistingArchiveDialog() {
  auto file = ui.AskArchive({"Choose an archive", "Select which archive you would like to open.",
                             "Open Archive", ""});
  // Cancel asks the start question again only when no archive has been current yet.
  if (!file) {
    if (!theArchiveFile) NewOrExistingDialog();
    return;
  }
  theArchiveFile = *file;
  currentFolder.clear();
  showArchive();
  RefreshFileListFromArchive();
}

// Rows with a path give it directly. The archive is opened and the pairing made only when some row
// lacks a path, and those rows are resolved by their index. A row whose index names no entry, or a
// companion of nothing, adds no path, so the result can be shorter than `rows`.
std::vector<std::string> Module1::rowPaths(const std::vector<ListRow>& rows) {
  std::vector<std::string> paths;
  if (!theArchiveFile) return paths;
  const bool byIndex = std::any_of(rows.begin(), rows.end(),
                                   [](const ListRow& row) { return row.RawPath().empty(); });
  ZipArchive archive;
  if (byIndex && !archive.Open(*theArchiveFile, false)) {
    ui.ShowMessage("The archive \"" + theArchiveFile->Name() +
                   "\" can't be read: " + archive.ErrorMessage());
    return paths;
  }
  std::optional<ZipMacPairs> pairs;
  if (byIndex) pairs.emplace(archive);
  for (const ListRow& row : rows) {
    const int32_t index = row.EntryIndex();
    if (!row.RawPath().empty()) {
      paths.push_back(row.RawPath());
    } else if (index >= 1 && index <= archive.EntryCount()) {
      // A lone companion's row stands for the file it describes.
      const std::string path = coveredPath(archive, *pairs, index);
      if (!path.empty()) paths.push_back(path);
    }
  }
  return paths;
}

bool Module1::deleteCovered(const std::vector<std::string>& rowPaths) {
  if (rowPaths.empty()) return true;
  ui.ShowProgress();
  // The sheet gets no total (0, 0), since deletion reports no progress.
  ui.SetProgress("Deleting \"" + rowPaths.front() + "\"" + (rowPaths.size() > 1 ? " and more" : ""),
                 0, 0);
  ZipArchive archive;
  if (!archive.Open(*theArchiveFile, true)) {
    ui.ShowMessage("The archive \"" + theArchiveFile->Name() +
                   "\" can't be changed: " + archive.ErrorMessage());
    return false;
  }
  // From the highest index down, so the indices still to visit stay valid.
  // All rows in one change: one compaction, however many rows. A file's
  // macOS companion stands for the file, and goes with it.
  const ZipMacPairs pairs(archive);
  for (int32_t n = archive.EntryCount(); n >= 1; --n) {
    // The covered path makes a companion go with its file's row, and a lone companion with the row
    // of the file it describes.
    const std::string path = coveredPath(archive, pairs, n);
    if (path.empty()) continue;
    if (std::any_of(rowPaths.begin(), rowPaths.end(),
                    [&](const std::string& row) { return RowCovers(row, path); })) {
      archive.RemoveEntry(n);
    }
  }
  bool ok = archive.Compact();
  // Close runs even when Compact failed. The result is false if either step failed, and the
  // message is whatever the archive reports last.
  ok = archive.Close() && ok;
  if (!ok) {
    ui.ShowMessage("Deleting \"" + rowPaths.front() + "\" from the archive failed: " +
                   archive.ErrorMessage());
  }
  return ok;
}

// A row holding only the index, so rowPaths resolves its path. The list is not refreshed here,
// unlike DeleteSelectedItems.
void Module1::DeleteFolderItemFromArchive(int32_t index) {
  ListRow row;
  row.cells[ListRow::kIndex] = std::to_string(index);
  deleteCovered(rowPaths({row}));
}

void Module1::DeleteSelectedItems(const std::vector<ListRow>& selected) {
  deleteCovered(rowPaths(selected));
  RefreshFileListFromArchive();
}

void Module1::ExtractToFolderDialog() {
  // On cancel destFolder stays empty, and the extract commands then end without extracting.
  destFolder = ui.AskFolder({"", "Select the folder where you would like to extract into.",
                             "Extract", ""});
}

bool Module1::ExtractItemFromArchive(int32_t index) {
  ListRow row;
  row.cells[ListRow::kIndex] = std::to_string(index);
  if (!destFolder) ExtractToFolderDialog();
  if (!destFolder || !theArchiveFile) return false;
  const std::vector<std::string> paths = rowPaths({row});
  // An index that names no entry extracts nothing and counts as done, not as a failure.
  if (paths.empty()) return true;
  const std::string rowPath = paths.front();
  return extractCovered([&](const std::string& path) { return RowCovers(rowPath, path); },
                        rowPath);
}

// Returns false only when the whole command must stop: no folder chosen, an unreadable archive,
// Stop in the replace question, or the sheet cancelled. An entry that fails shows its message and
// returns true, which ends this row's entries but lets extractPaths go on with the next row.
bool Module1::extractCovered(const std::function<bool(const std::string&)>& covers,
                             const std::string& what) {
  if (!destFolder) ExtractToFolderDialog();
  // No folder chosen: the command ends here, nothing is extracted.
  if (!destFolder || !theArchiveFile) return false;
  ui.ShowProgress();
  ZipArchive archive;
  if (!archive.Open(*theArchiveFile, false)) {
    ui.ShowMessage("The archive \"" + theArchiveFile->Name() +
                   "\" can't be read: " + archive.ErrorMessage());
    return false;
  }
  double total = 0;
  // The progress total sums the sizes of every entry whose raw path `covers` accepts.
  for (int32_t i = 1; i <= archive.EntryCount(); ++i) {
    ZipEntryPtr entry = archive.Entry(i);
    if (covers(entry->RawPath())) total += static_cast<double>(entry->Size64());
  }
  auto notifier = std::make_shared<SheetNotifier>(ui, "Extracting", total);
  archive.SetProgressMonitor(notifier);
  ui.SetProgress("Extracting \"" + what + "\"", 0, total);
  const ZipMacPairs pairs(archive);
  // Companions whose file the archive lacks, made once the other entries
  // are out, so that a folder they stand for is there.
  std::vector<int32_t> lone;
  for (int32_t i = 1; i <= archive.EntryCount(); ++i) {
    ZipEntryPtr entry = archive.Entry(i);
    // A companion is never extracted as an entry of its own. One with a file is applied after that
    // file below, and a lone one waits for the second loop.
    if (pairs.IsCompanion(i)) {
      const std::string file = pairs.FilePathOf(i);
      if (pairs.FileEntryOf(i) == 0 && !file.empty() && covers(file)) lone.push_back(i);
      continue;
    }
    if (entry->Name().empty() || !covers(entry->RawPath())) continue;
    // The sheet is asked between entries, before each one starts.
    if (notifier->Stopped()) return false;
    std::string problem;
    auto destination = entry->MakeDestination(*destFolder, false, problem);
    // An existing file (not a folder) at the destination needs an answer unless replaceQuietly is
    // set. Stop ends the command, and Skip moves on to the next entry.
    if (destination && !entry->IsDirectory() && destination->Exists() &&
        !destination->Directory() && !replaceQuietly) {
      const std::optional<bool> replace = mayExtractOver(*destination);
      if (!replace) return false;
      if (!*replace) continue;
    }
    FolderItem written;
    bool ok = destination && entry->Extract(destination, true, written);
    if (ok && !entry->IsDirectory()) {
      // Records the path written, so a later entry landing on it is described as just extracted
      // rather than as already there.
      extracted.insert(written.Path());
      lastWritten = written;
    }
    // A cancel during this entry's extraction ends the command before the failure check, so an
    // entry cut short shows no failure message.
    if (notifier->stopped) return false;
    if (!ok) {
      ui.ShowMessage("Extraction of \"" + entry->RawPath() + "\" failed: " +
                     (destination ? entry->ErrorMessage() : problem));
      return true;
    }
    // The file is out whatever its companion holds.
    if (const int32_t c = pairs.CompanionOf(i)) {
      std::string why;
      if (!zipmac::ApplyCompanion(*archive.Entry(c), written, why)) {
        ui.ShowMessage("Extraction of \"" + archive.Entry(c)->RawPath() + "\" failed: " + why);
      }
    }
  }
  // Lone companions go after everything else, with the same replace question, each made at the
  // path of the file it describes.
  for (int32_t i : lone) {
    if (notifier->Stopped()) return false;
    std::string problem;
    std::optional<FolderItem> destination =
        zipmac::DestinationFor(pairs.FilePathOf(i), *destFolder, problem);
    if (destination && destination->Exists() && !destination->Directory() && !replaceQuietly) {
      const std::optional<bool> replace = mayExtractOver(*destination);
      if (!replace) return false;
      if (!*replace) continue;
    }
    if (destination && zipmac::ExtractLoneCompanion(*archive.Entry(i), *destination, problem)) {
      extracted.insert(destination->Path());
      lastWritten = *destination;
      continue;
    }
    ui.ShowMessage("Extraction of \"" + archive.Entry(i)->RawPath() + "\" failed: " + problem);
  }
  return true;
}
// True means replace, false means skip, and none means stop. A ReplaceAll or SkipAll answer is
// kept in replaceForAll and answers every later question without asking, until extractPaths or the
// caller resets it.
std::optional<bool> Module1::mayExtractOver(const FolderItem& destination) {
  using Choice = UserInterface::ReplaceChoice;
  Choice choice;
  if (replaceForAll) {
    choice = *replaceForAll;
  } else {
    const std::string where =
        destination.Parent() ? " in \"" + destination.Parent()->Name() + "\"" : std::string();
    const bool ours = extracted.count(destination.Path()) != 0;
    choice = ui.AskReplace(
        "\"" + destination.Name() + "\"" + where +
        (ours ? " was just extracted from another entry of this archive."
              : " exists already.") +
        " Do you want to replace it?");
    if (choice == Choice::ReplaceAll || choice == Choice::SkipAll) replaceForAll = choice;
  }
  switch (choice) {
    case Choice::Replace:
    case Choice::ReplaceAll: return true;
    case Choice::Skip:
    case Choice::SkipAll: return false;
    case Choice::Stop: break;
  }
  return std::nullopt;
}

void Module1::extractPaths(const std::vector<std::string>& paths) {
  replaceForAll.reset();
  extracted.clear();
  // Paths are taken from the last to the first, and the first false from extractCovered stops the
  // rest. The first call asks for the destination folder if none is set.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    const std::string& rowPath = *it;
    if (!extractCovered([&](const std::string& path) { return RowCovers(rowPath, path); },
                        rowPath)) {
      break;
    }
  }
  // The state is cleared after the run as well as before it, so the next extract command asks for
  // a folder again and carries over no replace answer.
  destFolder.reset();
  replaceForAll.reset();
  extracted.clear();
  ui.CloseProgress();
}

void Module1::ExtractAllItems() {
  if (!theArchiveFile) return;
  // The top-level rows, whether the list shows them or a folder below, and
  // then whatever no row covers (a path with an empty first component):
  // every entry, and row by row as the selection would go.
  std::vector<std::string> paths;
  {
    ZipArchive archive;
    if (!archive.Open(*theArchiveFile, false)) {
      ui.ShowMessage("The archive \"" + theArchiveFile->Name() +
                     "\" can't be read: " + archive.ErrorMessage());
      return;
    }
    for (const ListRow& row : ListRows(archive)) paths.push_back(row.RawPath());
    const size_t rows = paths.size();
    const ZipMacPairs pairs(archive);
    for (int32_t i = 1; i <= archive.EntryCount(); ++i) {
      ZipEntryPtr e = archive.Entry(i);
      const std::string path = coveredPath(archive, pairs, i);
      if (e->Name().empty() || path.empty()) continue;
      // Only the top-level rows are tested, not the paths this loop has already added. For
      // example, an entry "/a.txt", whose first component is empty, is covered by no row and is
      // added under its own path.
      if (std::none_of(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(rows),
                       [&](const std::string& row) { return RowCovers(row, path); })) {
        paths.push_back(path);
      }
    }
  }
  extractPaths(paths);
}

void Module1::ExtractSelectedItems(const std::vector<ListRow>& selected) {
  extractPaths(rowPaths(selected));
}

// Extracts one row into `folder` with no questions, replacing what is there. Returns the item
// written, or none when the row resolves to nothing, the run was stopped, or a folder's path is
// missing on disk.
std::optional<FolderItem> Module1::ExtractRowTo(const ListRow& row, const FolderItem& folder) {
  const std::vector<std::string> paths = rowPaths({row});
  if (paths.empty()) return std::nullopt;
  const std::string rowPath = paths.front();
  destFolder = folder;
  replaceQuietly = true;
  lastWritten.reset();
  extracted.clear();
  const bool finished =
      extractCovered([&](const std::string& path) { return RowCovers(rowPath, path); }, rowPath);
  replaceQuietly = false;
  destFolder.reset();
  extracted.clear();
  ui.CloseProgress();
  if (!finished) return std::nullopt;
  if (!row.IsFolder()) {
    // For a file row this is the last file item the run wrote: the file itself, or a lone
    // companion's destination.
    std::optional<FolderItem> written = lastWritten;
    lastWritten.reset();
    return written;
  }
  // The folder as extraction made it, one component at a time, so that the
  // item is the one on disk whatever the name's encoding became.
  std::vector<std::string> components;
  std::string component;
  // Empty components from a leading or doubled slash are dropped. For example, "docs/sub/" becomes
  // "docs" then "sub", each looked up as a child of the one before.
  for (char c : rowPath) {
    if (c == '/') {
      if (!component.empty()) components.push_back(component);
      component.clear();
    } else {
      component += c;
    }
  }
  FolderItem item = folder;
  for (const std::string& name : components) {
    FolderItem child = item.Child(name);
    // A component that is not on disk makes the whole result none rather than a nearer folder.
    if (!child.Exists()) return std::nullopt;
    item = child;
  }
  return item;
}

void Module1::TestArchive() {
  if (!theArchiveFile) return;
  ui.ShowProgress();
  ZipArchive archive;
  if (!archive.Open(*theArchiveFile, false)) {
    ui.CloseProgress();
    ui.ShowMessage("The archive \"" + theArchiveFile->Name() +
                   "\" can't be read: " + archive.ErrorMessage());
    return;
  }
  double total = 0;
  std::vector<int32_t> files;
  // The total counts every entry's size, but only entries that are neither folders nor the
  // nameless placeholder are tested.
  for (int32_t i = 1; i <= archive.EntryCount(); ++i) {
    ZipEntryPtr entry = archive.Entry(i);
    total += static_cast<double>(entry->Size64());
    if (!entry->IsDirectory() && !entry->Name().empty()) files.push_back(i);
  }
  std::string item = "Testing \"" + theArchiveFile->Name() + "\"";
  ui.SetProgress(item, 0, total);
  TestReport report;
  double done = 0;
  // Runs on the calling thread in the order of `files`, so `item` and `report` need no lock. A
  // failed entry counts as tested, a skipped one does not.
  const auto record = [&](int32_t i, const EntryTestResult& result) {
    ZipEntryPtr entry = archive.Entry(i);
    item = "Testing \"" + entry->RawPath() + "\"";
    switch (result.kind) {
      case EntryTestResult::Kind::kSkipped:
        report.skipped.push_back({entry->RawPath(), result.why});
        break;
      case EntryTestResult::Kind::kFailed:
        ++report.tested;
        report.failed.push_back({entry->RawPath(), result.why});
        break;
      case EntryTestResult::Kind::kPassed: ++report.tested; break;
      case EntryTestResult::Kind::kFolder: break;
    }
  };
  // The sheet's Cancel stops every thread; what was tested before it counts.
  report.stopped = !TestEntries(archive, *theArchiveFile, files, 0, record, [&](uint64_t bytes) {
    done += static_cast<double>(bytes);
    ui.SetProgress(item, done, total);
    return ui.StopRequested();
  });
  archive.Close();
  ui.CloseProgress();
  ui.ShowTestResult(report);
}

// Opens the archive for writing, sums the items' sizes for the sheet, and adds each item at the
// root, walking a folder's contents after its own entry. A stop rolls back to the Mark. The sheet
// is left open for the caller to close.
void Module1::addItems(const std::vector<FolderItem>& items, std::vector<std::string>& failures) {
  if (!theArchiveFile || items.empty()) return;
  ui.ShowProgress();
  ZipArchive archive;
  if (!archive.Open(*theArchiveFile, true)) {
    failures.push_back(theArchiveFile->NativePath() + ": " + archive.ErrorMessage());
    return;
  }
  const int32_t mode = ZipArchive::MacBinarySmart();
  double total = 0;
  for (const FolderItem& item : items) {
    const int32_t size = item.Directory() ? archive.CalcFolderSize(item, false, mode)
                                          : archive.CalcItemSize(item, mode);
    // One size past what can be known makes the whole total unknown.
    if (size < 0) {
      // The sheet then gets a total of 0, clamped below.
      total = -1;
      break;
    }
    total += size;
  }
  auto notifier = std::make_shared<SheetNotifier>(ui, "Adding", std::max(total, 0.0));
  archive.SetProgressMonitor(notifier);
  ui.SetProgress("Adding \"" + items.front().Name() + "\"", 0, std::max(total, 0.0));
  // The fork form is read from the shared setting for each add, so a change made between adds
  // applies to the next one.
  archive.SetForkForm(AddForm());
  // Sets the point that Rollback returns to: nothing added by this call survives a stop.
  archive.Mark();
  for (const FolderItem& item : items) {
    if (notifier->Stopped()) break;
    // The failure count before this item, so a walk that reported its own failures adds no general
    // message for the folder.
    const size_t reported = notifier->failures.size();
    if (archive.AddItemToRoot(item, mode) <= 0) {
      // A failure caused by a stop is not reported, since the whole add is rolled back anyway.
      if (!notifier->stopped) failures.push_back(item.NativePath() + ": " + archive.ErrorMessage());
    } else if (item.Directory()) {
      // The folder's contents go under the name the engine makes clean for the folder's root
      // entry.
      bool walked = archive.AddFolderContents(item, archive.CleanName(item.Name()), mode, false);
      // Items that failed during the walk were reported through the notifier.
      if (!walked && !notifier->stopped && notifier->failures.size() == reported) {
        failures.push_back(item.NativePath() + ": " + archive.ErrorMessage());
      }
    }
  }
  // The failures the notifier reported during the walks come after the ones collected directly.
  failures.insert(failures.end(), notifier->failures.begin(), notifier->failures.end());
  // A stopped add is taken back whole, the entries it replaced put back.
  if (notifier->stopped) archive.Rollback();
  archive.SetProgressMonitor(nullptr);
  // A failed Close is reported like any item, with the archive's own path.
  if (!archive.Close()) failures.push_back(theArchiveFile->NativePath() + ": " + archive.ErrorMessage());
}

void Module1::reportAddFailures(const std::vector<std::string>& failures) {
  if (failures.empty()) return;
  std::string text = "Some items could not be added:";
  for (const std::string& f : failures) text += "\n" + f;
  ui.ShowMessage(text);
}

void Module1::AddFolderItemToArchive(const FolderItem& item) {
  std::vector<std::string> failures;
  // Unlike the dialog commands and DropItems, this does not refresh the list itself.
  addItems({item}, failures);
  ui.CloseProgress();
  reportAddFailures(failures);
}

void Module1::AddItemsToArchiveDialog() {
  auto file = ui.AskFile({"Add a file to this archive", "Select a file to add to this archive.",
                          "Add file", ""});
  if (!file) return;
  AddFolderItemToArchive(*file);
  RefreshFileListFromArchive();
}

void Module1::AddFolderToArchiveDialog() {
  auto folder = ui.AskFolder({"Add a folder to this archive",
                              "Select a folder to add to this archive.", "Add folder", ""});
  if (!folder) return;
  AddFolderItemToArchive(*folder);
  RefreshFileListFromArchive();
}

void Module1::DropItems(const std::vector<FolderItem>& items) {
  std::vector<std::string> failures;
  addItems(items, failures);
  ui.CloseProgress();
  // The list is refreshed before the failures are shown, so the message appears over the updated
  // archive.
  RefreshFileListFromArchive();
  reportAddFailures(failures);
}
