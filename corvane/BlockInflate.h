#pragma once
// The whole of a small deflate stream inflated in one call, for hosts that
// check or unpack many small archive entries one after another: no stream
// object, no buffers and no gzip framing per entry. Whole-buffer inflating
// is libdeflate's strength; it runs about twice as fast as zlib's streaming
// inflate on entries of a few hundred bytes.
//
// An inflater keeps its decompressor, and a buffer for the output, between
// calls; one thread uses it at a time.
#include <cstddef>
#include <cstdint>
#include <string>

struct libdeflate_decompressor;

namespace corvane {

class WholeInflater {
 public:
  WholeInflater() = default;
  ~WholeInflater();
  WholeInflater(const WholeInflater&) = delete;
  WholeInflater& operator=(const WholeInflater&) = delete;

  // Inflates the raw deflate stream of `length` bytes at `input` into the
  // inflater's own buffer, which Output() shows until the next call: no
  // block is made or freed per stream. The input must be exactly one whole
  // stream that expands to exactly `size` bytes. Sets `crc` to the CRC-32 of
  // the output. Returns zlib's code: 0; -3 for bad data (a stream cut short
  // among it), a stream that makes more than `size` bytes or ends before the
  // input does; -5 for one that makes fewer bytes; -4 when memory ran out; -2
  // for arguments it can't take.
  int32_t Inflate(const unsigned char* input, size_t length, size_t size, uint32_t& crc);
  const std::string& Output() const { return out_; }

 private:
  libdeflate_decompressor* decompressor_ = nullptr;
  std::string out_;
};

}  // namespace corvane
