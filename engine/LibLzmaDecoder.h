#pragma once
// What the two decoders over liblzma (LZMA and XZ) share: the stream and one
// step of it over the caller's spans. Each sets the stream up its own way.
#include <lzma.h>

#include "engine/EntryDecoder.h"

class LibLzmaDecoder : public EntryDecoder {
 public:
  ~LibLzmaDecoder() override { lzma_end(&s_); }
  LibLzmaDecoder(const LibLzmaDecoder&) = delete;
  LibLzmaDecoder& operator=(const LibLzmaDecoder&) = delete;

 protected:
  LibLzmaDecoder() = default;

  // Runs the stream on `in` into `out`, moving both past what was used.
  Status Run(std::span<const char>& in, std::span<char>& out) {
    s_.next_in = reinterpret_cast<const uint8_t*>(in.data());
    s_.avail_in = in.size();
    s_.next_out = reinterpret_cast<uint8_t*>(out.data());
    s_.avail_out = out.size();
    const lzma_ret result = lzma_code(&s_, LZMA_RUN);
    in = in.subspan(in.size() - s_.avail_in);
    out = out.subspan(out.size() - s_.avail_out);
    switch (result) {
      case LZMA_OK:
      // No progress possible with what it was given; the caller notices.
      case LZMA_BUF_ERROR:
        return Status::kMore;
      case LZMA_STREAM_END: return Status::kEnd;
      case LZMA_MEM_ERROR:
      case LZMA_MEMLIMIT_ERROR:
        return FailMemory();
      default: return FailCorrupted();
    }
  }

  lzma_stream s_ = LZMA_STREAM_INIT;
};
