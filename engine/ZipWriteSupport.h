#pragma once
// What the writing side of the engine shares: the DOS date and time of a
// record, names in the archive's encoding, the limits of the format as the
// engine writes it, and the messages of writing and maintenance.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "engine/ZipArchiveData.h"
#include "platform/Date.h"

namespace zipwrite {

// Offsets and sizes are 64-bit with Zip64; what bounds an archive is the
// signed 64-bit file position. Entries are numbered by signed 32-bit indices.
inline constexpr int64_t kArchiveSizeLimit = INT64_MAX / 2;
inline constexpr int64_t kMaxEntries = INT32_MAX - 1;
// Names, extra fields and comments have 16-bit lengths.
inline constexpr int64_t kMaxFieldLength = 65535;

// Host system "Windows NTFS" in "version made by". Info-ZIP unzip converts
// the names of entries from MS-DOS hosts (code 0) from code page 437 even
// when flag bit 11 says they are UTF-8; from this host it takes them as they
// are, as every other tool does.
inline constexpr uint8_t kHostNTFS = 11;

inline constexpr char kMsgReadOnly[] = "Archive was opened read-only";
inline constexpr char kMsgEmptyName[] = "Name must not be empty";
// Also for a file that is gone by the time it is added: its data can't be
// opened.
inline constexpr char kMsgOpenData[] = "Opening the source data stream failed";
inline constexpr char kMsgTooLarge[] =
    "The archive would pass 4 EB, more than this software can write";
inline constexpr char kMsgTooManyEntries[] =
    "The archive would hold more than 2147483646 entries, more than this software can list";
inline constexpr char kMsgZip64ExtraTooLong[] =
    "Extra field is too long to take the entry's Zip64 information";
inline constexpr char kMsgNameTooLong[] = "Name is longer than 65535 bytes";
inline constexpr char kMsgExtraTooLong[] = "Extra field is longer than 65535 bytes";
inline constexpr char kMsgCommentTooLong[] = "Comment is longer than 65535 bytes";

// Where the 32-bit fields of the records end: a size or offset from
// `wideFrom` on, or an entry count above `entriesBeyond`, goes into the
// Zip64 records instead. Tests lower them to reach Zip64 with small files;
// everything else leaves them as they are.
struct Zip64Limits {
  uint64_t wideFrom = 0xFFFFFFFF;
  int64_t entriesBeyond = 0xFFFF;
};
Zip64Limits& Limits();
inline bool NeedsWide(uint64_t value) { return value >= Limits().wideFrom; }

// `value` appended as 8 little-endian bytes.
void AppendLE64(std::string& bytes, uint64_t value);
// A Zip64 extended information block holding `values` in their order.
std::string Zip64Block(const std::vector<uint64_t>& values);
// The extra field without its blocks of the ids in `ids`; a tail whose
// framing is broken stays as it is.
std::string WithoutBlocks(const std::string& extra, std::initializer_list<uint16_t> ids);

// DOS time and date of a record; both 0 for no date. Years before 1980
// become 1980; the date is cut to 16 bits after 2107.
void DosTimeAndDate(const std::optional<Date>& date, uint16_t& time, uint16_t& dosDate);

// `name` (UTF-8) as a record from `host` stores it: in the archive's
// encoding, or as its UTF-8 bytes with `utf8` set when the encoding can't
// hold it or readers take such a host's names as UTF-8
// (zipformat::HostTextIsUTF8). A record with `utf8` set must carry flag bit
// 11, or no reader of any other host would take the bytes as UTF-8.
std::string EncodeName(const ZipArchiveData& d, const std::string& name, int32_t host,
                       bool& utf8);

// The most bytes deflate can make of `size` bytes, with room for the flush
// and the end of the stream.
int64_t DeflateBound(int64_t size);

}  // namespace zipwrite
