#pragma once
// Signatures, record offsets and flag bits of the ZIP records the engine reads
// and writes. Every multi-byte field is little-endian. Kept in one place so that
// the directory reader, the entry accessors and the writers agree on every
// offset.
#include <cstdint>

namespace zipformat {

// Fields as they lie in a record's bytes.
inline uint16_t Le16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | u[1] << 8);
}
inline uint32_t Le32(const char* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }

inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
inline constexpr uint32_t kEndOfDirSignature = 0x06054B50;
inline constexpr uint32_t kZip64EndOfDirSignature = 0x06064B50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;

// Local file header: 30 bytes, then name and extra field.
namespace local {
inline constexpr int kSize = 30;
inline constexpr int kVersionNeeded = 4;
inline constexpr int kFlags = 6;
inline constexpr int kMethod = 8;
inline constexpr int kTime = 10;
inline constexpr int kDate = 12;
inline constexpr int kCRC = 14;
inline constexpr int kCompressedSize = 18;
inline constexpr int kUncompressedSize = 22;
inline constexpr int kNameLength = 26;
inline constexpr int kExtraLength = 28;
}  // namespace local

// Central directory record: 46 bytes, then name, extra field and comment.
namespace central {
inline constexpr int kSize = 46;
inline constexpr int kVersionMadeBy = 4;
inline constexpr int kHostSystem = 5;
inline constexpr int kVersionNeeded = 6;
inline constexpr int kFlags = 8;
inline constexpr int kMethod = 10;
inline constexpr int kTime = 12;
inline constexpr int kDate = 14;
inline constexpr int kCRC = 16;
inline constexpr int kCompressedSize = 20;
inline constexpr int kUncompressedSize = 24;
inline constexpr int kNameLength = 28;
inline constexpr int kExtraLength = 30;
inline constexpr int kCommentLength = 32;
inline constexpr int kDiskStart = 34;
inline constexpr int kInternalAttributes = 36;
inline constexpr int kExternalAttributes = 38;
inline constexpr int kLocalHeaderOffset = 42;
}  // namespace central

// End-of-central-directory record: 22 bytes, then the archive comment.
namespace endofdir {
inline constexpr int kSize = 22;
inline constexpr int kDiskNumber = 4;
inline constexpr int kDirectoryDisk = 6;
inline constexpr int kRecordsOnDisk = 8;
inline constexpr int kRecordsTotal = 10;
inline constexpr int kDirectorySize = 12;
inline constexpr int kDirectoryOffset = 16;
inline constexpr int kCommentLength = 20;
// The comment length is 16 bits, so the record starts at most this far
// before the end of the file.
inline constexpr int kMaxCommentLength = 65535;
}  // namespace endofdir

// Zip64 end-of-central-directory record: 56 bytes in its fixed part. Its
// 64-bit counts, size and offset stand for those of the end record, which
// then holds 0xFFFF or 0xFFFFFFFF in their place (or a value that wrapped).
namespace zip64end {
inline constexpr int kSize = 56;
inline constexpr int kRecordSize = 4;  // of what follows this field, 8 bytes
inline constexpr int kDiskNumber = 16;
inline constexpr int kDirectoryDisk = 20;
inline constexpr int kRecordsOnDisk = 24;
inline constexpr int kRecordsTotal = 32;
inline constexpr int kDirectorySize = 40;
inline constexpr int kDirectoryOffset = 48;
}  // namespace zip64end

// Zip64 end-of-central-directory locator: 20 bytes, right before the end
// record.
namespace zip64locator {
inline constexpr int kSize = 20;
inline constexpr int kDirectoryDisk = 4;
inline constexpr int kEndRecordOffset = 8;
inline constexpr int kTotalDisks = 16;
}  // namespace zip64locator

// Zip64 extended information extra block: the 64-bit values of those record
// fields that hold all ones, in this order (a local header has both sizes).
inline constexpr uint16_t kZip64ExtraId = 0x0001;
// Block header (id, length) and the most a block holds: both sizes and the
// offset (the disk number is never written).
inline constexpr int kZip64ExtraHeader = 4;
inline constexpr int kZip64ExtraMaxData = 24;
inline constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr uint16_t kZip64Marker16 = 0xFFFF;

inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
// Names and comments of this entry are UTF-8, whatever the archive's encoding.
inline constexpr uint16_t kFlagUTF8 = 0x0800;

// The "version needed to extract" (and made by) of the entries the engine
// writes: ZIP 2.0.
inline constexpr int kVersionWritten = 20;
// ZIP 4.5: what an entry with Zip64 extended information, and the Zip64 end
// record, ask of readers.
inline constexpr int kVersionZip64 = 45;
// The highest "version needed to extract" the engine reads: ZIP 4.5, Zip64.
// The field's low byte is the version; its high byte names a host system.
inline constexpr int kMaxVersionRead = 45;

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;
// Read only, through the EntryDecoder of each.
inline constexpr uint16_t kMethodBzip2 = 12;
inline constexpr uint16_t kMethodLzma = 14;
inline constexpr uint16_t kMethodZstd = 93;
inline constexpr uint16_t kMethodXz = 95;
// The "version needed to extract" a record of `method` may state: writers ask
// for ZIP 4.6 with bzip2 and 6.3 with the later methods.
inline constexpr int MaxVersionNeededFor(int32_t method) {
  switch (method) {
    case kMethodBzip2: return 46;
    case kMethodLzma:
    case kMethodZstd:
    case kMethodXz:
      return 63;
    default: return kMaxVersionRead;
  }
}

// Macintosh type/creator blocks of an extra field.
inline constexpr uint16_t kMacBlockLongId = 0x2605;
inline constexpr uint16_t kMacBlockShortId = 0x2705;
// Host systems of "version made by" whose tools store names in UTF-8.
inline constexpr int32_t kHostUnix = 3;
inline constexpr int32_t kHostMacOSX = 19;
// Whether readers take the names and comments of a record from `host`,
// without flag bit 11, as UTF-8 when their bytes are valid UTF-8 (unzip and
// bsdtar do, and so does ZipEntry). Text written for such a record must
// then be UTF-8: bytes of another encoding may read back as other text.
inline constexpr bool HostTextIsUTF8(int32_t host) {
  return host == kHostUnix || host == kHostMacOSX;
}
// Hosts whose tools write "\" as the path separator: MS-DOS, OS/2 HPFS,
// NTFS (10 in PKWARE's list, 11 in Info-ZIP's) and VFAT.
inline constexpr bool HostUsesBackslash(int32_t host) {
  return host == 0 || host == 6 || host == 10 || host == 11 || host == 14;
}
// Hosts Unix and OS X keep st_mode in the high 16 bits of the external
// attributes; the type bits say what the entry is.
inline constexpr uint32_t kUnixTypeMask = 0170000;
inline constexpr uint32_t kUnixSymbolicLink = 0120000;
inline constexpr uint32_t kUnixPermissionMask = 0777;

// Extra fields with times. Extended timestamp: a flags byte, then the
// Unix times it names in flag order (bit 0: modification), signed 32-bit.
inline constexpr uint16_t kExtendedTimestampId = 0x5455;
// NTFS: 4 reserved bytes, then tagged attributes; tag 1 holds modification,
// access and creation times as 100-ns ticks since 1601-01-01 UTC.
inline constexpr uint16_t kNtfsId = 0x000A;
inline constexpr uint16_t kNtfsTimesTag = 1;
inline constexpr uint16_t kNtfsTimesSize = 24;

// Info-ZIP Unicode path field: version, CRC-32 of the stored name, UTF-8 name.
inline constexpr uint16_t kUnicodePathId = 0x7075;
inline constexpr char kMacBlockSignature[] = "ZPIT";

}  // namespace zipformat
