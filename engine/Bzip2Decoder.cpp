// bzip2 (method 12): one bzip2 stream, "BZh" header to end-of-stream marker,
// decoded by libbz2. Its largest block needs about 3.6 MiB; the fast decoder
// (not the "small" one) is used, as `bzip2 -d` does.
#include <bzlib.h>

#include <algorithm>
#include <climits>

#include "engine/EntryDecoder.h"

namespace {

class Bzip2Decoder : public EntryDecoder {
 public:
  Bzip2Decoder() { ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&s_);
  }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  std::string Name() const override { return "bzip2"; }

  Status Decode(std::span<const char>& in, std::span<char>& out, bool) override {
    if (!ready_) return FailMemory();
    // libbz2 counts in unsigned int.
    const auto inCount = static_cast<unsigned>(std::min<size_t>(in.size(), UINT_MAX));
    const auto outCount = static_cast<unsigned>(std::min<size_t>(out.size(), UINT_MAX));
    s_.next_in = const_cast<char*>(in.data());
    s_.avail_in = inCount;
    s_.next_out = out.data();
    s_.avail_out = outCount;
    const int result = BZ2_bzDecompress(&s_);
    in = in.subspan(inCount - s_.avail_in);
    out = out.subspan(outCount - s_.avail_out);
    switch (result) {
      case BZ_OK: return Status::kMore;
      case BZ_STREAM_END: return Status::kEnd;
      case BZ_MEM_ERROR: return FailMemory();
      default: return FailCorrupted();
    }
  }

 private:
  bz_stream s_{};
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<EntryDecoder> MakeBzip2Decoder() { return std::make_unique<Bzip2Decoder>(); }
