// What other archivers keep about an entry beyond the DOS record: times in
// UTC, Unix modes, and names written with DOS separators.
#include <algorithm>

#include "engine/ZipEntry.h"
#include "engine/ZipFormat.h"

namespace central = zipformat::central;

namespace {

// NTFS times count 100-ns ticks from 1601-01-01; Unix time starts 11644473600
// seconds later.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSeconds1601To1970 = 11644473600;
// Times past the year 9999 are nonsense that date formatting can't show.
constexpr int64_t kLastSensibleTime = 253402300799;

uint64_t le(std::string_view bytes, size_t at, int count) {
  uint64_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

std::optional<std::time_t> ntfsTime(std::string_view field) {
  // Reserved bytes first, then tag, size and data, as often as they fit.
  size_t c = 4;
  while (c + 4 <= field.size()) {
    const auto tag = static_cast<uint16_t>(le(field, c, 2));
    const size_t size = le(field, c + 2, 2);
    if (c + 4 + size > field.size()) break;
    if (tag == zipformat::kNtfsTimesTag && size >= zipformat::kNtfsTimesSize) {
      const uint64_t ticks = le(field, c + 4, 8);
      if (ticks == 0) return std::nullopt;
      const int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970;
      if (seconds > kLastSensibleTime) return std::nullopt;
      return static_cast<std::time_t>(seconds);
    }
    c += 4 + size;
  }
  return std::nullopt;
}

std::optional<std::time_t> extendedTimestamp(std::string_view field) {
  // The central record's copy often holds only the modification time, with
  // the local header's flags: the flag alone does not prove the bytes.
  if (field.size() < 5 || (static_cast<uint8_t>(field[0]) & 1) == 0) return std::nullopt;
  return static_cast<std::time_t>(static_cast<int32_t>(le(field, 1, 4)));
}

}  // namespace

std::optional<std::time_t> ZipEntry::UTCModificationTime() const {
  if (auto field = z_extraBlock(zipformat::kNtfsId)) {
    if (auto t = ntfsTime(*field)) return t;
  }
  if (auto field = z_extraBlock(zipformat::kExtendedTimestampId)) {
    return extendedTimestamp(*field);
  }
  return std::nullopt;
}

std::optional<uint32_t> ZipEntry::UnixMode() const {
  if (!zipformat::HostTextIsUTF8(OSMadeBy())) return std::nullopt;
  const uint32_t mode = z_u32(central::kExternalAttributes) >> 16;
  if (mode == 0) return std::nullopt;
  return mode;
}

bool ZipEntry::IsSymbolicLink() const {
  std::optional<uint32_t> mode = UnixMode();
  return !isFolder && mode && (*mode & zipformat::kUnixTypeMask) == zipformat::kUnixSymbolicLink;
}

void ZipEntry::z_applyMode(const FolderItem& item) const {
  if (std::optional<uint32_t> mode = z_modeToApply()) item.SetPermissions(*mode);
}

std::optional<uint32_t> ZipEntry::z_modeToApply() const {
  std::optional<uint32_t> mode = UnixMode();
  if (!mode) return std::nullopt;
  // A mode that took the owner's own access away would lock the user out of
  // what they just extracted: a folder could take no more entries, and a
  // file without its write bit counts as locked here, which is the Finder
  // lock's business.
  const uint32_t ownerKeeps = isFolder ? 0700 : 0600;
  return (*mode & zipformat::kUnixPermissionMask) | ownerKeeps;
}

std::string ZipEntry::z_dosPath(std::string name) {
  // A name that holds "/" already uses it as its separator, and a backslash
  // in it is part of a file name.
  if (name.find('/') == std::string::npos) std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}
