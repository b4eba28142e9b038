/*
 * Helpers the writing code builds records with: DOS timestamps, names encoded for a given host,
 * and raw extra-field bytes. Zip64Block and WithoutBlocks both work on the little-endian
 * id-and-length framing of extra-field blocks, one building a block and the other filtering blocks
 * out. Limits hands out one process-wide set of thresholds that NeedsWide consults.
 */
#include "engine/ZipWriteSupport.h"

#include <algorithm>

#include "engine/ZipFormat.h"
#include "platform/TextEncoding.h"

namespace zipwrite {

void DosTimeAndDate(const std::optional<Date>& date, uint16_t& time, uint16_t& dosDate) {
  if (!date) {
    time = 0;
    dosDate = 0;
    return;
  }
  // One conversion to local time, not one a field.
  const Date::Parts p = date->LocalParts();
  // DOS packs hours into bits 11 to 15, minutes into 5 to 10 and halved seconds into 0 to 4:
  // 14:37:09 gives 14*2048 + 37*32 + 4 = 29860.
  time = static_cast<uint16_t>(p.hour * 2048 + p.minute * 32 + p.second / 2);
  dosDate = static_cast<uint16_t>(p.day + p.month * 32 + 512 * std::max(0, p.year - 1980));
}

std::string EncodeName(const ZipArchiveData& d, const std::string& name, int32_t host,
                       bool& utf8) {
  utf8 = false;
  const bool ascii =
      std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
  // ASCII reads the same in every encoding the engine offers, and bytes that
  // are not UTF-8 have no text to convert: both go the ordinary way.
  if (ascii || !d.systemToArchive || !IsValidUTF8(name)) return d.encodeForZip(name);
  if (zipformat::HostTextIsUTF8(host)) {
    utf8 = true;
    return name;
  }
  // An empty result counts as the encoding failing to hold the name, so the UTF-8 bytes are stored
  // with `utf8` set instead; a name reaching here is never empty, because an empty name is ASCII.
  std::string converted = d.systemToArchive->Convert(name);
  if (!converted.empty()) return converted;
  utf8 = true;
  return name;
}

Zip64Limits& Limits() {
  static Zip64Limits limits;
  return limits;
}

void AppendLE64(std::string& bytes, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

std::string Zip64Block(const std::vector<uint64_t>& values) {
  std::string block;
  const auto length = static_cast<uint16_t>(8 * values.size());
  for (const uint16_t v : {zipformat::kZip64ExtraId, length}) {
    block.push_back(static_cast<char>(v & 0xFF));
    block.push_back(static_cast<char>(v >> 8));
  }
  for (const uint64_t v : values) AppendLE64(block, v);
  return block;
}

std::string WithoutBlocks(const std::string& extra, std::initializer_list<uint16_t> ids) {
  std::string kept;
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data() + at);
    const uint16_t blockId = static_cast<uint16_t>(p[0] | p[1] << 8);
    const size_t length = static_cast<size_t>(p[2] | p[3] << 8);
    // A block whose stated length runs past the end stops the walk; that block and everything
    // after it are kept as they are by the append below.
    if (at + 4 + length > extra.size()) break;
    if (std::find(ids.begin(), ids.end(), blockId) == ids.end()) kept.append(extra, at, 4 + length);
    at += 4 + length;
  }
  kept.append(extra, at, std::string::npos);
  return kept;
}

int64_t DeflateBound(int64_t size) { return size + (size >> 8) + 64; }

}  // namespace zipwrite
