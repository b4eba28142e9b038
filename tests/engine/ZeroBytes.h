#pragma once
// Gigabytes of zeros as a ZIP entry holds them, made in milliseconds: for
// tests of sizes past what a format field or a form can describe.
#include <zlib.h>

#include <cstdint>
#include <string>

namespace ziptest {

// Raw deflate data of `n` zero bytes, made directly with fixed codes (a
// literal, matches of 258 at distance 1, literals for the rest) rather
// than by compressing gigabytes.
inline std::string DeflatedZeros(uint64_t n) {
  std::string out;
  uint64_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t value, int count) {
    acc |= uint64_t{value} << bits;
    bits += count;
    while (bits >= 8) {
      out += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      bits -= 8;
    }
  };
  // Huffman codes go most significant bit first.
  auto code = [&](uint32_t value, int count) {
    uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((value >> i) & 1) << (count - 1 - i);
    put(reversed, count);
  };
  put(1, 1);  // last block
  put(1, 2);  // fixed codes
  code(0x30, 8);  // literal 0
  uint64_t left = n - 1;
  for (; left >= 258; left -= 258) {
    code(0xC5, 8);  // length 258
    code(0, 5);     // distance 1
  }
  for (; left > 0; --left) code(0x30, 8);
  code(0, 7);  // end of block
  if (bits > 0) out += static_cast<char>(acc & 0xFF);
  return out;
}

// `n`: a power of two of at least 1 MiB.
inline uint32_t CrcOfZeros(uint64_t n) {
  const std::string mebibyte(1 << 20, '\0');
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(mebibyte.data()),
                    static_cast<uInt>(mebibyte.size()));
  uint64_t length = 1 << 20;
  while (length < n) {
    crc = crc32_combine(crc, crc, static_cast<z_off_t>(length));
    length *= 2;
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace ziptest
