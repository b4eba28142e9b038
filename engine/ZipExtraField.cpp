#include "engine/ZipExtraField.h"

#include <cstring>

#include "engine/ZipFormat.h"

namespace {
uint16_t le16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}
}  // namespace

ZipExtraField::ZipExtraField(ZipArchiveDataPtr d_, std::string_view bytes)
    : d(std::move(d_)), data(bytes) {
  // Walk the block framing; a zero length or a block running past the end
  // means the rest can't be trusted, so the search ends there.
  const size_t n = data.size();
  size_t c = 0;
  while (c + 4 < n) {
    const size_t length = le16(data, c + 2);
    if (length == 0 || c + 4 + length > n) break;
    const uint16_t id = le16(data, c);
    if (length >= 12 && std::memcmp(data.data() + c + 4, zipformat::kMacBlockSignature, 4) == 0 &&
        (id == zipformat::kMacBlockLongId || id == zipformat::kMacBlockShortId)) {
      zpit_rec = static_cast<int32_t>(c);
    }
    c += 4 + length;
  }
}

std::optional<std::string_view> ZipExtraField::FindBlock(std::string_view bytes, uint16_t id) {
  const size_t n = bytes.size();
  for (size_t c = 0; c + 4 <= n;) {
    const size_t length = le16(bytes, c + 2);
    if (c + 4 + length > n) break;
    if (le16(bytes, c) == id) return bytes.substr(c + 4, length);
    c += 4 + length;
  }
  return std::nullopt;
}

std::optional<std::string> ZipExtraField::BlockData(uint16_t id) const {
  if (auto block = FindBlock(data, id)) return std::string(*block);
  return std::nullopt;
}

bool ZipExtraField::GetTypeCreatorName(std::string& type, std::string& creator,
                                       std::string& name) const {
  if (!GetTypeCreatorStoredName(type, creator, name)) return false;
  name = d->decodeFromZip(name);
  return true;
}

bool ZipExtraField::GetTypeCreatorStoredName(std::string& type, std::string& creator,
                                             std::string& name) const {
  type.clear();
  creator.clear();
  name.clear();
  if (zpit_rec < 0) return false;
  const size_t at = static_cast<size_t>(zpit_rec);
  const size_t length = le16(data, at + 2);
  const uint16_t id = le16(data, at);
  size_t k = 0;
  if (id == zipformat::kMacBlockLongId && length >= 13) {
    k = static_cast<unsigned char>(data[at + 8]) + 1;
    // A name length running past the block would have type and creator read
    // from whatever follows it: such a block says nothing we can trust.
    if (12 + k > length) return false;
  } else if (!(id == zipformat::kMacBlockShortId && length >= 12)) {
    return false;
  }
  // The constructor noted the block only when all of it lies in the bytes.
  type = data.substr(at + 8 + k, 4);
  creator = data.substr(at + 12 + k, 4);
  if (k > 0) name = data.substr(at + 9, k - 1);
  return true;
}
