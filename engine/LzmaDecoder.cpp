// LZMA (method 14) as ZIP stores it: a 4-byte header (the LZMA SDK version
// that wrote it, 2 bytes, then the length of the properties, 2 bytes,
// always 5), the 5 property bytes (lc/lp/pb, dictionary size), then raw
// LZMA1 data, decoded by liblzma.
//
// Flag bit 1 tells whether the writer put an end marker after the data; some
// writers set it wrongly, and the entry's size is known anyway, so the
// decoder stops at that size and accepts an end marker there either way.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "engine/LibLzmaDecoder.h"

namespace {

constexpr size_t kVersionBytes = 2;
constexpr size_t kPropertiesLengthBytes = 2;
constexpr size_t kPropertiesSize = 5;
constexpr size_t kHeaderSize = kVersionBytes + kPropertiesLengthBytes + kPropertiesSize;

class LzmaDecoder : public LibLzmaDecoder {
 public:
  explicit LzmaDecoder(int64_t size) : size_(static_cast<uint64_t>(std::max<int64_t>(size, 0))) {}
  ~LzmaDecoder() override {
    // The stream goes before the options it was set up with (ending it
    // twice is harmless).
    lzma_end(&s_);
    free(filters_[0].options);
  }
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  std::string Name() const override { return "LZMA"; }

  Status Decode(std::span<const char>& in, std::span<char>& out, bool) override {
    if (!started_) {
      const size_t n = std::min(in.size(), kHeaderSize - headerHave_);
      std::copy_n(in.begin(), n, header_.begin() + static_cast<ptrdiff_t>(headerHave_));
      headerHave_ += n;
      in = in.subspan(n);
      if (headerHave_ < kHeaderSize) return Status::kMore;
      if (Status s = start(); s != Status::kMore) return s;
    }
    return Run(in, out);
  }

 private:
  // Reads the header and sets up the raw decoder.
  Status start() {
    started_ = true;
    const auto byte = [this](size_t i) { return static_cast<uint8_t>(header_[i]); };
    const unsigned propertiesLength = byte(2) | (byte(3) << 8);
    if (propertiesLength != kPropertiesSize) return FailCorrupted();
    filters_[0].id = LZMA_FILTER_LZMA1;
    if (lzma_properties_decode(&filters_[0], nullptr,
                               reinterpret_cast<const uint8_t*>(header_.data()) + 4,
                               kPropertiesSize) != LZMA_OK) {
      return FailCorrupted();
    }
    auto* options = static_cast<lzma_options_lzma*>(filters_[0].options);
    // No match reaches further back than the entry is long: a dictionary
    // beyond its size would only cost memory.
    const uint64_t useful = std::max<uint64_t>(size_, LZMA_DICT_SIZE_MIN);
    options->dict_size = static_cast<uint32_t>(std::min<uint64_t>(options->dict_size, useful));
    options->dict_size = std::max<uint32_t>(options->dict_size, LZMA_DICT_SIZE_MIN);
    filters_[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options->ext_size_low = static_cast<uint32_t>(size_);
    options->ext_size_high = static_cast<uint32_t>(size_ >> 32);
    if (lzma_raw_decoder_memusage(filters_.data()) > EntryDecoder::kMaxMemory) {
      return FailMemory();
    }
    switch (lzma_raw_decoder(&s_, filters_.data())) {
      case LZMA_OK: return Status::kMore;
      case LZMA_MEM_ERROR: return FailMemory();
      default: return FailCorrupted();
    }
  }

  const uint64_t size_;
  std::array<char, kHeaderSize> header_{};
  size_t headerHave_ = 0;
  bool started_ = false;
  std::array<lzma_filter, 2> filters_{
      {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}}};
};

}  // namespace

std::unique_ptr<EntryDecoder> MakeLzmaDecoder(int64_t size) {
  return std::make_unique<LzmaDecoder>(size);
}
