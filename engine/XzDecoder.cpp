// XZ (method 95): one .xz stream, decoded by liblzma, which also checks the
// stream's own integrity check. liblzma refuses a block whose filters need
// more than kMaxMemory before allocating for it.
#include "engine/LibLzmaDecoder.h"

namespace {

class XzDecoder : public LibLzmaDecoder {
 public:
  XzDecoder() { ready_ = lzma_stream_decoder(&s_, EntryDecoder::kMaxMemory, 0) == LZMA_OK; }

  std::string Name() const override { return "XZ"; }

  Status Decode(std::span<const char>& in, std::span<char>& out, bool) override {
    if (!ready_) return FailMemory();
    return Run(in, out);
  }

 private:
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<EntryDecoder> MakeXzDecoder() { return std::make_unique<XzDecoder>(); }
