#pragma once
// The state an archive shares with all of its entries and extra fields.
//
// A ZipArchive owns one ZipArchiveData; every ZipEntry and ZipExtraField made
// for that archive holds the same instance through a shared_ptr. The entry
// list holds the entries and each entry holds this object back, so the list
// must be emptied (ZipArchive::Close, also run by its destructor) for either
// to be freed.
//
// An archive opened for reading holds its entries in directoryEntries, made
// when asked for; one opened for changes (or created) holds them all as
// objects in entries_1. One of the two is empty.
//
// Fields are public: they are the engine's own shared state, read and written
// by the archive, its entries and the engine's reading and writing routines,
// never by the front ends.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ZipEntryTable.h"
#include "platform/BinaryStream.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"
#include "platform/TextEncoding.h"

class ZipEntry;
class ZipProgressNotifier;
class ZStreamBlock;

class ZipArchiveData {
 public:
  // Sets DOS Latin US as the archive's encoding and UTF-8 as the engine's.
  ZipArchiveData();

  // --- Text encodings -------------------------------------------------------

  // The encoding of names and comments inside the archive. With none, names
  // and comments pass through as bytes.
  void setArchiveEncoding(std::optional<TextEncoding> encoding);
  // The engine's own encoding for names and comments: UTF-8.
  static TextEncoding findFileNameEncoding();
  // From the archive's encoding to UTF-8, and back. A string that the
  // converter can't convert comes back unchanged.
  std::string decodeFromZip(const std::string& s) const;
  std::string encodeForZip(const std::string& s) const;
  // Whether decodeFromZip gives ASCII text back as it is.
  bool asciiPassesThrough() const { return !archiveToSystem || asciiShared_; }

  // --- Names ----------------------------------------------------------------

  // s with every "/" and "\" replaced by "-".
  static std::string cleanName(std::string s);
  // Whether a central record is a fake duplicate of another entry: its flags
  // have bit 3 set and the local header's flags are the same without it.
  // With localFlags -1 the local flags are read from the archive stream,
  // which is then left just behind them; false when there is no stream.
  bool isFakeEntry(const MemoryBlock& record, int32_t localFlags);

  // --- Where the entries lie ------------------------------------------------

  // Whether the local header of an entry in the list lies after `start` and
  // before `end`: inside the header and data of an entry whose local header
  // is at `start`. Entries that share the header at `start` (an entry and its
  // fake duplicates) don't count. The list's local header offsets are
  // gathered and sorted on the first call, so that an archive of many
  // entries pays once, not once per entry; whoever changes the list or a
  // record's local header offset calls forgetEntryOffsets.
  bool headerWithin(int64_t start, int64_t end);
  void forgetEntryOffsets();
  // Counts the calls of forgetEntryOffsets: what was learnt from the list
  // while it had this value still holds.
  uint64_t listVersion() const { return listVersion_; }

  // --- Shared state ---------------------------------------------------------

  // The central directory must be written again when the archive is closed.
  bool dirty = false;
  // The entries, numbered from 1; slot 0 is always empty.
  std::vector<std::shared_ptr<ZipEntry>> entries_1{nullptr};
  // The entries of an archive opened for reading, numbered from 0.
  ZipEntryTable directoryEntries;
  // The number of entries, wherever they are held.
  size_t entryCount() const { return entries_1.size() - 1 + directoryEntries.Count(); }
  // The archive file given to Open.
  FolderItem theFile;
  // The open archive file, little-endian; null while the archive is closed.
  BinaryStreamPtr zipStream;
  // Chunk size for copying stored data inside the archive.
  int32_t copyChunkSize = 16384;
  // Progress and abort callbacks; none unless a caller sets them.
  std::shared_ptr<ZipProgressNotifier> monitor;

  std::optional<TextEncoding> archiveEncoding;
  // Null when archiveEncoding is none or the platform can't convert it.
  TextConverterPtr archiveToSystem;
  TextConverterPtr systemToArchive;
  TextEncoding filenameEncoding;
  TextEncoding dosLatinUS;

  // The archive file's length: read once for an archive opened for reading,
  // whose length nothing here changes, and asked of the stream otherwise.
  int64_t archiveLength() const {
    return readOnlyLength >= 0 ? readOnlyLength : zipStream ? zipStream->Length() : 0;
  }
  int64_t readOnlyLength = -1;

  // Bytes before the first entry that the records' local header offsets
  // don't count; readers add them (ZipArchive::ExtraBytes).
  int64_t extraBytes = 0;

  // Host system code written into the central records of new entries.
  int32_t defaultOSMadeBy = 0;
  // Where MakeDestination last put a symbolic link entry: the entry, the
  // folder it was given and the destination it returned. Extract lets the
  // link point anywhere inside that folder. Kept once here rather than in
  // every entry, as few entries are links.
  struct LinkPlacement {
    const ZipEntry* entry = nullptr;
    std::filesystem::path base, destination;
  };
  LinkPlacement linkPlacement;
  // The folder where MakeDestination last put an entry below `base`: it and
  // every folder above it were found to be folders, not links, or made. The
  // next entry below it looks at it once instead of at each of them, which
  // in an archive of many small files costs more than writing a file: while
  // its path leads to the same folder (device and inode), nothing on the way
  // was taken away or turned into a link. Forgotten when an entry makes a
  // link.
  struct CheckedFolder {
    std::filesystem::path base, folder;
    uint64_t volumeID = 0, fileID = 0;
    // The entry path up to its last "/" that led to `folder`, and whether
    // its names were UTF-8: an entry of the same folder part goes there
    // without a walk.
    std::string rawFolder;
    bool utf8 = false;
  };
  CheckedFolder checkedFolder;

  // Inflates small deflated entries whole, one call each, made on first use;
  // null when the plug-in offers no such thing. Like the archive object, used
  // by one thread at a time.
  ZStreamBlock* wholeInflater();
  // The compressed bytes of the entry being inflated whole; kept to be
  // reused.
  std::string wholeInput;

 private:
  std::shared_ptr<ZStreamBlock> wholeInflater_;
  bool wholeInflaterTried_ = false;
  // ASCII text reads the same in the archive's encoding and in UTF-8.
  bool asciiShared_ = false;
  // The entries' local header offsets, sorted, each once; valid while
  // entryOffsetsKnown_.
  std::vector<int64_t> entryOffsets_;
  bool entryOffsetsKnown_ = false;
  // Where headerWithin expects to look next.
  size_t nextOffsetHint_ = 0;
  uint64_t listVersion_ = 0;
};

using ZipArchiveDataPtr = std::shared_ptr<ZipArchiveData>;
