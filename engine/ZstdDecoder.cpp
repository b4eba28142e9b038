// Zstandard (method 93): one or more zstd frames (skippable ones included),
// decoded by libzstd. A frame states the window it needs; one above
// kMaxMemory is refused before its window is allocated.
#include <zstd.h>
#include <zstd_errors.h>

#include <bit>

#include "engine/EntryDecoder.h"

namespace {

class ZstdDecoder : public EntryDecoder {
 public:
  ZstdDecoder() : ctx_(ZSTD_createDCtx()) {
    if (ctx_) {
      ZSTD_DCtx_setParameter(ctx_, ZSTD_d_windowLogMax,
                             std::countr_zero(EntryDecoder::kMaxMemory));
    }
  }
  ~ZstdDecoder() override { ZSTD_freeDCtx(ctx_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  std::string Name() const override { return "Zstandard"; }

  Status Decode(std::span<const char>& in, std::span<char>& out, bool inputEnds) override {
    if (!ctx_) return FailMemory();
    // The data may end only where a frame ends.
    if (frameDone_ && in.empty() && inputEnds) return Status::kEnd;
    ZSTD_inBuffer source{in.data(), in.size(), 0};
    ZSTD_outBuffer target{out.data(), out.size(), 0};
    const size_t result = ZSTD_decompressStream(ctx_, &target, &source);
    in = in.subspan(source.pos);
    out = out.subspan(target.pos);
    if (ZSTD_isError(result)) {
      switch (ZSTD_getErrorCode(result)) {
        case ZSTD_error_frameParameter_windowTooLarge:
        case ZSTD_error_memory_allocation:
          return FailMemory();
        default:
          return FailCorrupted();
      }
    }
    frameDone_ = result == 0;
    return frameDone_ && in.empty() && inputEnds ? Status::kEnd : Status::kMore;
  }

 private:
  ZSTD_DCtx* ctx_;
  bool frameDone_ = false;
};

}  // namespace

std::unique_ptr<EntryDecoder> MakeZstdDecoder() { return std::make_unique<ZstdDecoder>(); }
