#pragma once
// An archive file opened or created by the engine: the object through which
// everything else reaches an archive.
//
// A new object is closed. Open reads and checks the whole central directory
// before it returns; its entries are numbered from 1, in directory order. An
// archive opened for changes has every entry as a ZipEntry at once; one
// opened for reading keeps the directory's bytes and makes an entry when
// Entry asks for it (see ZipEntryTable.h), so that a large archive costs
// little more than its directory. Close (also run by the destructor) writes the directory
// again when the archive is dirty, closes the file and empties the entry list.
// Entries handed out by Entry stay valid objects after Close, but they never
// see the file again, not even when this object is opened once more.
//
// Ordinary failures give false and a fixed message in ErrorMessage; misuse
// (Open on an open archive, Entry on a closed one, an index out of range)
// raises RuntimeException or OutOfBoundsException.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/ZipArchiveData.h"
#include "engine/ZipEntry.h"
#include "engine/ZipExtraField.h"
#include "engine/ZipNameCounts.h"
#include "engine/ZipProgressNotifier.h"
#include "engine/ZipUndoRecord.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"
#include "platform/TextEncoding.h"
#include "streams/SeqDataInputStream.h"

class AddPipeline;
struct AddJob;

class ZipArchive {
 public:
  ZipArchive();
  // Closes the archive. A newly created archive whose closing fails is
  // deleted, so that no file without a valid directory is left behind.
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // 2^31: turns signed 32-bit record values into unsigned ones and back.
  static constexpr double maxIntPlus1 = 2147483648.0;

  // --- Opening and closing --------------------------------------------------

  // Open with the DOS Latin US encoding.
  bool Open(const FolderItem& file, bool writable);
  // Opens an existing archive, or creates an empty file when `writable` is
  // set and the file does not exist. A FolderItem with an empty path stands
  // for no file. `encoding` is that of names and comments inside the archive;
  // none passes them through as bytes. An archive opened writable is dirty.
  bool Open(const FolderItem& file, bool writable, std::optional<TextEncoding> encoding);
  // What another archive object needs to open the same file read-only
  // without reading and checking its directory again. It never changes, so
  // any thread may use it; workers that each open the archive for themselves
  // share it.
  struct SharedDirectory {
    std::shared_ptr<const std::string> directory;
    std::vector<uint32_t> records;
    std::pair<uint64_t, uint64_t> identity;
    int64_t length = 0;
    std::optional<TextEncoding> encoding;
    std::string comment;
    int64_t startOfDir = 0, endRecordAt = -1, extraBytes = 0;
  };
  // Null unless the archive is open read-only.
  std::shared_ptr<const SharedDirectory> ShareDirectory() const;
  // Opens `file` read-only with `shared`'s directory when `file` is still the
  // file it was read from (the same file, the same length); otherwise reads
  // it as Open does, in `shared`'s encoding.
  bool OpenShared(const FolderItem& file, const SharedDirectory& shared);
  // Writes the directory when dirty, then closes the file and empties the
  // entry list. True when the archive was not open or all was written.
  bool Close();
  // Whether Open waits while another program changes the archive, instead
  // of failing at once with "The archive is being changed by another
  // program". Not waiting is the default.
  void SetWaitForLock(bool wait);

  // --- State ----------------------------------------------------------------

  // Both raise RuntimeException unless the archive is open.
  int32_t EntryCount() const;
  // The entry itself, 1 to EntryCount; OutOfBoundsException otherwise.
  ZipEntryPtr Entry(int32_t index) const;
  // Calls `look` with entry `index` (as Entry) for a look at it: an archive
  // opened for reading makes no object to keep for it, which a pass over
  // every entry of a large archive notices. The entry is valid during the
  // call only; what needs it longer, or changes it, takes Entry.
  void LookAt(int32_t index, const std::function<void(const ZipEntry&)>& look) const;
  // Entry `index`'s uncompressed size (ZipEntry::Size64) without making or
  // lending an entry; bounds as Entry.
  uint64_t EntrySize64(int32_t index) const;
  std::string ErrorMessage() const { return errmsg; }
  // The archive comment, raw bytes as stored.
  std::string Comment() const { return comment_; }
  bool IsOpen() const { return d->zipStream != nullptr; }
  bool IsWritable() const { return d->zipStream != nullptr && writeMode; }
  // Bytes before the first entry that the directory's offsets don't count (a
  // self-extractor's stub, a marker, junk): reading corrects every offset by
  // as many. 0 for most archives; negative when the offsets count bytes that
  // are not there (a stub cut off). Such an archive opens only read-only.
  int64_t ExtraBytes() const { return d->extraBytes; }
  int32_t DefaultOSMadeBy() const { return d->defaultOSMadeBy; }
  void SetDefaultOSMadeBy(int32_t code) { d->defaultOSMadeBy = code; }

  // --- Encodings ------------------------------------------------------------

  static TextEncoding EncodedAsDOSLatinUS();
  static TextEncoding EncodedAsWinLatin1();
  static TextEncoding EncodedAsUnicode();
  // The encoding of the platform's "System" font, else Mac Roman.
  static TextEncoding EncodedAsMacDefault();

  // --- MacBinary and Macintosh extra fields ---------------------------------

  // The modes the adding operations take: whether an item is stored as a
  // MacBinary stream (header, data fork, resource fork) or as its data fork.
  static constexpr int32_t MacBinaryNever() { return 0; }
  // Only files whose resource fork is not empty.
  static constexpr int32_t MacBinarySmart() { return 1; }
  // Every item, folders too (a header describing two empty forks).
  static constexpr int32_t MacBinaryAlways() { return 2; }

  // A 128-byte MacBinary III header (big-endian) for `file` as it is now:
  // its fork lengths, name, Finder type and creator, dates, flags and lock.
  // None when a fork is 2 GB or longer, which the header can't describe.
  static MemoryBlockPtr MakeMacBinaryHeader(const FolderItem& file);
  // The same with the lengths and the name given (the name as the entry will
  // carry it; when it is the file's own name, the header gets the file's
  // classic form of it and its script).
  static MemoryBlockPtr MakeMacBinaryHeader(const FolderItem& file, int32_t dataForkLength,
                                            int32_t rsrcForkLength, const std::string& name);
  // A header from these values alone, for data that isn't a file.
  static MemoryBlockPtr MakeMacBinaryHeader(int32_t dataForkLength, int32_t rsrcForkLength,
                                            const std::string& name, const std::string& type,
                                            const std::string& creator,
                                            std::optional<Date> created,
                                            std::optional<Date> modified);
  // What the forms above build on. `file` may be null. The name is UTF-8 (or
  // Mac Roman bytes); its first 63 bytes in Mac Roman are stored. A type or
  // creator shorter than four bytes is padded with zeros. A date outside
  // what the header can hold (before 1904, after 2040) is stored as none.
  // RuntimeException for an empty name or a negative length.
  static MemoryBlockPtr z_makeMBHdr(int32_t dataForkLength, int32_t rsrcForkLength,
                                    const std::string& name, const std::string& type,
                                    const std::string& creator, std::optional<Date> created,
                                    std::optional<Date> modified, const FolderItem* file);
  // Seconds since 1904 as the bit pattern of an unsigned 32-bit field held in
  // a signed one: 2^31 and more come back negative. 0 for values that no
  // unsigned 32-bit field holds.
  static int32_t z_dblToLong(double seconds);

  // A new, unlocked extra field holding one Macintosh block: the long form
  // (id 0x2605, with the name) when `name` is not empty, else the short form
  // (0x2705, type and creator only). The name is stored as an entry of that
  // name would store it: in the archive's encoding, or in UTF-8 (flag bit
  // 11) where that can't hold it. A name whose stored form passes 255 bytes
  // is cut to 255.
  ZipExtraFieldPtr MakeZipExtraField(const std::string& type, const std::string& creator,
                                     const std::string& name) const;
  // The same for an entry whose name is stored in UTF-8 (`nameInUTF8`) or
  // in the archive's encoding: the block's name is stored the same way, as
  // readers take it in its entry's encoding.
  ZipExtraFieldPtr MakeZipExtraField(const std::string& type, const std::string& creator,
                                     const std::string& name, bool nameInUTF8) const;
  // With the file's Finder type and creator. None for a folder with an empty
  // name.
  ZipExtraFieldPtr MakeZipExtraField(const FolderItem& file, const std::string& name) const;
  // With the file's own name: the long form.
  ZipExtraFieldPtr MakeZipExtraField(const FolderItem& file) const;

  // --- Names and extra fields -----------------------------------------------

  // s with "/" and "\" replaced by "-"; the encoding tag stays as it was.
  TaggedString CleanName(const TaggedString& s) const;
  std::string CleanName(const std::string& s) const;
  // Whether s has neither "/" nor "\".
  bool IsValidName(const std::string& s) const;
  // A new, unlocked extra field of these bytes for this archive.
  ZipExtraFieldPtr MakeZipExtraField(std::string_view bytes) const;

  // --- Adding entries -------------------------------------------------------
  //
  // An entry's local header and data are written where the directory starts,
  // over the old directory; the directory itself is written again by Flush or
  // Close. Until then the file on disk has no valid directory.

  // Adds one entry from the caller's streams, which must not be open yet:
  // they are opened, read and closed here. With `macBinaryHeader` (128 bytes,
  // whose fork lengths must equal the two lengths) the entry holds the
  // MacBinary form of both forks; without it only the data stream is read,
  // and a resource stream raises RuntimeException. `name` is UTF-8, "/"
  // separated; one leading "/" is dropped. Returns the new entry's index; 0
  // when aborted by the progress monitor or when the archive is not open for
  // writing; a negative code when the add failed. A failed add leaves the
  // entry list and the place of the directory as they were. An add that would
  // make the archive larger than this software can write is refused before
  // anything is written.
  int32_t AddItemByStreams(SeqDataInputStreamPtr dataStream, int64_t dataLength,
                           SeqDataInputStreamPtr rsrcStream, int64_t rsrcLength,
                           MemoryBlockPtr macBinaryHeader, const std::string& name,
                           ZipExtraFieldPtr extra, std::optional<Date> date);
  // How many threads compress what an add writes; 0 (the default) for one
  // per core. With 1 everything runs on the caller's thread. The archive's
  // bytes are the same whatever the number: data over 1 MiB is compressed
  // in independent blocks either way. Notifier calls and results come on
  // the caller's thread, in the order they come with one thread.
  void SetWorkerThreads(int32_t threads) { workerThreads = threads < 0 ? 0 : threads; }
  // The number in use: the one set, or the number of cores.
  int32_t WorkerThreads() const;
  // None removes the monitor.
  void SetProgressMonitor(ZipProgressNotifierPtr notifier);
  ZipProgressNotifierPtr ProgressMonitor() const;
  // Writes the directory now when the archive is dirty; adding may go on
  // afterwards. False with a message when the archive is read-only or the
  // write failed; RuntimeException when the archive is closed.
  bool Flush();

  // --- Adding files and folders ---------------------------------------------
  //
  // `mode` is one of the MacBinary modes above. A file is stored in MacBinary
  // form (header, data fork, resource fork, with the long Macintosh block
  // naming it) in mode Always, and in mode Smart when its resource fork is
  // not empty; otherwise as its data fork with the short block (type and
  // creator). A folder becomes an empty entry without extra field (in mode
  // Always, a header describing two empty forks). Entry names are the items'
  // names cleaned by CleanName and joined with "/".
  //
  // Never added: the fork store's own files (they are the forks and Finder
  // information of other items), the archive being written, and items that
  // are neither files nor folders. A folder walk skips the first two without
  // a word except to the progress monitor (ReportError with code 0: a notice,
  // not a failure); asked for directly they fail.

  // Adds the item under its cleaned name ("/" appended for a folder). The
  // folder's contents are not added: see AddFolderContents. Returns the new
  // entry's index; 0 (with a message) when the archive is not open for
  // writing, there is no item (an empty path) or a monitor aborted; a
  // negative code when the add failed.
  int32_t AddItemToRoot(const FolderItem& item, int32_t mode);
  // The same under `path`, taken as it is (one leading "/" is dropped).
  int32_t AddItemWithRawPath(const FolderItem& item, const std::string& path, int32_t mode);
  // Adds everything below the folder, depth first: all files of a folder
  // before its subfolders, each in listing order. Entry names start with
  // `prefix` and "/". Subfolders get no entries of their own, so an empty
  // one leaves nothing. Aliases are skipped, or with `followAliases` replaced
  // by the file they point to (an alias to a folder is skipped either way,
  // so a walk never loops). A file or folder that can't be read fails the
  // walk, with its message in ErrorMessage; a monitor's ReportError may let
  // the walk go on instead. The entries added before a failure stay.
  bool AddFolderContents(const FolderItem& folder, const std::string& prefix, int32_t mode,
                         bool followAliases);
  // The uncompressed bytes the item would take as an entry. These two need
  // no open archive. -1 (with a message) for an item that can't be added in
  // this mode (a fork of 2 GB or more in MacBinary form).
  int64_t CalcItemSize(const FolderItem& item, int32_t mode);
  // The sum of CalcItemSize over the files below the folder (folders count
  // 0), as AddFolderContents would add them.
  int64_t CalcFolderSize(const FolderItem& folder, bool followAliases, int32_t mode);
  // How files with a resource fork, or Finder information their name does
  // not imply, go in. MacBinary (the default): one entry in MacBinary form.
  // MacOSX: as macOS's Archive Utility stores them, the data fork under the
  // file's name (with the short Macintosh block) followed by the AppleDouble
  // entry "__MACOSX/PATH/._NAME" holding the Finder information and the
  // resource fork; other tools see plain files. In this form modes Smart and
  // Always both keep the forks (Always puts no file in MacBinary form) and
  // Never drops them as in the other. Folders are added alike in both.
  enum class ForkForm { MacBinary, MacOSX };
  void SetForkForm(ForkForm form) { forkForm = form; }
  ForkForm GetForkForm() const { return forkForm; }
  // The components cleaned and joined with "/"; "" for none.
  std::string RawPath(const std::vector<std::string>& components) const;
  // The path of `item` below the folder `base`, as RawPath of the names on
  // the way down; "" when `base` is no folder, `item` is not below it, or
  // `item` is `base`.
  std::string RawPath(const FolderItem& base, const FolderItem& item) const;
  // Whether the two are the same item: same volume and same directory id.
  // Items that don't exist are never the same.
  static bool z_sameFolder(const FolderItem& a, const FolderItem& b);

  // --- Maintenance ----------------------------------------------------------
  //
  // Changes to the entry list and the comment live in memory until the
  // directory is written. All but Mark and Rollback need an archive open for
  // writing and otherwise fail with "Archive was opened read-only".

  // Drops the entry from the list; its bytes stay in the file as free space
  // until Compact. RuntimeException when the archive is closed,
  // OutOfBoundsException for an index outside 1 to EntryCount.
  bool RemoveEntry(int32_t index);
  // Puts `entry` at the index as it is and returns the entry that was there;
  // the record of `entry` decides which local header it refers to.
  ZipEntryPtr ReplaceEntry(int32_t index, ZipEntryPtr entry);
  // The archive comment, stored as these bytes without conversion; at most
  // 65535 bytes.
  bool SetComment(const std::string& comment);
  // Remembers the place of the directory, so that the entries added after
  // it can be taken back with Rollback. RemoveEntry,
  // ReplaceEntry, Compact and Close forget the mark.
  void Mark();
  // Drops the entries added since Mark and puts back those they replaced;
  // the mark stays for another Rollback.
  // False (and the mark forgotten) when there is no mark or it no longer
  // holds.
  bool Rollback();
  // A second directory record for the data of `entry`, under `name`, with
  // its own date and extra field if given (else the entry's date and the
  // extra field of its local header). Returns the new entry's index, 0 on
  // failure.
  int32_t AddFakeDuplicate(ZipEntryPtr entry, const std::string& name, std::optional<Date> date,
                           ZipExtraFieldPtr extra);
  // Moves every entry's local header and data towards the start of the file
  // so that no free space is left between them, and updates the records.
  // Must be followed by a successful directory write: from the first move
  // on, the file has no valid directory until then (a crash leaves it
  // failing to open, never listing moved data). False with a message when a
  // local header is damaged; the entries moved before it stay moved.
  bool Compact();

 private:
  // Rebuilding a damaged archive lists the entries it copies in directly and
  // leaves the directory to this archive's writer.
  friend class ZipRepair;
  // Converting between MacBinary and the macOS form copies entries that need
  // no change as they are and lists them directly.
  friend class ZipConvert;

  void z_setup();
  // Refuses (with a message) what can be read but not written back when
  // `writable`: bytes before the first entry, end records that disagree
  // with the directory.
  bool z_readDirectory(bool writable);
  // Writes the central directory and end record behind the entries' data
  // when the archive is dirty (ZipArchive_Write.cpp).
  bool z_writeDirectory();
  // The Zip64 end record and its locator for a directory of `count` records
  // and `directorySize` bytes at startOfDirInArchive.
  std::string z_zip64EndRecords(int64_t count, int64_t directorySize) const;
  // --- Crash safety and locking (ZipArchive_Safety.cpp) ---------------------

  // Opens the file and takes its lock (exclusive for writing, shared for
  // reading), undoing an interrupted change first. Nullptr with a message
  // when the archive can't be opened or another program holds its lock.
  BinaryStreamPtr z_openLocked(const FolderItem& file, bool writable);
  // Applies and removes the undo record an interrupted change left; the
  // caller holds the exclusive lock. False with a message on failure.
  bool z_undoInterrupted(const BinaryStreamPtr& stream);
  // To be called before a write that may overwrite the directory or end
  // record on disk, from `writeFrom` up to `writeEnd`: makes the undo record
  // durable once per change, and puts the guard behind `writeEnd`. False
  // (with a message, the file untouched) when that fails.
  bool z_beginChange(int64_t writeFrom, int64_t writeEnd);
  // The new directory is durable: the change is complete.
  bool z_endChange();
  // The change failed in this process: puts the old directory back at once
  // and reads it again.
  void z_undoChange();
  // The directory again from the file, in place of the entries in memory.
  void z_rereadDirectory();
  bool z_putDirectory();

  // --- Compacting into a new file (ZipArchive_Maintenance.cpp) -----------------

  // One local header of the compacted archive: moved from `from` to `to`,
  // `length` bytes with name, extra field and data, with this header (its
  // 30 bytes, name and extra field).
  struct CompactedEntry {
    int64_t from;
    int64_t to;
    int64_t length;
    MemoryBlock header;
  };
  // The sizes a local header states, from its Zip64 block where it holds all
  // ones; `ok` false when the block doesn't have them.
  struct LocalSizes {
    uint64_t size = 0;
    uint64_t compressed = 0;
    bool ok = false;
  };
  LocalSizes z_localSizes(const MemoryBlock& header);
  // Writes the sizes into a local header (with its name and extra field);
  // false when they need a Zip64 block the header doesn't have.
  static bool z_putLocalSizes(MemoryBlock& header, uint64_t size, uint64_t compressed);
  std::filesystem::path z_compactedPath(bool second) const;
  // Writes the plan into a new file, which becomes the archive's stream.
  bool z_writeCompacted(const std::vector<CompactedEntry>& plan);
  // The compacted file, with its directory, takes the archive's place.
  bool z_replaceByCompacted();
  // Drops the compacted file: the archive's own stream is back.
  void z_abandonCompacted();

  ZipArchiveDataPtr d;
  bool entriesRead = false;
  std::string errmsg;
  std::string comment_;
  bool writeMode = false;
  // Where the central directory starts; new entries are written here. Kept
  // unsigned (as read) so that a directory offset of 2 GB or more is never
  // taken for a negative position.
  int64_t startOfDirInArchive = 0;
  // Where the end record lies that a reader of the file takes, while the
  // file still holds the directory it was opened with or last written with;
  // -1 when there is none or it has been retired.
  int64_t liveEndRecordAt = -1;
  bool justCreated = false;
  // The archive's path with links resolved: where its undo record and a
  // compacted copy go.
  std::filesystem::path archivePath;
  bool waitForLock = false;
  // Where the directory on disk starts while liveEndRecordAt is set.
  int64_t liveDirStart = -1;
  // The undo record of the change under way, if one is.
  std::optional<ZipUndoRecord> undo;
  // Where the guard behind the change under way lies; -1 for none.
  int64_t guardAt = -1;
  // After Compact: the archive's own stream, kept open (and locked) until
  // the compacted file at compactedPath has replaced it.
  BinaryStreamPtr replacedStream;
  std::filesystem::path compactedPath;
  // Where the bytes of the entries added since the stream's buffer was last
  // known to be written begin; -1 when there are none. Adds don't flush:
  // small entries reach the file many at a time.
  int64_t unwrittenFrom = -1;
  // Entries were taken back since the directory was last written: the next
  // directory write, which leaves them out, reports it.
  bool entriesLost = false;

  // --- Adding and maintenance (ZipArchive_Add.cpp, ZipArchive_Maintenance.cpp)

  // Closes the stream and empties the entry list (Close, after the directory).
  void z_release();
  // With `job`, the data stream's bytes are compressed already, or being
  // compressed, by the add pipeline; the data stream is then not read.
  int32_t z_zip(SeqDataInputStreamPtr dataStream, int64_t dataLength,
                SeqDataInputStreamPtr rsrcStream, int64_t rsrcLength,
                MemoryBlockPtr macBinaryHeader, const std::string& name,
                std::optional<Date> date, ZipExtraFieldPtr extra,
                std::shared_ptr<AddJob> job = nullptr);
  // 0: one thread per core.
  int32_t workerThreads = 0;
  // The pipeline of the folder walk that runs; null outside one.
  AddPipeline* pipeline = nullptr;
  void z_noWriteMsg();
  // After a failed write: the entries added since unwrittenFrom whose bytes
  // may be lost leave the list, and the directory's start goes back to the
  // first of them. True when any were taken back.
  bool z_takeBackUnwritten();
  // Hands what adds left in the stream's buffer to the system, taking back
  // the entries whose bytes could not be written. False when a write
  // failed.
  bool z_settle();
  // Whether one more entry with a record of `recordBytes` bytes and at most
  // `dataBytes` bytes of local header and data behind the directory's start
  // still fits the format; sets errmsg when not.
  bool z_roomFor(int64_t recordBytes, int64_t dataBytes);
  // The bytes the central directory takes for the entries now listed.
  int64_t z_directorySize();
  // Leaves root placeholder entries out of the list once it holds anything
  // else.
  void z_dropPlaceholders();
  static MemoryBlockPtr z_cloneMB(const MemoryBlockPtr& block);
  void z_ArrayQuickSort(int32_t low, int32_t high);
  int32_t z_partition(int32_t low, int32_t high);
  int32_t z_Compare(int32_t a, int32_t b) const;
  void z_Swap(int32_t a, int32_t b);

  bool marked = false;
  int64_t markDirStart = 0;
  // The entry list as Mark found it: Rollback brings back exactly this,
  // entries replaced since included.
  std::vector<ZipEntryPtr> markList;
  // Compact's working lists, position for position; empty outside Compact.
  std::vector<ZipEntryPtr> compactEntries;
  std::vector<int64_t> compactOffset;
  // z_directorySize's sum for the first dirSizeEntries entries, so that a
  // run of adds measures each record once; -1 once the list changed
  // otherwise. An entry comment changed through its entry is not seen.
  int64_t dirSizeCache = -1;
  size_t dirSizeEntries = 0;

  // --- Adding files and folders (ZipArchive_AddItems.cpp) --------------------

  // Adds (or, with `sizeOnly`, measures) one item under `name`.
  int64_t z_addItem(const FolderItem& item, const std::string& name, int32_t mode,
                    bool sizeOnly);
  // The same with what the file system says of the item just now (aliases
  // followed), so that it is asked only once. A walk passes the file open
  // already (`opened`, which `status` describes), and false for
  // `storeFilesListed` when the folder's listing showed no store files for
  // it: the fork store is then not asked.
  // `job` is the file's data fork compressed ahead (the file opened by the
  // pipeline, which `status` describes); used when the entry holds the data
  // fork alone.
  int64_t z_addItem(const FolderItem& item, const FolderItem::Status& status,
                    const std::string& name, int32_t mode, bool sizeOnly,
                    BinaryStreamPtr opened = nullptr, bool storeFilesListed = true,
                    std::shared_ptr<AddJob> job = nullptr);
  // Adds or measures the contents of a folder; 0 (adding) or the total
  // (sizing), -1 when stopped. `next` is the folder the walk takes after
  // this one and all within it, if any.
  int64_t z_addFolder(const FolderItem& folder, const std::string& prefix, bool followAliases,
                      int32_t mode, bool sizeOnly, const FolderItem* next = nullptr);
  // A folder's listing sorted for the walk, with the files handed to the
  // pipeline so far.
  struct FolderWalk;
  std::shared_ptr<FolderWalk> z_listFolder(const FolderItem& folder, bool followAliases,
                                           bool sizeOnly);
  // Hands the pipeline the files of `walk` to be read ahead of file `at`.
  void z_readAhead(FolderWalk& walk, size_t at, int32_t mode);
  // The folder the walk takes next, listed while the files before it were
  // written; null when none is.
  std::shared_ptr<FolderWalk> nextWalk;
  // Adds a file in the macOS form (ZipArchive_MacOSForm.cpp); measures it
  // with `sizeOnly`.
  int64_t z_addMacOSForm(const FolderItem& item, const FolderItem::Status& status,
                         const std::string& name, int64_t rsrcLength, const FinderInfo& info,
                         BinaryStreamPtr opened, bool sizeOnly,
                         std::shared_ptr<AddJob> job = nullptr);
  // Takes back the entries whose local headers lie at `cut` or behind, and
  // puts back what they replaced: one half of a pair that could not be
  // completed.
  void z_takeBackFrom(int64_t cut);
  // The file `name` was just added as the entry at `index` without an
  // AppleDouble entry: one the archive still holds for it described the old
  // file, and leaves the list as a namesake would (and comes back with it).
  // Returns the file's index afterwards.
  int32_t z_dropStalePair(const std::string& name, int32_t index);
  ForkForm forkForm = ForkForm::MacBinary;
  // Reports a failed item; true when the walk must stop.
  bool z_abort(const FolderItem& item, int32_t code, const std::string& message,
               bool mayContinue);
  // The result an add of the item gives without adding anything (with its
  // message): a read-only archive, no item, an item that is never added on
  // its own (a fork store's file, the archive itself); none when it may go in.
  std::optional<int32_t> z_refuse(const FolderItem& item);
  // Remembers which file the archive is, so that walks can leave it out.
  void z_noteArchiveFile();
  bool z_isArchiveFile(const FolderItem::Status& status) const;

  // The archive file's volume and directory id while a walk runs; 0 when it
  // is not known.
  uint64_t archiveVolume = 0;
  uint64_t archiveFileID = 0;

  // --- An add replaces its namesakes (ZipArchive_Replace.cpp) ---------------

  // Lists a new, complete entry in the place of the first entry with the
  // same raw path (letter case aside), whose namesakes all leave the list;
  // without one, at the end. Returns the entry's index.
  int32_t z_listEntry(const ZipEntryPtr& entry);
  // Before the adds whose local headers lie at `cut` or behind are taken
  // back: the entries they replaced return to their places.
  void z_restoreReplaced(int64_t cut);
  // The entries adds replaced while those adds' bytes may still be lost (in
  // the stream's buffer); each with its index before it left the list.
  struct Replaced {
    ZipEntryPtr by;
    std::vector<std::pair<size_t, ZipEntryPtr>> entries;
  };
  std::vector<Replaced> replaced;
  // Valid while the list's version is nameCountsVersion.
  ZipNameCounts nameCounts;
  uint64_t nameCountsVersion = UINT64_MAX;
};
