#include "corvane/BlockInflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <limits>
#include <new>

namespace corvane {
namespace {

// Whole-stream inflating is for small entries; this keeps every count far
// inside 32 bits.
constexpr size_t kLargest = std::numeric_limits<int32_t>::max() / 2;

}  // namespace

WholeInflater::~WholeInflater() {
  if (decompressor_) libdeflate_free_decompressor(decompressor_);
}

int32_t WholeInflater::Inflate(const unsigned char* input, size_t length, size_t size,
                               uint32_t& crc) {
  std::string& out = out_;
  out.clear();
  crc = 0;
  if (length > kLargest || size >= kLargest || (length > 0 && !input)) return Z_STREAM_ERROR;
  if (!decompressor_) decompressor_ = libdeflate_alloc_decompressor();
  if (!decompressor_) return Z_MEM_ERROR;
  try {
    // One byte more than promised, so that a stream making more shows it.
    out.resize(size + 1);
  } catch (const std::bad_alloc&) {
    return Z_MEM_ERROR;
  }
  size_t taken = 0;
  size_t made = 0;
  const libdeflate_result result = libdeflate_deflate_decompress_ex(
      decompressor_, input, length, out.data(), out.size(), &taken, &made);
  int32_t code = Z_OK;
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
    code = Z_DATA_ERROR;
  } else if (result != LIBDEFLATE_SUCCESS) {
    // libdeflate does not tell a stream cut short from bad data.
    code = Z_DATA_ERROR;
  } else if (taken != length || made > size) {
    code = Z_DATA_ERROR;
  } else if (made < size) {
    code = Z_BUF_ERROR;
  }
  if (code != Z_OK) {
    out.clear();
    return code;
  }
  out.resize(made);
  crc = libdeflate_crc32(0, out.data(), out.size());
  return Z_OK;
}

}  // namespace corvane
