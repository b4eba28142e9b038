// XZ (method 95): one .xz stream, decoded by liblzma, which also checks the
// stream's own integrity check. liblzma refuses a block whose filters need
// more than kMaxMemory before allocating for it.
#include <lzma.h>

#include "engine/EntryDecoder.h"

namespace {

class XzDecoder : public EntryDecoder {
 public:
  XzDecoder() { ready_ = lzma_stream_decoder(&s_, EntryDecoder::kMaxMemory, 0) == LZMA_OK; }
  ~XzDecoder() override { lzma_end(&s_); }
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;

  std::string Name() const override { return "XZ"; }

  Status Decode(std::span<const char>& in, std::span<char>& out, bool) override {
    if (!ready_) return FailMemory();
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

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<EntryDecoder> MakeXzDecoder() { return std::make_unique<XzDecoder>(); }
