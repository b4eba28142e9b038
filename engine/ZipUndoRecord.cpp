/*
 * Turns an undo record into one flat byte string and back. Encode writes the magic, then device,
 * inode, length, offset and byte count as 64-bit little-endian values, then the saved bytes, then
 * a little-endian CRC-32 over everything before it. Decode accepts only input whose size matches
 * the stored count, whose CRC agrees, and whose offset and length describe exactly the saved
 * bytes.
 */
#include "engine/ZipUndoRecord.h"

#include "streams/Helpers.h"

namespace {
constexpr char kMagic[] = "PellarcUndo\x01";
constexpr size_t kMagicSize = sizeof kMagic - 1;
// Magic, device, inode, length, offset, byte count; the bytes; the CRC.
constexpr size_t kHeadSize = kMagicSize + 5 * 8;
constexpr size_t kCrcSize = 4;

void put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads the eight bytes at `at` as little-endian, folding from the last byte down; the caller must
// already have checked that they lie inside `in`.
uint64_t get64(const std::string& in, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
  return v;
}
}  // namespace

std::filesystem::path ZipUndoRecord::PathFor(const std::filesystem::path& archive) {
  return archive.parent_path() / ("." + archive.filename().string() + ".pellarc-undo");
}

std::string ZipUndoRecord::Encode() const {
  std::string out(kMagic, kMagicSize);
  out.reserve(kHeadSize + bytes.size() + kCrcSize);
  put64(out, device);
  put64(out, inode);
  put64(out, static_cast<uint64_t>(length));
  put64(out, static_cast<uint64_t>(offset));
  put64(out, bytes.size());
  out += bytes;
  const uint32_t crc = CRC_32OfStrCont(out, 0);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  return out;
}

std::optional<ZipUndoRecord> ZipUndoRecord::Decode(const std::string& in) {
  if (in.size() < kHeadSize + kCrcSize || in.compare(0, kMagicSize, kMagic) != 0) {
    return std::nullopt;
  }
  const uint64_t count = get64(in, kMagicSize + 32);
  // No slack either way: for 10 saved bytes the input must be exactly kHeadSize + 10 + 4 bytes
  // long, so a truncated or padded record is rejected before its CRC is read.
  if (count != in.size() - kHeadSize - kCrcSize) return std::nullopt;
  const size_t crcAt = in.size() - kCrcSize;
  uint32_t crc = 0;
  for (int i = 3; i >= 0; --i) crc = crc << 8 | static_cast<unsigned char>(in[crcAt + static_cast<size_t>(i)]);
  if (crc != CRC_32OfStrCont(std::string_view(in).substr(0, crcAt), 0)) return std::nullopt;
  ZipUndoRecord r;
  r.device = get64(in, kMagicSize);
  r.inode = get64(in, kMagicSize + 8);
  const uint64_t length = get64(in, kMagicSize + 16);
  const uint64_t offset = get64(in, kMagicSize + 24);
  // The saved bytes must be exactly the file's tail from the offset.
  if (length > uint64_t{INT64_MAX} || offset > length || length - offset != count) {
    return std::nullopt;
  }
  r.length = static_cast<int64_t>(length);
  r.offset = static_cast<int64_t>(offset);
  r.bytes = in.substr(kHeadSize, count);
  return r;
}
