#include "corvane/BlockDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "corvane/ZlibStatePool.h"

namespace corvane {
namespace {

// Room for what a flush and the end of the stream add to deflate's bound.
constexpr size_t kFlushRoom = 64;
// zlib counts in 32 bits; a block is far below this.
constexpr size_t kLargestBlock = std::numeric_limits<uInt>::max() / 2;

// Runs deflate with `flush` until it has taken all input and left room in
// the output, growing the output as needed.
int Run(z_stream* zs, std::string& out, size_t& used, int flush) {
  for (;;) {
    if (out.size() - used < kFlushRoom) out.resize(out.size() * 2 + kFlushRoom);
    zs->next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs->avail_out = static_cast<uInt>(out.size() - used);
    const int result = deflate(zs, flush);
    used = out.size() - zs->avail_out;
    if (result == Z_STREAM_END) return Z_OK;
    // A flush with nothing left to do reports a buffer error.
    if (result == Z_BUF_ERROR && zs->avail_in == 0 && zs->avail_out != 0) return Z_OK;
    if (result != Z_OK) return result;
    if (zs->avail_in == 0 && zs->avail_out != 0 && flush != Z_FINISH) return Z_OK;
  }
}

}  // namespace

int32_t DeflateBlock(const unsigned char* input, size_t length, const unsigned char* dictionary,
                     size_t dictionaryLength, bool last, std::string& out, uint32_t& crc) {
  out.clear();
  crc = 0;
  if (length > kLargestBlock || (length > 0 && !input) || (dictionaryLength > 0 && !dictionary)) {
    return Z_STREAM_ERROR;
  }
  int result = Z_OK;
  z_stream* zs = TakeDeflateState(Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, &result);
  if (!zs) return result;
  try {
    if (dictionaryLength > kBlockDictionarySize) {
      dictionary += dictionaryLength - kBlockDictionarySize;
      dictionaryLength = kBlockDictionarySize;
    }
    if (dictionaryLength > 0) {
      result = deflateSetDictionary(zs, dictionary, static_cast<uInt>(dictionaryLength));
    }
    size_t used = 0;
    if (result == Z_OK) {
      out.resize(static_cast<size_t>(deflateBound(zs, static_cast<uLong>(length))) + kFlushRoom);
      zs->next_in = const_cast<Bytef*>(input);
      zs->avail_in = static_cast<uInt>(length);
      result = Run(zs, out, used, Z_SYNC_FLUSH);
    }
    if (result == Z_OK && last) result = Run(zs, out, used, Z_FINISH);
    out.resize(used);
  } catch (const std::bad_alloc&) {
    result = Z_MEM_ERROR;
  }
  // Whatever state the stream was left in, a reset makes it as new.
  GiveBackDeflateState(zs, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, true);
  if (result != Z_OK) {
    out.clear();
    return result;
  }
  crc = static_cast<uint32_t>(crc32(0L, input, static_cast<uInt>(length)));
  return Z_OK;
}

}  // namespace corvane
