#pragma once
// One entry of an archive, built from its 46-byte central directory record.
//
// Most attributes are read straight from the record. An entry read from the
// directory reads it where the directory's bytes lie in memory (shared by all
// entries read from them, and kept alive by each); it gets a `header` block of
// its own only once someone asks for the block or changes the entry. Names
// and comments are converted to UTF-8 when asked for, not before; a name that
// reads the same in both needs no conversion at all. Path components are
// split from the name when asked for. A large archive has tens of thousands
// of entries: none of this is paid for an entry that is only counted.
//
// An entry holds the archive's shared state: it stays a valid object after
// its archive is closed, but whatever needs the archive file then fails with
// "Archive is closed".
//
// Entries whose record has flag bit 11 set keep their name and comment in
// UTF-8 inside the archive, whatever the archive's encoding; for them no
// conversion takes place in either direction.
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ZipArchiveData.h"
#include "engine/ZipExtraField.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"
#include "streams/SeqDataOutputStream.h"

class ZipEntry : public std::enable_shared_from_this<ZipEntry> {
 public:
  // `header` is the central record (46 bytes, little-endian) or null for a
  // new entry, which then gets a zero-filled one; `extra` may be null, in
  // which case the entry gets an empty one. `extra` is locked either way.
  ZipEntry(ZipArchiveDataPtr d, MemoryBlockPtr header, std::string zipEncName,
           ZipExtraFieldPtr extra, std::string zipEncComment);
  // The directory reader's form: the complete central record (46 bytes,
  // name, extra field, comment, checked by the reader) at `recordAt` in
  // `directory`. `slot` is 1 + the entry's index in the table that makes it
  // (ZipEntryTable), 0 for none.
  ZipEntry(ZipArchiveDataPtr d, std::shared_ptr<const std::string> directory, uint32_t recordAt,
           uint32_t slot);
  ~ZipEntry();
  ZipEntry(const ZipEntry&) = delete;
  ZipEntry& operator=(const ZipEntry&) = delete;

  // 2^31: turns signed 32-bit record values into unsigned ones and back.
  static constexpr double maxIntPlus1 = 2147483648.0;

  // --- Attributes read from the record --------------------------------------

  int32_t CompressionMethod() const;
  // Both sizes are signed: 2^31 bytes and more come back negative.
  int32_t CompressedSize() const;
  int32_t Size() const;
  // The record's 64-bit values (see Size64); `damaged` when the record
  // holds all ones where its Zip64 information has no value.
  struct z_Wide {
    uint64_t size, compressed, offset;
    bool damaged;
  };
  z_Wide z_wide() const;
  // The same for a complete central record as stored (46 bytes, name, extra
  // field, comment), without an entry.
  static z_Wide z_wideOf(std::string_view record);
  // Takes the next 8-byte value of a Zip64 extended information block at
  // `at` into `value`; false when the block ends first.
  static bool z_takeZip64(std::string_view block, size_t& at, uint64_t& value);
  // The sizes and the local header's place whole: from the record, or from
  // its Zip64 extended information where the record holds all ones. The
  // offset counts from the start of the file, bytes before the first entry
  // (ZipArchive::ExtraBytes) included. Values come from the file as they
  // stand: whoever uses one checks it against the file.
  uint64_t CompressedSize64() const;
  uint64_t Size64() const;
  uint64_t LocalHeaderOffset() const;
  // The CRC-32 of the uncompressed data, as the record states it.
  uint32_t CRC32() const;
  bool IsEncrypted() const;
  bool IsTextFile() const;
  // The host system byte of "version made by".
  int32_t OSMadeBy() const;
  // When the entry was last modified: UTCModificationTime when there is one,
  // else the DOS date and time, local already; none when both DOS fields are
  // 0.
  std::optional<Date> Time() const;
  // The modification time in UTC that the central record's extra field holds
  // (NTFS field first, it is the finer one, then the extended timestamp);
  // none when neither holds a sound one. The DOS fields are the writer's
  // local time, which this one does not depend on.
  std::optional<std::time_t> UTCModificationTime() const;
  // The st_mode (type and permission bits) that Unix and OS X hosts keep in
  // the external attributes; none for other hosts, or when it is 0.
  std::optional<uint32_t> UnixMode() const;
  // A file entry whose mode says symbolic link: its data is the target.
  bool IsSymbolicLink() const;
  // Not a folder, and ExtractProblem has nothing to say.
  bool CanExtract() const;
  // Why this engine can't extract the entry's data, in the message that
  // extracting it gives: encryption, a method it doesn't decode, a newer
  // "version needed", damaged Zip64 information. Empty when it can. Such an
  // entry is still listed, and an archive opened for changes keeps it as it
  // is.
  std::string ExtractProblem() const;
  // The compression methods whose data this engine decodes.
  static bool z_methodSupported(int32_t method);

  // --- Names and paths ------------------------------------------------------

  // The whole name in UTF-8, "/" separated, with a trailing "/" for a folder.
  std::string RawPath() const;
  // The same without a copy, valid while the entry lives and keeps its name.
  std::string_view RawPathView() const;
  // Resizes `list` to the number of path components and fills it.
  void GetPath(std::vector<std::string>& list) const;
  // The last path component; empty when the name has none.
  std::string Name() const;
  bool IsDirectory() const { return isFolder; }
  // Whether s, stored the way this entry's name is stored, equals the stored
  // name without regard to letter case.
  bool SameRawPath(const std::string& s) const;
  // The name bytes as stored.
  std::string z_origEncodedName() const { return std::string(z_storedName()); }
  // The name, extra field and comment as stored, from the entry's record;
  // good until the record changes.
  std::string_view z_storedName() const;
  std::string_view z_storedExtra() const;
  std::string_view z_storedComment() const;

  // --- Comment, messages and the record -------------------------------------

  std::string Comment() const;
  // Marks the archive dirty.
  void SetComment(const std::string& s);
  std::string z_origEncodedComment() const { return std::string(z_storedComment()); }
  std::string ErrorMessage() const { return errmsg; }
  // The record block itself, not a copy: the directory writer updates it.
  // The entry keeps it from then on, as whatever is written there must stay.
  const MemoryBlockPtr& z_Header() const;
  // The record's 46 bytes as they stand, for reading.
  std::string_view z_Record() const {
    return std::string_view(reinterpret_cast<const char*>(z_rec()), kRecordSize);
  }
  // Gives the record these sizes and local header offset: what fits stays in
  // the 32-bit fields; the rest goes into Zip64 extended information in the
  // central extra field, with "version needed" 4.5. An entry that no longer
  // needs its Zip64 information loses it (and goes back to 2.0). Does not
  // mark the archive dirty. False (nothing changed) when the extra field
  // can't take the information.
  bool z_setWide(uint64_t size, uint64_t compressed, uint64_t offset);

  // Neither marks the archive dirty.
  void SetTextFileFlag(bool b);
  void SetOSMadeBy(int32_t code);

  // --- Extra fields ---------------------------------------------------------

  // Type, creator and name of the central extra field's Macintosh block,
  // the name read in the encoding of the entry's own name (UTF-8 when flag
  // bit 11 is set). As ZipExtraField::GetTypeCreatorName otherwise.
  bool GetTypeCreatorName(std::string& type, std::string& creator, std::string& name) const;
  // Stored text (a name, a comment, a Macintosh block's name) in UTF-8, read
  // as this entry's own name is read.
  std::string DecodeText(const std::string& stored) const { return z_decode(stored); }

  // The central record's extra field. RuntimeException if it is not locked.
  ZipExtraFieldPtr ExtraFieldInCentralDir() const;
  // Replaces it (null means an empty one), locks it, updates the record's
  // extra field length and marks the archive dirty.
  void SetExtraFieldInCentralDir(ZipExtraFieldPtr x);
  // The extra field of the entry's local header, read from the archive file;
  // null with ErrorMessage set on failure. The stream position is kept.
  ZipExtraFieldPtr ExtraField();

  // --- MacBinary ------------------------------------------------------------

  // What kind of MacBinary header the first 128 bytes of `header` are:
  // 0 none, 1 MacBinary I (only with MacBinary I detection on), 2 MacBinary
  // II, 3 MacBinary III, 4 the MacBinary III signature with a reader version
  // above 130. A block shorter than 128 bytes is none.
  int32_t z_MBHdrLevel(const MemoryBlock& header) const;
  // The CRC-CCITT of the first `count` bytes, 0 to 65535. OutOfBoundsException
  // when the block is shorter.
  static int32_t z_CRC(const MemoryBlock& block, int32_t count);
  // Puts what a header says back onto an extracted file, in this order:
  // creation and modification date (0 means none and is skipped), the name
  // (z_adjustMacFilename), Finder type, creator and flags in one write
  // (kHasBeenInited and kNameLocked cleared), then the lock when file locking
  // is on. Call it after the forks are written and closed. `file` follows a
  // rename. Nothing happens unless the file exists and the block holds 128
  // bytes; a name length outside 1 to 63 skips the rename only. Failures of
  // the single steps are not reported: the file keeps what could be set.
  void ApplyMacBinaryInformation(FolderItem& file, const MemoryBlockPtr& header) const;
  // Renames an extracted file to its Macintosh name when the archive path
  // could not carry it. Only while the file still has the name extraction gave
  // it (this entry's last path component), only when that name has a classic
  // form that differs from `name`, and only within its folder, never onto
  // another item. `name` is in the encoding `script` selects: bit 7 set, the
  // Macintosh script in the low seven bits; otherwise the system's (Mac
  // Roman); kNameIsUTF8, UTF-8 already (a name from GetTypeCreatorName). The
  // classic separator "/" becomes ":" on disk. `file` follows the rename.
  void z_adjustMacFilename(const std::string& name, int32_t script, FolderItem& file) const;
  static constexpr int32_t kNameIsUTF8 = -1;
  // An unsigned 32-bit value held in a signed field, back as a double.
  static double z_ulongToDouble(int32_t value);

  // --- Extraction switches --------------------------------------------------

  // Accept MacBinary I headers when extracting.
  void EnableMacBinary1Detection(bool b) {
    z_own();
    supportMB1 = b;
  }
  // Lock extracted files whose MacBinary header says locked.
  void EnableFileLocking(bool b) {
    z_own();
    lockFiles = b;
  }

  // --- Extraction -----------------------------------------------------------
  //
  // Every form reads the entry's local header, checks it against the central
  // record, and moves the data in chunks of the archive's copy chunk size:
  // memory use does not depend on the entry's size. Stored, deflated,
  // bzip2, LZMA, XZ and Zstandard entries (the last four through their
  // EntryDecoder) are all checked against their CRC-32 and size, so damaged
  // data never counts as extracted. A false result leaves the reason in ErrorMessage; a
  // success leaves the message as it was. The archive must be open.
  //
  // What a hostile archive could turn into a disk filler is refused before
  // any output is opened: an entry whose local header and data hold the
  // local header of another entry of the list (records sharing one header,
  // as fake duplicates do, are no overlap), and a deflated entry whose size
  // is more than deflate can make of its compressed size (1032 bytes for
  // each byte, and a little). The other methods have no such bound. Nothing
  // is ever written past the entry's size: data that would go on is "Data
  // appears to be corrupted".

  // Extract(destination, true).
  bool Extract(const std::optional<FolderItem>& destination);
  // Writes the entry to `destination` (see MakeDestination): a folder entry
  // makes the folder, a file entry the file, replacing a file that is there
  // (never a folder). Files and folders get the modification time and the
  // permission bits the entry holds (owners keep reading and writing, the
  // umask applies). A symbolic link entry becomes a link only when its
  // target stays inside the folder MakeDestination was given for that
  // destination (or, for any other destination, inside the link's own
  // folder); otherwise it fails and nothing is made. With `macBinary`, an entry in MacBinary form is split
  // into its forks and its Finder information, dates and name are restored.
  // The new file is written under a temporary name beside the destination
  // and takes its place (with its fork store files) only once complete: a
  // failed extraction leaves no partial file behind, and an existing file
  // and its fork store files stay as they were. Whether an existing file may
  // be replaced is the caller's decision, made before the call.
  bool Extract(const std::optional<FolderItem>& destination, bool macBinary);
  // The same; `extracted` gets the item written, which is the destination
  // or, once the file got its Macintosh name back, the renamed file.
  bool Extract(const std::optional<FolderItem>& destination, bool macBinary,
               FolderItem& extracted);
  // Writes the entry's data to `dataOut` and, for an entry in MacBinary form
  // when `macBinary` is set, its resource fork to `rsrcOut`; either may be
  // null. The streams must not be open yet: they are opened and closed here.
  // `macBinaryHeader` gets the entry's MacBinary header when one was
  // recognised, else null. Both outputs null without `macBinary` is misuse.
  bool Extract(bool macBinary, const SeqDataOutputStreamPtr& dataOut,
               const SeqDataOutputStreamPtr& rsrcOut, MemoryBlockPtr& macBinaryHeader);
  // Decompresses the whole entry, writes nothing, and applies every check.
  bool Verify();
  // The 128-byte MacBinary header the entry starts with. False with the
  // message cleared when the entry has none (shorter than 128 bytes, or no
  // recognised header); false with the reason when it can't be read.
  bool GetMacBinaryHeader(MemoryBlockPtr& header);

  // Where the entry goes below `base`, creating the folders on the way (not
  // the entry's own file or folder). Empty path components stay where they
  // are. None when the path would leave `base`: a ".." component, or a folder
  // on the way that is an alias (a symbolic link) - with `followAliases` an
  // alias is followed only when its target lies inside `base`. None too for a
  // name the file system can't hold, and when a folder can't be made. The
  // entry is never extracted outside `base`. The entry remembers `base` with
  // the result, for a link that Extract makes there.
  std::optional<FolderItem> MakeDestination(const FolderItem& base, bool followAliases) const;
  // The same; when the result is none, `problem` says why.
  std::optional<FolderItem> MakeDestination(const FolderItem& base, bool followAliases,
                                            std::string& problem) const;
  // One step of MakeDestination: `folder` (made when missing) and its child
  // `name`, an alias resolved when `followAliases`. An empty name gives
  // `folder` itself. None for ".." and for names the file system can't hold.
  std::optional<FolderItem> MakeDestinationChild(const FolderItem& folder,
                                                 const std::string& name,
                                                 bool followAliases) const;
  // The Finder type and creator that a file of this name gets when the
  // archive holds none for it; false when the name implies none.
  bool z_icMapFilename(const std::string& name, std::string& type, std::string& creator) const;

 private:
  // The routine behind Extract, Verify and GetMacBinaryHeader. In header-only
  // mode it reads just the first 128 bytes and writes nothing.
  bool z_unzip(const SeqDataOutputStreamPtr& dataOut, const SeqDataOutputStreamPtr& rsrcOut,
               bool macBinary, bool headerOnly, MemoryBlockPtr& macBinaryHeader);
  // `folder`'s child `name` (converted as MakeDestinationChild does), made
  // or not; none for names the file system can't hold.
  std::optional<FolderItem> z_childOf(const FolderItem& folder, const std::string& name,
                                      bool followAliases) const;
  // Why `name` can't be a path component on disk; empty when it can.
  static std::string z_badComponent(const std::string& name);
  // Extract(destination, macBinary) without its exception guard; `temp` is
  // the file being built while there is one.
  bool z_extractTo(const FolderItem& dest, bool macBinary, std::optional<FolderItem>& temp,
                   FolderItem& extracted);
  // Dates, mode and Finder information of a file just written at `dest`
  // (`replaced`: it took an older file's place); `extracted`, which holds
  // `dest`, follows a rename to the Macintosh name.
  bool z_finishExtracted(const FolderItem& dest, bool replaced,
                         const MemoryBlockPtr& macBinaryHeader, FolderItem& extracted);
  // Makes the symbolic link an entry stands for at `dest`.
  bool z_extractLink(const FolderItem& dest);
  // Why `target` can't be the target of a link at `dest`; empty when it can.
  std::string z_linkProblem(const std::string& target, const FolderItem& dest) const;
  // Gives an extracted file or folder the permission bits the entry holds.
  void z_applyMode(const FolderItem& item) const;
  // The permission bits z_applyMode gives; none when the entry has none.
  std::optional<uint32_t> z_modeToApply() const;
  // `name` with a backslash taken as the separator, for hosts that write it
  // so.
  static std::string z_dosPath(std::string name);

  // The path components of the raw path.
  std::vector<std::string> z_checkRawPath() const;
  bool z_namesAreUTF8() const;
  std::string z_decode(std::string_view s) const;
  bool z_unixUTF8(std::string_view s) const;
  std::string z_encode(const std::string& s) const;

  // The record's bytes as they stand, and values in them (little-endian).
  const uint8_t* z_rec() const {
    return header ? header->Address()
                  : reinterpret_cast<const uint8_t*>(source_->data()) + recordAt_;
  }
  uint8_t z_byte(int at) const { return z_rec()[at]; }
  uint16_t z_u16(int at) const {
    const uint8_t* p = z_rec() + at;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  uint32_t z_u32(int at) const { return z_u16(at) | static_cast<uint32_t>(z_u16(at + 2)) << 16; }
  // The central extra field's bytes as they stand, and its first
  // well-formed block with this id.
  std::string_view z_extraBytes() const;
  std::optional<std::string_view> z_extraBlock(uint16_t id) const;
  // The raw path when converting changes the stored name; empty when the
  // stored name is the raw path as it stands.
  bool z_plainName() const;
  std::string z_decodedName() const;
  // Gives the entry its own record block and has the table that made it keep
  // it: what the entry says from now on may differ from the directory's
  // bytes. Names and comments are read as the record was read.
  void z_own() const;
  // The stored name, extra field bytes and comment, in a record of the
  // entry's own.
  void z_setStored(std::string_view name, std::string_view extraBytes, std::string_view comment);

  // The table (ZipEntryTable) gives back a failure's message to the next
  // object it makes for the same entry.
  friend class ZipEntryTable;
  static constexpr int kRecordSize = 46;

  ZipArchiveDataPtr d;
  // A central record (46 bytes, name, extra field, comment) at recordAt_:
  // the directory's bytes as read, shared by the entries read from them, or
  // a record of the entry's own. The name, extra field and comment as stored
  // are read there; the 46 bytes there hold the record unless `header` is
  // set.
  std::shared_ptr<const std::string> source_;
  uint32_t recordAt_ = 0;
  // 1 + the index in the table that made the entry; 0 for none.
  uint32_t slot_ = 0;
  // The record's own block, once made; then it is what the record says.
  mutable MemoryBlockPtr header;
  // Made from the stored bytes when asked for, unless set.
  mutable ZipExtraFieldPtr extra;
  // The raw path and comment in UTF-8, once converted (z_plainName false,
  // or the entry owned).
  mutable std::optional<std::string> sysEncName;
  mutable std::optional<std::string> sysEncComment;
  bool isFolder = false;
  std::string errmsg;
  bool supportMB1 = false;
  bool lockFiles = false;
};

using ZipEntryPtr = std::shared_ptr<ZipEntry>;
