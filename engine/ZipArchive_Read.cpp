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
//
// Damaged end records are read the way other readers read them, but only
// for reading: the directory ends where its end records begin and starts
// its size before that; its records are read up to there, whatever the
// count says; a Zip64 locator that leads to no Zip64 record is ignored when
// the end record needs none (a name may hold the locator's signature); an
// end record that calls itself disk n of n+1, with the whole directory on
// it, is one disk when its entries are found where the offsets say. An
// archive read with any of these guesses is refused for changes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/ZipArchive.h"
#include "engine/ZipFormat.h"
#include "engine/ZipWriteSupport.h"
#include "platform/Exceptions.h"
#include "platform/Heap.h"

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
// Writing counts every offset from the file's start; an archive with bytes
// before its first entry would be damaged by the next directory written, so
// it is never opened for changes. Nor is one with more entries than a list
// here can number.
const char kMsgTooManyEntries[] =
    "Archive holds more than 2147483646 entries, which this software can read but not change";
const char kMsgHasPrefix[] =
    "Archive has data before its first entry (a self-extractor's stub?), which this software "
    "can read but not change";
// Records the end records don't account for, or offsets that had to be
// guessed: the next directory written would keep the guess or lose records.
const char kMsgInconsistent[] =
    "Central Directory disagrees with its end record (record count, size or offset), which this "
    "software can read but not change";

// The furthest below the last possible end record position that the search
// goes: a full-length comment plus a little slack.
constexpr int64_t kSearchSpan = 65560;

constexpr uint64_t kMarker32 = zipformat::kZip64Marker32;

using zipformat::Le16;
using zipformat::Le32;

uint64_t le64(const char* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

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
  return !bytes.empty() && Le32(bytes.data()) == signature;
}

// What the end record at `at` (its bytes at `p`) closes: a directory that
// ends where the record, or the Zip64 records in front of it, begin; an empty
// one; or nothing it can show. A record that a comment or an entry's data
// holds seldom closes one.
enum class Closes { kNothing, kEmptyDirectory, kDirectory };

Closes whatItCloses(BinaryStream& stream, int64_t fileLength, int64_t at, const char* p) {
  if (signatureAt(stream, fileLength, at - zip64locator::kSize,
                  zipformat::kZip64LocatorSignature)) {
    return Closes::kDirectory;
  }
  const int64_t size = Le32(p + endofdir::kDirectorySize);
  if (size == 0) {
    return Le16(p + endofdir::kRecordsOnDisk) == 0 && Le16(p + endofdir::kRecordsTotal) == 0
               ? Closes::kEmptyDirectory
               : Closes::kNothing;
  }
  return size <= at && signatureAt(stream, fileLength, at - size,
                                   zipformat::kCentralHeaderSignature)
             ? Closes::kDirectory
             : Closes::kNothing;
}

// The offset of the end-of-central-directory record, or -1. An archive
// comment may itself hold the signature, even a whole end record whose own
// comment runs to the end of the file; taking such a stray one would read a
// directory that isn't there. Of the records whose comment runs exactly to
// the end of the file, the one nearest the end wins that closes a directory,
// as other readers take it; then one that closes an empty directory (a stray
// one would hide every entry); then any. When none fits (trailing bytes, a
// cut-off comment), the one nearest the end is taken.
int64_t findEndOfDirectory(BinaryStream& stream, int64_t fileLength) {
  const int64_t high = fileLength - endofdir::kSize;
  if (high < 0) return -1;
  const int64_t low = std::max<int64_t>(0, high - kSearchSpan);
  // One read for the whole search range.
  std::string tail(static_cast<size_t>(fileLength - low), '\0');
  stream.SetPosition(low);
  tail.resize(static_cast<size_t>(stream.ReadInto(tail.data(), static_cast<int64_t>(tail.size()))));
  int64_t nearest = -1;
  int64_t fitting = -1;
  int64_t empty = -1;
  for (int64_t at = std::min<int64_t>(high, low + static_cast<int64_t>(tail.size()) - endofdir::kSize);
       at >= low; --at) {
    const char* p = tail.data() + (at - low);
    if (std::memcmp(p, "PK\x05\x06", 4) != 0) continue;
    if (at + endofdir::kSize + Le16(p + endofdir::kCommentLength) == fileLength) {
      const Closes closes = whatItCloses(stream, fileLength, at, p);
      if (closes == Closes::kDirectory) return at;
      if (closes == Closes::kEmptyDirectory && empty < 0) empty = at;
      if (fitting < 0) fitting = at;
    } else if (nearest < 0) {
      nearest = at;
    }
  }
  if (empty >= 0) return empty;
  return fitting >= 0 ? fitting : nearest;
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
  // The end record numbers its disk other than 0 but holds the whole
  // directory (libzip calls such archives "multidisk").
  bool claimsLaterDisk = false;
  // False once anything in the end records had to be read around.
  bool consistent = true;
};

// Whether the end record holds a marker that only a Zip64 record resolves.
bool needsZip64Record(const MemoryBlock& endRecord) {
  return endRecord.UInt16Value(endofdir::kRecordsTotal) == zipformat::kZip64Marker16 ||
         endRecord.UInt16Value(endofdir::kRecordsOnDisk) == zipformat::kZip64Marker16 ||
         endRecord.UInt32Value(endofdir::kDirectorySize) == kMarker32 ||
         endRecord.UInt32Value(endofdir::kDirectoryOffset) == kMarker32;
}

bool readEndRecord(const MemoryBlock& endRecord, int64_t endRecordAt, DirectoryInfo& dir,
                   const char*& error) {
  const uint16_t recordCount = endRecord.UInt16Value(endofdir::kRecordsOnDisk);
  const uint16_t disk = endRecord.UInt16Value(endofdir::kDiskNumber);
  if (disk != endRecord.UInt16Value(endofdir::kDirectoryDisk) ||
      recordCount != endRecord.UInt16Value(endofdir::kRecordsTotal)) {
    error = kMsgMultiSegment;
    return false;
  }
  dir.claimsLaterDisk = disk != 0;
  dir.count = recordCount;
  dir.size = endRecord.UInt32Value(endofdir::kDirectorySize);
  dir.offset = endRecord.UInt32Value(endofdir::kDirectoryOffset);
  dir.endsAt = endRecordAt;
  return true;
}

enum class Zip64End { Read, Absent, Failed };

// Reads the Zip64 end record that the locator at `locatorAt` points to into
// `dir`. Its stated offset is off by as many bytes as there are before the
// first entry; the record then lies right before the locator, where it is
// looked for too. Absent when neither place holds one; Failed, with `error`
// set, when the records can't be used.
Zip64End readZip64End(BinaryStream& stream, int64_t fileLength, int64_t locatorAt,
                      DirectoryInfo& dir, const char*& error) {
  const std::string locator = bytesAt(stream, fileLength, locatorAt, zip64locator::kSize);
  if (locator.empty()) return Zip64End::Absent;
  const uint64_t stated = le64(locator.data() + zip64locator::kEndRecordOffset);
  std::string record;
  int64_t recordAt = -1;
  for (const uint64_t at : {stated, static_cast<uint64_t>(locatorAt - zip64end::kSize)}) {
    if (at > static_cast<uint64_t>(locatorAt - zip64end::kSize)) continue;
    record = bytesAt(stream, fileLength, static_cast<int64_t>(at), zip64end::kSize);
    // The record's own size counts what follows its size field; it must end
    // by the locator.
    if (!record.empty() && Le32(record.data()) == zipformat::kZip64EndOfDirSignature &&
        le64(record.data() + zip64end::kRecordSize) <=
            static_cast<uint64_t>(locatorAt) - at - 12) {
      recordAt = static_cast<int64_t>(at);
      break;
    }
  }
  if (recordAt < 0) return Zip64End::Absent;
  const char* r = record.data();
  if (Le32(locator.data() + zip64locator::kDirectoryDisk) != 0 ||
      Le32(locator.data() + zip64locator::kTotalDisks) > 1 ||
      Le32(r + zip64end::kDiskNumber) != 0 || Le32(r + zip64end::kDirectoryDisk) != 0 ||
      le64(r + zip64end::kRecordsOnDisk) != le64(r + zip64end::kRecordsTotal)) {
    error = kMsgMultiSegment;
    return Zip64End::Failed;
  }
  // A size too small for the record's own fields: the fields are there all
  // the same (the record was found whole), but the size is a lie.
  dir.consistent = le64(r + zip64end::kRecordSize) >= zip64end::kSize - 12;
  dir.count = le64(r + zip64end::kRecordsTotal);
  dir.countExact = true;
  dir.size = le64(r + zip64end::kDirectorySize);
  dir.offset = le64(r + zip64end::kDirectoryOffset);
  dir.endsAt = recordAt;
  return Zip64End::Read;
}
}  // namespace

bool ZipArchive::z_readDirectory(bool writable) {
  BinaryStream& stream = *d->zipStream;
  const int64_t fileLength = stream.Length();
  d->directoryEntries.Clear();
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
  const char* error = nullptr;
  const int64_t locatorAt = endRecordAt - zip64locator::kSize;
  Zip64End zip64 = Zip64End::Absent;
  if (signatureAt(stream, fileLength, locatorAt, zipformat::kZip64LocatorSignature)) {
    zip64 = readZip64End(stream, fileLength, locatorAt, dir, error);
    if (zip64 == Zip64End::Absent && needsZip64Record(endRecord)) error = kMsgZip64End;
  }
  if (!error && zip64 != Zip64End::Read) readEndRecord(endRecord, endRecordAt, dir, error);
  if (error) {
    errmsg = error;
    return false;
  }
  if (dir.size > static_cast<uint64_t>(fileLength)) {
    errmsg = kMsgDirectorySize;
    return false;
  }

  // Where the directory really starts, and how far the offsets are off: the
  // bytes before the first entry that they don't count. The first record
  // must then find its local header with that correction too. Records found
  // where the directory really starts win over the stated offset even when
  // that check fails, or the offset is larger: the offsets are corrected as
  // other readers correct them, and the archive is taken as damaged. Only
  // without records there are the offsets taken as they stand (something
  // may lie between directory and end record).
  const int64_t size = static_cast<int64_t>(dir.size);
  const int64_t realStart = dir.endsAt - size;
  const auto stated = static_cast<int64_t>(std::min<uint64_t>(dir.offset, INT64_MAX));
  auto firstRecordFits = [&](int64_t start, int64_t shift) {
    if (size == 0) return true;
    const std::string record = bytesAt(stream, fileLength, start, central::kSize);
    if (record.empty() || Le32(record.data()) != zipformat::kCentralHeaderSignature) return false;
    const uint32_t offset = Le32(record.data() + central::kLocalHeaderOffset);
    return shift == 0 || offset == kMarker32 ||
           signatureAt(stream, fileLength, int64_t{offset} + shift,
                       zipformat::kLocalHeaderSignature);
  };
  int64_t dirStart = stated;
  if (realStart != stated) {
    const bool recordsThere =
        size > 0 && signatureAt(stream, fileLength, realStart, zipformat::kCentralHeaderSignature);
    if (realStart > stated && firstRecordFits(realStart, realStart - stated)) {
      dirStart = realStart;
      d->extraBytes = realStart - stated;
    } else if (recordsThere) {
      dirStart = realStart;
      d->extraBytes = realStart - stated;
      dir.consistent = false;
    } else if (stated > fileLength - size) {
      errmsg = kMsgDirectorySize;
      return false;
    }
  }
  startOfDirInArchive = dirStart;

  const int64_t dirEnd = dirStart + size;
  // The directory's bytes are read at once and kept as they are: entries
  // read their records there. Records that the size leaves out are read on
  // behind it, one at a time.
  std::string bytes;
  bytes.reserve(static_cast<size_t>(size));
  PrepareToFill(bytes.data(), static_cast<size_t>(size));
  bytes.resize(static_cast<size_t>(size));
  stream.SetPosition(dirStart);
  bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.ReadInto(bytes.data(), size), 0)));
  // Whether the `count` bytes at `at` are in `bytes`, read now if need be;
  // false when the file does not hold them.
  auto have = [&](int64_t at, int64_t count) {
    const int64_t held = dirStart + static_cast<int64_t>(bytes.size());
    if (at + count <= held) return true;
    if (at + count > fileLength) return false;
    std::string more(static_cast<size_t>(at + count - held), '\0');
    stream.SetPosition(held);
    if (stream.ReadInto(more.data(), static_cast<int64_t>(more.size())) !=
        static_cast<int64_t>(more.size())) {
      return false;
    }
    bytes += more;
    return true;
  };
  // A count that may have wrapped reserves no more than today's 16 bits; a
  // Zip64 count no more than the directory's size allows.
  const uint64_t expected = std::min<uint64_t>(dir.count, dir.size / central::kSize);
  std::vector<uint32_t> records;
  records.reserve(static_cast<size_t>(expected));
  int64_t at = dirStart;
  for (uint64_t n = 0;; ++n) {
    // A 16-bit count may have wrapped: 65536 entries count as 0.
    const bool counted = dir.countExact ? n == dir.count : (n & 0xFFFF) == dir.count;
    // The directory ends where both its size and its count say. Where they
    // disagree, it goes on while records follow: past the size to reach the
    // count, past the count to fill the size. What the count leaves of the
    // size need not be records (a writer's padding).
    const bool pastSize = at >= dirEnd;
    if (pastSize || counted) {
      const bool more = !(pastSize && counted) && have(at, 4) &&
                        Le32(bytes.data() + (at - dirStart)) == zipformat::kCentralHeaderSignature;
      if (!more) {
        if (pastSize) dir.consistent = dir.consistent && counted && at == dirEnd;
        break;
      }
      if (pastSize) dir.consistent = false;
    }
    if (!have(at, central::kSize) ||
        Le32(bytes.data() + (at - dirStart)) != zipformat::kCentralHeaderSignature) {
      errmsg = kMsgBadRecord;
      return false;
    }
    const char* record = bytes.data() + (at - dirStart);
    const int64_t length = central::kSize + Le16(record + central::kNameLength) +
                           Le16(record + central::kExtraLength) +
                           Le16(record + central::kCommentLength);
    // Entries find their records by a 32-bit offset: a directory of 4 GB
    // would be a damaged one anyway.
    if (!have(at, length) || at - dirStart > static_cast<int64_t>(UINT32_MAX)) {
      errmsg = kMsgBadRecord;
      return false;
    }
    records.push_back(static_cast<uint32_t>(at - dirStart));
    at += length;
  }
  const auto directory = std::make_shared<const std::string>(std::move(bytes));
  const auto entries = static_cast<int64_t>(records.size());
  // The last segment of a split archive looks the same, but its offsets
  // count from the start of other files: its first entry is not found here.
  if (dir.claimsLaterDisk && entries > 0) {
    const uint64_t firstAt =
        ZipEntry::z_wideOf(std::string_view(*directory).substr(records[0])).offset +
        static_cast<uint64_t>(d->extraBytes);
    if (firstAt > static_cast<uint64_t>(fileLength) ||
        !signatureAt(stream, fileLength, static_cast<int64_t>(firstAt),
                     zipformat::kLocalHeaderSignature)) {
      errmsg = kMsgMultiSegment;
      return false;
    }
  }
  if (writable) {
    // A stub that the offsets count (Info-ZIP's zip -A) would be overwritten
    // by the next Compact, which moves the first entry to the file's start.
    const bool stub = entries > 0 && !signatureAt(stream, fileLength, 0,
                                                  zipformat::kLocalHeaderSignature);
    const char* refusal = nullptr;
    if (dir.claimsLaterDisk) {
      refusal = kMsgMultiSegment;
    } else if (!dir.consistent) {
      refusal = kMsgInconsistent;
    } else if (d->extraBytes != 0 || stub) {
      refusal = kMsgHasPrefix;
    } else if (entries > zipwrite::kMaxEntries) {
      refusal = kMsgTooManyEntries;
    }
    if (refusal) {
      errmsg = refusal;
      return false;
    }
  }
  // An archive opened for changes has every entry as an object, as the
  // writing routines work on the list; one opened for reading makes them
  // when asked for.
  if (writable) {
    d->entries_1.reserve(records.size() + 1);
    for (const uint32_t record : records) {
      d->entries_1.push_back(std::make_shared<ZipEntry>(d, directory, record, 0));
    }
  } else {
    d->directoryEntries.Assign(directory, std::move(records));
    d->readOnlyLength = fileLength;
  }
  entriesRead = true;
  liveEndRecordAt = endRecordAt;
  return true;
}
