// Changing an open archive in memory (removing, replacing and duplicating
// entries, the comment, mark and rollback) and compacting its file.
//
// Only Compact touches the file, and never in place: it copies the local
// headers and data, without the gaps between them, to a new file beside the
// archive, which becomes the archive's stream. The directory write that must
// follow puts the directory into it and renames it over the archive, so a
// crash at any moment leaves the archive as it was or as it became.
#include "engine/ZipArchive.h"
#include "engine/ZipFormat.h"
#include "engine/ZipWriteSupport.h"
#include "platform/DurableFiles.h"
#include "platform/Exceptions.h"
#include "streams/Helpers.h"

namespace central = zipformat::central;
namespace local = zipformat::local;

namespace {
const char kMsgNoEntry[] = "no entry reference given";
const char kMsgNameNotEncodable[] =
    "The name can't be stored in the archive's text encoding beside the entry it duplicates";
const char kMsgBadSignature[] =
    "Invalid Local File Header signature (archive appears to be severely corrupted)";
const char kMsgMismatch[] = "File Headers mismatch (archive appears to be severely corrupted)";
const char kMsgCompactWrite[] = "Write error while compacting, the archive may be corrupted";
constexpr uint32_t kMarker32 = zipformat::kZip64Marker32;
}  // namespace

// --- The entry list and the comment -----------------------------------------

bool ZipArchive::RemoveEntry(int32_t index) {
  if (!writeMode) {
    z_noWriteMsg();
    return false;
  }
  if (!entriesRead) throw RuntimeException("ZipArchive::RemoveEntry: the archive is not open");
  if (index < 1 || index > EntryCount()) {
    throw OutOfBoundsException("ZipArchive::RemoveEntry: index " + std::to_string(index) +
                               " out of range");
  }
  marked = false;
  d->dirty = true;
  dirSizeCache = -1;
  d->entries_1.erase(d->entries_1.begin() + index);
  d->forgetEntryOffsets();
  return true;
}

ZipEntryPtr ZipArchive::ReplaceEntry(int32_t index, ZipEntryPtr entry) {
  if (!writeMode) {
    z_noWriteMsg();
    return nullptr;
  }
  if (!entriesRead) throw RuntimeException("ZipArchive::ReplaceEntry: the archive is not open");
  if (index < 1 || index > EntryCount()) {
    throw OutOfBoundsException("ZipArchive::ReplaceEntry: index " + std::to_string(index) +
                               " out of range");
  }
  if (!entry) throw RuntimeException("ZipArchive::ReplaceEntry: no entry given");
  marked = false;
  d->dirty = true;
  dirSizeCache = -1;
  std::swap(d->entries_1[static_cast<size_t>(index)], entry);
  d->forgetEntryOffsets();
  return entry;
}

bool ZipArchive::SetComment(const std::string& comment) {
  if (!writeMode) {
    z_noWriteMsg();
    return false;
  }
  if (comment.size() > zipwrite::kMaxFieldLength) {
    errmsg = zipwrite::kMsgCommentTooLong;
    return false;
  }
  comment_ = comment;
  d->dirty = true;
  return true;
}

void ZipArchive::Mark() {
  markDirStart = startOfDirInArchive;
  markList = d->entries_1;
  marked = true;
}

bool ZipArchive::Rollback() {
  if (marked && startOfDirInArchive >= markDirStart) {
    // Everything added since the mark lies behind where the directory was
    // then; the list goes back to what it was, entries that adds replaced
    // included, and what those adds remembered for a later take-back goes.
    d->entries_1 = markList;
    z_restoreReplaced(markDirStart);
    startOfDirInArchive = markDirStart;
    d->forgetEntryOffsets();
    d->dirty = true;
    dirSizeCache = -1;
    return true;
  }
  marked = false;
  markList.clear();
  return false;
}

int32_t ZipArchive::AddFakeDuplicate(ZipEntryPtr entry, const std::string& name,
                                     std::optional<Date> date, ZipExtraFieldPtr extra) {
  if (!IsWritable()) {
    z_noWriteMsg();
    return 0;
  }
  if (!entry) {
    errmsg = kMsgNoEntry;
    return 0;
  }
  if (name.empty()) {
    errmsg = zipwrite::kMsgEmptyName;
    return 0;
  }
  const MemoryBlock& source = *entry->z_Header();
  const uint16_t flags = source.UInt16Value(central::kFlags);
  // The duplicate shares the local header of its entry, whose flags tell
  // readers how its name is stored; a name that needs other flags than the
  // entry's would make the duplicate unreadable. Readers take UTF-8 from a
  // Unix or macOS host without the flag.
  std::string encodedName = name;
  const uint8_t host = source.Byte(central::kHostSystem);
  if ((flags & zipformat::kFlagUTF8) == 0) {
    bool utf8 = false;
    encodedName = zipwrite::EncodeName(*d, name, host, utf8);
    if (utf8 && !zipformat::HostTextIsUTF8(host)) {
      errmsg = kMsgNameNotEncodable;
      return 0;
    }
  }
  if (!extra) extra = entry->ExtraField();
  if (!extra) extra = MakeZipExtraField(std::string_view());
  // The Zip64 information is the duplicate's own, made from the entry's
  // sizes and place below; a local header's block has no offset.
  std::string extraBytes = extra->AsData();
  if (extra->BlockData(zipformat::kZip64ExtraId)) {
    extraBytes = zipwrite::WithoutBlocks(extraBytes, {zipformat::kZip64ExtraId});
    extra = MakeZipExtraField(extraBytes);
  }
  const uint64_t size = entry->Size64();
  const uint64_t compressed = entry->CompressedSize64();
  const uint64_t offset = entry->LocalHeaderOffset();
  const bool wide = zipwrite::NeedsWide(size) || zipwrite::NeedsWide(compressed) ||
                    zipwrite::NeedsWide(offset);
  constexpr size_t kZip64Block = zipformat::kZip64ExtraHeader + zipformat::kZip64ExtraMaxData;
  const std::string comment = entry->z_origEncodedComment();
  if (encodedName.size() > zipwrite::kMaxFieldLength) {
    errmsg = zipwrite::kMsgNameTooLong;
    return 0;
  }
  if (extraBytes.size() > zipwrite::kMaxFieldLength) {
    errmsg = zipwrite::kMsgExtraTooLong;
    return 0;
  }
  if (wide && extraBytes.size() + kZip64Block > zipwrite::kMaxFieldLength) {
    errmsg = zipwrite::kMsgZip64ExtraTooLong;
    return 0;
  }
  if (!z_roomFor(static_cast<int64_t>(central::kSize + encodedName.size() + extraBytes.size() +
                                      (wide ? kZip64Block : 0) + comment.size()),
                 0)) {
    return 0;
  }
  extra->Lock();

  MemoryBlockPtr record = z_cloneMB(entry->z_Header());
  record->SetUInt16Value(central::kNameLength, static_cast<uint16_t>(encodedName.size()));
  record->SetUInt16Value(central::kExtraLength, static_cast<uint16_t>(extraBytes.size()));
  if (date) {
    uint16_t dosTime = 0, dosDate = 0;
    zipwrite::DosTimeAndDate(date, dosTime, dosDate);
    record->SetUInt16Value(central::kTime, dosTime);
    record->SetUInt16Value(central::kDate, dosDate);
  }
  record->SetUInt16Value(central::kFlags, flags | zipformat::kFlagDataDescriptor);
  auto duplicate = std::make_shared<ZipEntry>(d, record, encodedName, extra, comment);
  duplicate->z_setWide(size, compressed, offset);
  d->entries_1.push_back(std::move(duplicate));
  d->forgetEntryOffsets();
  d->dirty = true;
  return static_cast<int32_t>(d->entries_1.size() - 1);
}

MemoryBlockPtr ZipArchive::z_cloneMB(const MemoryBlockPtr& block) {
  if (!block || block->Size() == 0) return nullptr;
  auto copy = MemoryBlock::Make(block->Size(), block->LittleEndian());
  CopyBytes(*block, 0, block->Size(), *copy, 0);
  return copy;
}

// --- Compacting -------------------------------------------------------------

bool ZipArchive::Compact() {
  if (!IsWritable()) {
    z_noWriteMsg();
    return false;
  }
  // Entries still in the stream's buffer must be in the file before their
  // bytes are moved.
  if (!z_settle()) {
    errmsg = kMsgCompactWrite;
    return false;
  }
  // Placeholders are left out of the directory anyway once the archive holds
  // anything else; their bytes are reclaimed here.
  z_dropPlaceholders();
  for (size_t i = 1; i < d->entries_1.size(); ++i) {
    compactEntries.push_back(d->entries_1[i]);
    compactOffset.push_back(static_cast<int64_t>(d->entries_1[i]->LocalHeaderOffset()));
  }
  // Entries that share a local header (an entry and its fake duplicates)
  // end up next to each other.
  if (!compactOffset.empty()) z_ArrayQuickSort(0, static_cast<int32_t>(compactOffset.size()) - 1);
  marked = false;
  d->dirty = true;
  dirSizeCache = -1;

  // First the plan: where each local header goes, checked against its
  // records. Nothing is written until all of it holds.
  BinaryStream& stream = *d->zipStream;
  const int64_t fileLength = stream.Length();
  std::vector<CompactedEntry> plan;
  std::vector<int64_t> newOffset(compactOffset.size());
  // Per position: whether the record must lose its data descriptor flag.
  std::vector<bool> clearDescriptor(compactOffset.size(), false);
  int64_t written = 0;   // W: where the entry in hand goes
  int64_t placed = 0;    // L: bytes of the entry placed last
  int64_t handled = -1;  // G: the local header offset handled last
  // The flags of the header handled last, and whether its data descriptor
  // was dropped.
  uint16_t handledFlags = 0;
  bool descriptorDropped = false;
  bool ok = true;
  bool moves = false;
  for (size_t k = 0; k < compactOffset.size() && ok; ++k) {
    const int64_t offset = compactOffset[k];
    const ZipEntry& entry = *compactEntries[k];
    const MemoryBlock& record = *entry.z_Header();
    if (offset != handled) {
      // An entry must start behind the one before it: two entries that
      // overlap can't both be kept.
      if (handled >= 0 && offset < handled + placed) {
        errmsg = kMsgMismatch;
        ok = false;
        break;
      }
      written += placed;
      MemoryBlock header(local::kSize);
      header.SetLittleEndian(true);
      stream.SetPosition(offset);
      int64_t got = offset <= fileLength - local::kSize
                        ? stream.ReadInto(header.Address(), local::kSize)
                        : 0;
      if (got != local::kSize || header.UInt32Value(0) != zipformat::kLocalHeaderSignature) {
        errmsg = kMsgBadSignature;
        ok = false;
        break;
      }
      // The header goes along with its name and extra field, which may hold
      // Zip64 sizes.
      const int64_t variable =
          int64_t{header.UInt16Value(local::kNameLength)} + header.UInt16Value(local::kExtraLength);
      if (offset + local::kSize + variable > fileLength) {
        errmsg = kMsgMismatch;
        ok = false;
        break;
      }
      header.SetSize(local::kSize + variable);
      got = stream.ReadInto(header.Address() + local::kSize, variable);
      const uint64_t size = entry.Size64();
      const uint64_t compressed = entry.CompressedSize64();
      LocalSizes sizes;
      bool writeBack = false;
      const uint16_t flags = header.UInt16Value(local::kFlags);
      if (got != variable) {
        sizes.ok = false;
      } else if (flags & zipformat::kFlagDataDescriptor) {
        // The sizes live in a data descriptor behind the data, which is not
        // carried along: the header gets them from the record.
        header.SetUInt32Value(local::kCRC, record.UInt32Value(central::kCRC));
        sizes.ok = z_putLocalSizes(header, size, compressed);
        sizes.size = size;
        sizes.compressed = compressed;
        header.SetUInt16Value(local::kFlags, flags & ~zipformat::kFlagDataDescriptor);
        writeBack = true;
      } else {
        sizes = z_localSizes(header);
        // All ones without Zip64 sizes behind them (Info-ZIP writes such a
        // header when it reads a pipe): the record's sizes, when they fit,
        // tell the header's length.
        if (!sizes.ok && !zipwrite::NeedsWide(size) && !zipwrite::NeedsWide(compressed)) {
          header.SetUInt32Value(local::kCompressedSize, static_cast<uint32_t>(compressed));
          header.SetUInt32Value(local::kUncompressedSize, static_cast<uint32_t>(size));
          sizes = {size, compressed, true};
          writeBack = true;
        }
      }
      const bool agree =
          sizes.ok && header.UInt16Value(local::kMethod) == record.UInt16Value(central::kMethod) &&
          header.UInt32Value(local::kCRC) == record.UInt32Value(central::kCRC) &&
          sizes.compressed == compressed && sizes.size == size &&
          (flags == record.UInt16Value(central::kFlags) || d->isFakeEntry(record, flags));
      if (!agree || compressed > static_cast<uint64_t>(fileLength)) {
        errmsg = kMsgMismatch;
        ok = false;
        break;
      }
      const int64_t length = local::kSize + variable + static_cast<int64_t>(compressed);
      if (offset + length > fileLength) {
        errmsg = kMsgMismatch;
        ok = false;
        break;
      }
      // An entry that needed Zip64 only for its place no longer does below
      // 4 GB; its header then asks for what its record asks for.
      const bool headerWide = header.UInt32Value(local::kCompressedSize) == kMarker32 ||
                              header.UInt32Value(local::kUncompressedSize) == kMarker32;
      if (!headerWide && header.Byte(local::kVersionNeeded) == zipformat::kVersionZip64 &&
          !zipwrite::NeedsWide(size) && !zipwrite::NeedsWide(compressed) &&
          !zipwrite::NeedsWide(static_cast<uint64_t>(written)) &&
          zipwrite::NeedsWide(static_cast<uint64_t>(offset)) &&
          record.Byte(central::kVersionNeeded) == zipformat::kVersionZip64) {
        header.SetByte(local::kVersionNeeded, zipformat::kVersionWritten);
        writeBack = true;
      }
      moves = moves || offset != written || writeBack;
      plan.push_back({offset, written, length, std::move(header)});
      placed = length;
      handled = offset;
      handledFlags = flags;
      descriptorDropped = writeBack && (flags & zipformat::kFlagDataDescriptor);
    }
    // A record that still announced the dropped data descriptor would no
    // longer match its local header; other tools refuse such an entry.
    clearDescriptor[k] = descriptorDropped && record.UInt16Value(central::kFlags) == handledFlags;
    newOffset[k] = written;
  }
  if (ok && moves && !z_writeCompacted(plan)) {
    errmsg = kMsgCompactWrite;
    ok = false;
  }
  if (ok) {
    for (size_t k = 0; k < compactOffset.size(); ++k) {
      ZipEntry& entry = *compactEntries[k];
      MemoryBlock& record = *entry.z_Header();
      if (clearDescriptor[k]) {
        record.SetUInt16Value(central::kFlags,
                              record.UInt16Value(central::kFlags) & ~zipformat::kFlagDataDescriptor);
      }
      entry.z_setWide(entry.Size64(), entry.CompressedSize64(),
                      static_cast<uint64_t>(newOffset[k]));
    }
    startOfDirInArchive = written + placed;
  }
  d->forgetEntryOffsets();
  compactEntries.clear();
  compactOffset.clear();
  return ok;
}

ZipArchive::LocalSizes ZipArchive::z_localSizes(const MemoryBlock& header) {
  LocalSizes sizes{header.UInt32Value(local::kUncompressedSize),
                   header.UInt32Value(local::kCompressedSize), true};
  const bool wideSize = sizes.size == kMarker32;
  const bool wideCompressed = sizes.compressed == kMarker32;
  if (!wideSize && !wideCompressed) return sizes;
  // The Zip64 block of the local header, in the extra field behind the name.
  const int64_t extraAt = local::kSize + header.UInt16Value(local::kNameLength);
  const ZipExtraField extra(d, header.StringValue(extraAt, header.UInt16Value(local::kExtraLength)));
  const std::optional<std::string> block = extra.BlockData(zipformat::kZip64ExtraId);
  size_t at = 0;
  auto take = [&](uint64_t& value) {
    if (!block || block->size() < at + 8) return false;
    value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>((*block)[at + i]);
    at += 8;
    return true;
  };
  sizes.ok = (!wideSize || take(sizes.size)) && (!wideCompressed || take(sizes.compressed));
  return sizes;
}

bool ZipArchive::z_putLocalSizes(MemoryBlock& header, uint64_t size, uint64_t compressed) {
  if (!zipwrite::NeedsWide(size) && !zipwrite::NeedsWide(compressed)) {
    header.SetUInt32Value(local::kCompressedSize, static_cast<uint32_t>(compressed));
    header.SetUInt32Value(local::kUncompressedSize, static_cast<uint32_t>(size));
    return true;
  }
  // Sizes that need 64 bits go into a Zip64 block the header has already:
  // its length can't change in front of the data.
  const int64_t nameLength = header.UInt16Value(local::kNameLength);
  const int64_t extraLength = header.UInt16Value(local::kExtraLength);
  const std::string extra = header.StringValue(local::kSize + nameLength, extraLength);
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data() + at);
    const size_t length = static_cast<size_t>(p[2] | p[3] << 8);
    if (at + 4 + length > extra.size()) return false;
    if ((p[0] | p[1] << 8) == zipformat::kZip64ExtraId) {
      if (length < 16) return false;
      std::string values;
      zipwrite::AppendLE64(values, size);
      zipwrite::AppendLE64(values, compressed);
      header.SetStringValue(local::kSize + nameLength + static_cast<int64_t>(at) + 4, values);
      header.SetUInt32Value(local::kCompressedSize, kMarker32);
      header.SetUInt32Value(local::kUncompressedSize, kMarker32);
      return true;
    }
    at += 4 + length;
  }
  return false;
}

std::filesystem::path ZipArchive::z_compactedPath(bool second) const {
  return archivePath.parent_path() /
         ("." + archivePath.filename().string() + (second ? ".pellarc-new2" : ".pellarc-new"));
}

bool ZipArchive::z_writeCompacted(const std::vector<CompactedEntry>& plan) {
  // A second Compact before the directory is written copies the copy.
  const std::filesystem::path target = z_compactedPath(replacedStream && compactedPath == z_compactedPath(false));
  if (durable::Exists(target)) durable::RemoveFile(target);
  BinaryStream& in = *d->zipStream;
  BinaryStreamPtr out =
      BinaryStream::CreateNew(target, replacedStream ? replacedStream.get() : &in);
  if (!out) return false;
  // No other program knows the file yet; the lock is for those that find it
  // under the archive's name once it has replaced the archive.
  out->Lock(BinaryStream::LockKind::Exclusive, false);
  out->SetLittleEndian(true);
  // The whole archive goes through here: the system copies it.
  bool ok = true;
  for (const CompactedEntry& e : plan) {
    if (!ok) break;
    out->SetPosition(e.to);
    out->Write(e.header.Address(), e.header.Size());
    const int64_t rest = e.length - e.header.Size();
    ok = out->CopyFrom(in, e.from + e.header.Size(), rest) == rest;
    // The copy must be durable before it replaces the archive; the disk
    // can work on it while later entries are copied.
    out->StartSync();
  }
  if (!ok || !out->Flush() || out->WriteFailed()) {
    out->Close();
    durable::RemoveFile(target);
    return false;
  }
  if (replacedStream) {
    d->zipStream->Close();
    durable::RemoveFile(compactedPath);
  } else {
    replacedStream = d->zipStream;
  }
  d->zipStream = out;
  compactedPath = target;
  // The copy has no directory yet, and nothing of it needs undoing.
  liveEndRecordAt = -1;
  liveDirStart = -1;
  guardAt = -1;
  unwrittenFrom = -1;
  return true;
}

bool ZipArchive::z_replaceByCompacted() {
  if (!d->zipStream->Sync() || !durable::RenameOver(compactedPath, archivePath)) return false;
  // Programs waiting for the old file's lock find a new file under its
  // name, and wait for the lock of that one.
  replacedStream->Close();
  replacedStream.reset();
  compactedPath.clear();
  return true;
}

void ZipArchive::z_abandonCompacted() {
  d->zipStream->Close();
  durable::RemoveFile(compactedPath);
  d->zipStream = replacedStream;
  replacedStream.reset();
  compactedPath.clear();
  // Undoing the change reads the directory once the archive is whole.
  if (!undo) z_rereadDirectory();
}

// --- The sort of Compact's working lists --------------------------------------
//
// A Hoare partition that follows the pivot element by its position. Equal
// offsets compare as greater, which decides the order of the records that
// share a local header.

void ZipArchive::z_ArrayQuickSort(int32_t low, int32_t high) {
  while (low < high) {
    const int32_t c = z_partition(low, high);
    z_ArrayQuickSort(low, c);
    low = c + 1;
  }
}

int32_t ZipArchive::z_partition(int32_t low, int32_t high) {
  int32_t p = (low + high) / 2;
  int32_t i = low - 1;
  int32_t j = high + 1;
  for (;;) {
    do {
      --j;
    } while (j != p && z_Compare(j, p) >= 0);
    do {
      ++i;
    } while (i != p && z_Compare(i, p) <= 0);
    if (i >= j) break;
    if (p < i) p = i;
    if (j < p) p = j;
    z_Swap(i, j);
    if (i == p) {
      p = j;
      ++j;
    } else if (j == p) {
      p = i;
      --i;
    }
  }
  return p == high ? p - 1 : p;
}

int32_t ZipArchive::z_Compare(int32_t a, int32_t b) const {
  return compactOffset[static_cast<size_t>(a)] < compactOffset[static_cast<size_t>(b)] ? -1 : 1;
}

void ZipArchive::z_Swap(int32_t a, int32_t b) {
  std::swap(compactOffset[static_cast<size_t>(a)], compactOffset[static_cast<size_t>(b)]);
  std::swap(compactEntries[static_cast<size_t>(a)], compactEntries[static_cast<size_t>(b)]);
}
