#pragma once
// AppleDouble companions laid out byte by byte as macOS's Archive Utility
// and ditto write them into `__MACOSX/` (the format is public: AppleDouble
// version 2, RFC 1740's layout): big-endian, filler "Mac OS X        ", the
// Finder-info entry (9) first, the resource fork (2) last. With
// `attributes`, entry 9 carries the extended-attributes area macOS puts
// behind the 32 bytes of Finder information ("ATTR" header, one attribute),
// making it 3810 bytes long, as macOS writes it.
#include <cstdint>
#include <string>

namespace adtest {

inline void PutBE32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void PutBE16(std::string& s, uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xFF);
}

struct Companion {
  std::string type = "TEXT";
  std::string creator = "ttxt";
  uint16_t flags = 0;
  std::string rsrc;
  bool attributes = true;
};

// The 32 bytes of Finder information: type, creator, flags, the rest zero.
inline std::string FinderInfoBytes(const Companion& c) {
  std::string fi = c.type.substr(0, 4) + c.creator.substr(0, 4);
  fi.resize(8, '\0');
  PutBE16(fi, c.flags);
  fi.resize(32, '\0');
  return fi;
}

inline std::string Bytes(const Companion& c) {
  constexpr uint32_t kFinderAt = 26 + 2 * 12;  // header, two descriptors
  std::string finder = FinderInfoBytes(c);
  if (c.attributes) {
    const std::string name("com.apple.quarantine\0", 21);
    const std::string value = "0081;5f000000;Safari;";
    const uint32_t recordLength = (11 + static_cast<uint32_t>(name.size()) + 3) & ~3u;
    const uint32_t dataStart = kFinderAt + 32 + 2 + 36 + recordLength;
    std::string attrs(2, '\0');  // padding to a 4-byte boundary
    attrs += "ATTR";
    PutBE32(attrs, 0);                      // debug tag
    PutBE32(attrs, kFinderAt + 3810);       // end of the attribute area
    PutBE32(attrs, dataStart);              // attribute data start
    PutBE32(attrs, static_cast<uint32_t>(value.size()));
    attrs += std::string(12, '\0');         // reserved
    PutBE16(attrs, 0);                      // flags
    PutBE16(attrs, 1);                      // one attribute
    std::string record;
    PutBE32(record, dataStart);
    PutBE32(record, static_cast<uint32_t>(value.size()));
    PutBE16(record, 0);
    record += static_cast<char>(name.size());
    record += name;
    record.resize(recordLength, '\0');
    attrs += record + value;
    finder += attrs;
    finder.resize(3810, '\0');
  }
  std::string out;
  PutBE32(out, 0x00051607);
  PutBE32(out, 0x00020000);
  out += "Mac OS X        ";
  PutBE16(out, 2);
  PutBE32(out, 9);
  PutBE32(out, kFinderAt);
  PutBE32(out, static_cast<uint32_t>(finder.size()));
  PutBE32(out, 2);
  PutBE32(out, kFinderAt + static_cast<uint32_t>(finder.size()));
  PutBE32(out, static_cast<uint32_t>(c.rsrc.size()));
  return out + finder + c.rsrc;
}

}  // namespace adtest
