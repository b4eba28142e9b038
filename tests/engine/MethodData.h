#pragma once
// Compressed data of the methods beyond deflate, made with the same Debian
// libraries the engine decodes them with, in the form a ZIP entry stores it.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdint>
#include <string>

#include "engine/ZipBytes.h"

namespace methoddata {

inline constexpr uint16_t kBzip2 = 12;
inline constexpr uint16_t kLzma = 14;
inline constexpr uint16_t kZstd = 93;
inline constexpr uint16_t kXz = 95;
// Flag bit 1 of an LZMA entry: the data ends with an end marker.
inline constexpr uint16_t kLzmaEndMarkerFlag = 0x0002;

// 100k blocks, so that a few hundred kilobytes make several blocks.
inline std::string Bzip2(const std::string& data, int blockSize100k = 1) {
  auto size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                     static_cast<unsigned>(data.size()), blockSize100k, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

// ZIP's LZMA form: SDK version 16.04, properties length 5, the properties,
// raw LZMA1 data with or without the end marker.
inline std::string ZipLzma(const std::string& data, bool endMarker, uint32_t dictSize = 1 << 20) {
  lzma_options_lzma options;
  EXPECT_FALSE(lzma_lzma_preset(&options, 1));
  options.dict_size = dictSize;
  options.ext_flags = 0;
  options.ext_size_low = UINT32_MAX;
  options.ext_size_high = UINT32_MAX;
  lzma_filter filters[] = {{endMarker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                           {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t props[5];
  lzma_filter plain = {LZMA_FILTER_LZMA1, &options};
  EXPECT_EQ(lzma_properties_encode(&plain, props), LZMA_OK);
  std::string out(data.size() + data.size() / 2 + 1024, '\0');
  size_t at = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                                   data.size(), reinterpret_cast<uint8_t*>(out.data()), &at,
                                   out.size()),
            LZMA_OK);
  out.resize(at);
  return std::string("\x10\x04\x05\x00", 4) + std::string(reinterpret_cast<char*>(props), 5) +
         out;
}

inline std::string Xz(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  size_t at = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr,
                                    reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                    reinterpret_cast<uint8_t*>(out.data()), &at, out.size()),
            LZMA_OK);
  out.resize(at);
  return out;
}

// Without the content size in the frame header the header states its window
// (a window descriptor byte right behind the frame header descriptor).
inline std::string Zstd(const std::string& data, bool contentSize = true) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, contentSize ? 1 : 0);
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(cctx);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

inline std::string Compress(uint16_t method, const std::string& data) {
  switch (method) {
    case kBzip2: return Bzip2(data);
    case kLzma: return ZipLzma(data, true);
    case kZstd: return Zstd(data);
    case kXz: return Xz(data);
  }
  ADD_FAILURE() << "no compressor for method " << method;
  return std::string();
}

// An entry of `data` under `method`, with the version writers state for it.
inline ziptest::Entry EntryOf(const std::string& name, const std::string& data, uint16_t method) {
  ziptest::Entry e{.name = name, .data = Compress(method, data), .method = method};
  e.versionNeeded = method == kBzip2 ? 46 : 63;
  e.flags = method == kLzma ? kLzmaEndMarkerFlag : 0;
  e.crc = ziptest::Crc32(data);
  e.size = static_cast<uint32_t>(data.size());
  return e;
}

inline std::string MethodName(uint16_t method) {
  switch (method) {
    case kBzip2: return "Bzip2";
    case kLzma: return "Lzma";
    case kZstd: return "Zstandard";
    case kXz: return "Xz";
  }
  return "Method" + std::to_string(method);
}

}  // namespace methoddata
