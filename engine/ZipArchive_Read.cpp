// Reading the central directory of an archive that Open has opened.
//
// Every offset and length comes from the file and is checked against the
// file's length before anything is read or allocated for it, so a damaged or
// hostile archive fails with one of the messages below, never with a read past
// the end or an allocation larger than the file.
//
// What other archivers write and open is read too: Zip64 end records, more
// than 65535 entries (with a Zip64 count, or a 16-bit count that wrapped), an
// archive that is only an end record, and bytes before the first entry (a
// self-extractor's stub), whose size the directory's real position tells.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/ZipArchive.h"
#include "engine/ZipFormat.h"
#include "engine/ZipWriteSupport.h"
#include "platform/Exceptions.h"

namespace central = zipformat::central;
namespace endofdir = zipformat::endofdir;
namespace zip64end = zipformat::zip64end;
namespace zip64locator = zipformat::zip64locator;

namespace {
const char kMsgNotZip[] = "File does not appear to by a Zip file ('PK' header missing)";
const char kMsgNoDirectory[] = "Central Directory not found, probably not a Zip file";
const char kMsgMultiSegment[] =
    "This is part of a multi-segment archive, which is not supported by the ZipArchive class";
const char kMsgDirectorySize[] = "Central Directory is corrupted.";
const char kMsgBadRecord[] = "Central Directory is corrupted";
const char kMsgZip64End[] = "Zip64 end of central directory record is damaged";
// Writing keeps every offset 32 bits wide and counts from the file's start;
// an archive that needs more, or has bytes before its first entry, would be
// damaged by the next directory written, so it is never opened for changes.
const char kMsgNeedsZip64[] =
    "Archive uses Zip64 (more than 65535 entries, or sizes or offsets past 4 GB), which this "
    "software can read but not change";
const char kMsgHasPrefix[] =
    "Archive has data before its first entry (a self-extractor's stub?), which this software "
    "can read but not change";

// The furthest below the last possible end record position that the search
// goes: a full-length comment plus a little slack.
constexpr int64_t kSearchSpan = 65560;

constexpr uint64_t kMarker32 = zipformat::kZip64Marker32;

uint16_t le16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | u[1] << 8);
}

uint32_t le32(const char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }

uint64_t le64(const char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// `count` bytes at `at`, or empty when the file does not hold them all.
std::string bytesAt(BinaryStream& stream, int64_t fileLength, int64_t at, int64_t count) {
  if (at < 0 || at > fileLength - count) return std::string();
  std::string bytes(static_cast<size_t>(count), '\0');
  stream.SetPosition(at);
  if (stream.ReadInto(bytes.data(), count) != count) return std::string();
  return bytes;
}

bool signatureAt(BinaryStream& stream, int64_t fileLength, int64_t at, uint32_t signature) {
  const std::string bytes = bytesAt(stream, fileLength, at, 4);
  return !bytes.empty() && le32(bytes.data()) == signature;
}

// The offset of the end-of-central-directory record, or -1. Of the signatures
// found, the one nearest the end whose comment runs exactly to the end of the
// file wins: an archive comment may itself contain the signature, and taking
// such a stray one would read a directory that isn't there. When none fits
// exactly (trailing bytes, a cut-off comment), the one nearest the end is taken.
int64_t findEndOfDirectory(BinaryStream& stream, int64_t fileLength) {
  const int64_t high = fileLength - endofdir::kSize;
  if (high < 0) return -1;
  const int64_t low = std::max<int64_t>(0, high - kSearchSpan);
  // One read for the whole search range.
  std::string tail(static_cast<size_t>(fileLength - low), '\0');
  stream.SetPosition(low);
  tail.resize(static_cast<size_t>(stream.ReadInto(tail.data(), static_cast<int64_t>(tail.size()))));
  int64_t nearest = -1;
  for (int64_t at = std::min<int64_t>(high, low + static_cast<int64_t>(tail.size()) - endofdir::kSize);
       at >= low; --at) {
    const char* p = tail.data() + (at - low);
    if (std::memcmp(p, "PK\x05\x06", 4) != 0) continue;
    if (at + endofdir::kSize + le16(p + endofdir::kCommentLength) == fileLength) return at;
    if (nearest < 0) nearest = at;
  }
  return nearest;
}

// What the end records say about the central directory.
struct DirectoryInfo {
  // The number of records: exact from a Zip64 record; from the end record
  // only its low 16 bits, for writers that let it wrap past 65535.
  uint64_t count = 0;
  bool countExact = false;
  uint64_t size = 0;
  // As stated: from the first entry's local header, which need not be the
  // start of the file.
  uint64_t offset = 0;
  // Where the directory ends in the file: the first end record behind it.
  int64_t endsAt = 0;
};

// Reads the Zip64 end record that the locator at `locatorAt` points to into
// `dir`. Its stated offset is off by as many bytes as there are before the
// first entry; the record then lies right before the locator, where it is
// looked for too. Sets `error` when the records can't be used.
bool readZip64End(BinaryStream& stream, int64_t fileLength, int64_t locatorAt,
                  DirectoryInfo& dir, const char*& error) {
  const std::string locator = bytesAt(stream, fileLength, locatorAt, zip64locator::kSize);
  if (locator.empty()) {
    error = kMsgZip64End;
    return false;
  }
  if (le32(locator.data() + zip64locator::kDirectoryDisk) != 0 ||
      le32(locator.data() + zip64locator::kTotalDisks) > 1) {
    error = kMsgMultiSegment;
    return false;
  }
  const uint64_t stated = le64(locator.data() + zip64locator::kEndRecordOffset);
  std::string record;
  int64_t recordAt = -1;
  for (const uint64_t at : {stated, static_cast<uint64_t>(locatorAt - zip64end::kSize)}) {
    if (at > static_cast<uint64_t>(locatorAt - zip64end::kSize)) continue;
    record = bytesAt(stream, fileLength, static_cast<int64_t>(at), zip64end::kSize);
    // The record's own size counts what follows its size field; it must end
    // by the locator.
    if (!record.empty() && le32(record.data()) == zipformat::kZip64EndOfDirSignature &&
        le64(record.data() + zip64end::kRecordSize) >= zip64end::kSize - 12 &&
        le64(record.data() + zip64end::kRecordSize) <=
            static_cast<uint64_t>(locatorAt) - at - 12) {
      recordAt = static_cast<int64_t>(at);
      break;
    }
  }
  if (recordAt < 0) {
    error = kMsgZip64End;
    return false;
  }
  const char* r = record.data();
  if (le32(r + zip64end::kDiskNumber) != 0 || le32(r + zip64end::kDirectoryDisk) != 0 ||
      le64(r + zip64end::kRecordsOnDisk) != le64(r + zip64end::kRecordsTotal)) {
    error = kMsgMultiSegment;
    return false;
  }
  dir.count = le64(r + zip64end::kRecordsTotal);
  dir.countExact = true;
  dir.size = le64(r + zip64end::kDirectorySize);
  dir.offset = le64(r + zip64end::kDirectoryOffset);
  dir.endsAt = recordAt;
  return true;
}
}  // namespace

bool ZipArchive::z_readDirectory(bool writable) {
  BinaryStream& stream = *d->zipStream;
  const int64_t fileLength = stream.Length();
  d->forgetEntryOffsets();
  d->extraBytes = 0;

  const int64_t endRecordAt = findEndOfDirectory(stream, fileLength);
  if (endRecordAt < 0) {
    stream.SetPosition(0);
    errmsg = stream.ReadUInt32() == zipformat::kLocalHeaderSignature ? kMsgNoDirectory
                                                                      : kMsgNotZip;
    return false;
  }
  MemoryBlock endRecord(endofdir::kSize);
  endRecord.SetLittleEndian(true);
  stream.SetPosition(endRecordAt);
  stream.ReadInto(endRecord.Address(), endofdir::kSize);
  // A comment cut short by the end of the file is kept as far as it goes.
  const uint16_t commentLength = endRecord.UInt16Value(endofdir::kCommentLength);
  if (commentLength != 0) comment_ = stream.Read(commentLength);

  DirectoryInfo dir;
  const int64_t locatorAt = endRecordAt - zip64locator::kSize;
  if (signatureAt(stream, fileLength, locatorAt, zipformat::kZip64LocatorSignature)) {
    const char* error = nullptr;
    if (!readZip64End(stream, fileLength, locatorAt, dir, error)) {
      errmsg = error;
      return false;
    }
  } else {
    const uint16_t recordCount = endRecord.UInt16Value(endofdir::kRecordsOnDisk);
    if (endRecord.UInt16Value(endofdir::kDiskNumber) != 0 ||
        endRecord.UInt16Value(endofdir::kDirectoryDisk) != 0 ||
        recordCount != endRecord.UInt16Value(endofdir::kRecordsTotal)) {
      errmsg = kMsgMultiSegment;
      return false;
    }
    dir.count = recordCount;
    dir.size = endRecord.UInt32Value(endofdir::kDirectorySize);
    dir.offset = endRecord.UInt32Value(endofdir::kDirectoryOffset);
    dir.endsAt = endRecordAt;
  }
  // Too small for its records, or larger than the file.
  if (dir.count > dir.size / central::kSize || dir.size > static_cast<uint64_t>(fileLength)) {
    errmsg = kMsgDirectorySize;
    return false;
  }

  // Where the directory really starts, and how far the offsets are off: the
  // bytes before the first entry that they don't count. The first record
  // must then find its local header with that correction too; otherwise, or
  // when the records aren't there but where the offset says, the offsets are
  // taken as they stand (something may lie between directory and end record).
  const int64_t size = static_cast<int64_t>(dir.size);
  const int64_t realStart = dir.endsAt - size;
  const auto stated = static_cast<int64_t>(std::min<uint64_t>(dir.offset, INT64_MAX));
  auto firstRecordFits = [&](int64_t start, int64_t shift) {
    if (size == 0) return true;
    const std::string record = bytesAt(stream, fileLength, start, central::kSize);
    if (record.empty() || le32(record.data()) != zipformat::kCentralHeaderSignature) return false;
    const uint32_t offset = le32(record.data() + central::kLocalHeaderOffset);
    return shift == 0 || offset == kMarker32 ||
           signatureAt(stream, fileLength, int64_t{offset} + shift,
                       zipformat::kLocalHeaderSignature);
  };
  int64_t dirStart = stated;
  if (realStart > stated && firstRecordFits(realStart, realStart - stated)) {
    dirStart = realStart;
    d->extraBytes = realStart - stated;
  } else if (stated > fileLength - size) {
    errmsg = kMsgDirectorySize;
    return false;
  }
  startOfDirInArchive = dirStart;
  if (writable && d->extraBytes != 0) {
    errmsg = kMsgHasPrefix;
    return false;
  }

  const int64_t dirEnd = dirStart + size;
  // A count that may have wrapped reserves no more than today's 16 bits; a
  // Zip64 count no more than the directory's size allows.
  const uint64_t expected = std::min<uint64_t>(dir.count, dir.size / central::kSize);
  d->entries_1.reserve(static_cast<size_t>(expected) + 1);
  bool needsZip64 = dirEnd > static_cast<int64_t>(kMarker32);
  stream.SetPosition(dirStart);
  for (uint64_t n = 0;; ++n) {
    const int64_t at = stream.Position();
    if (dir.countExact ? n == dir.count : (n & 0xFFFF) == dir.count) {
      // Where a 16-bit count is reached, more records within the
      // directory's size mean that it wrapped: 65536 entries count as 0. A
      // Zip64 count can't wrap: records behind it make it a lie.
      if (at >= dirEnd ||
          !signatureAt(stream, fileLength, at, zipformat::kCentralHeaderSignature)) {
        break;
      }
      if (dir.countExact) {
        errmsg = kMsgDirectorySize;
        return false;
      }
      stream.SetPosition(at);
    } else if (at >= dirEnd) {
      // The directory's size ran out before its record count did. Opening
      // with fewer entries would lose the rest at the next directory write.
      errmsg = kMsgDirectorySize;
      return false;
    }
    if (at + central::kSize > fileLength) {
      errmsg = kMsgBadRecord;
      return false;
    }
    auto header = MemoryBlock::Make(central::kSize, true);
    stream.ReadInto(header->Address(), central::kSize);
    if (header->UInt32Value(0) != zipformat::kCentralHeaderSignature) {
      errmsg = kMsgBadRecord;
      return false;
    }
    needsZip64 = needsZip64 || header->UInt32Value(central::kCompressedSize) == kMarker32 ||
                 header->UInt32Value(central::kUncompressedSize) == kMarker32 ||
                 header->UInt32Value(central::kLocalHeaderOffset) == kMarker32;
    const int64_t nameLength = header->UInt16Value(central::kNameLength);
    const int64_t extraLength = header->UInt16Value(central::kExtraLength);
    const int64_t entryCommentLength = header->UInt16Value(central::kCommentLength);
    if (stream.Position() + nameLength + extraLength + entryCommentLength > fileLength) {
      errmsg = kMsgBadRecord;
      return false;
    }
    std::string name(static_cast<size_t>(nameLength), '\0');
    stream.ReadInto(name.data(), nameLength);
    std::string extraBytes(static_cast<size_t>(extraLength), '\0');
    stream.ReadInto(extraBytes.data(), extraLength);
    ZipExtraFieldPtr extra = MakeZipExtraField(extraBytes);
    extra->Lock();
    std::string entryComment(static_cast<size_t>(entryCommentLength), '\0');
    stream.ReadInto(entryComment.data(), entryCommentLength);

    d->entries_1.push_back(std::make_shared<ZipEntry>(d, std::move(header), std::move(name),
                                                      std::move(extra), std::move(entryComment)));
  }
  const auto entries = static_cast<int64_t>(d->entries_1.size() - 1);
  if (writable && (needsZip64 || entries > zipwrite::kMaxEntries)) {
    errmsg = kMsgNeedsZip64;
    return false;
  }
  // A stub that the offsets count (Info-ZIP's zip -A) would be overwritten
  // by the next Compact, which moves the first entry to the file's start.
  if (writable && entries > 0 &&
      !signatureAt(stream, fileLength, 0, zipformat::kLocalHeaderSignature)) {
    errmsg = kMsgHasPrefix;
    return false;
  }
  entriesRead = true;
  liveEndRecordAt = endRecordAt;
  return true;
}
