#pragma once
// Fixed-size integers in a chosen byte order at a raw address: the one place
// that spells out little- and big-endian layouts for the streams, blocks and
// sidecar formats that need them. Callers check bounds before they call.
#include <cstdint>

namespace byteorder {

inline uint16_t Get16(const void* at, bool littleEndian) {
  const auto* p = static_cast<const uint8_t*>(at);
  return littleEndian ? static_cast<uint16_t>(p[0] | p[1] << 8)
                      : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

inline uint32_t Get32(const void* at, bool littleEndian) {
  const auto* p = static_cast<const uint8_t*>(at);
  if (littleEndian) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void Put16(void* at, uint16_t value, bool littleEndian) {
  auto* p = static_cast<uint8_t*>(at);
  for (int i = 0; i < 2; ++i) {
    p[i] = static_cast<uint8_t>(value >> (littleEndian ? 8 * i : 8 * (1 - i)));
  }
}

inline void Put32(void* at, uint32_t value, bool littleEndian) {
  auto* p = static_cast<uint8_t*>(at);
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(value >> (littleEndian ? 8 * i : 8 * (3 - i)));
  }
}

}  // namespace byteorder
