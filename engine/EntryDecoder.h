#pragma once
// The decompressors for the ZIP methods that the Corvane stream doesn't
// handle: bzip2 (12), LZMA (14), Zstandard (93) and XZ (95). Deflate goes
// through Corvane and stored data is copied; neither comes here.
//
// A decoder is a state machine over one entry's compressed bytes: it is fed
// whatever input is at hand and fills whatever room it is given, so it works
// in the memory its method needs, whatever the entry's size. Each decoder
// caps that memory (dictionary, window) at kMaxMemory and refuses a stream
// that asks for more before allocating it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class EntryDecoder {
 public:
  enum class Status {
    kMore,    // call again, with more input or more room
    kEnd,     // the stream is complete; any input behind it is not read
    kFailed,  // the data is damaged or asks too much; see Error()
  };

  // What a stream may ask for at most: a dictionary or window of 128 MiB
  // covers every preset of the tools that write these methods.
  static constexpr uint64_t kMaxMemory = uint64_t{128} << 20;

  virtual ~EntryDecoder() = default;

  // Decodes from `in` into `out`, moving both past what was used.
  // `inputEnds` says that no input follows `in`.
  virtual Status Decode(std::span<const char>& in, std::span<char>& out, bool inputEnds) = 0;
  // Why Decode failed, as a message for the user.
  std::string Error() const { return error_; }
  // The method's name as users know it ("bzip2", "XZ").
  virtual std::string Name() const = 0;

  // Whether ForMethod has a decoder for `method`.
  static bool Handles(int32_t method);
  // A decoder for an entry of `method` whose stated uncompressed size is
  // `size` (LZMA streams need it); null for a method it doesn't handle.
  static std::unique_ptr<EntryDecoder> ForMethod(int32_t method, int64_t size);

 protected:
  Status Fail(std::string message) {
    error_ = std::move(message);
    return Status::kFailed;
  }
  // The common messages, worded alike for every method.
  Status FailCorrupted() { return Fail("Data appears to be corrupted (invalid " + Name() + " data)"); }
  Status FailMemory() {
    return Fail("Entry needs more memory to decompress than allowed (" + Name() + ", over " +
                std::to_string(kMaxMemory >> 20) + " MiB)");
  }

 private:
  std::string error_;
};

// One factory per method, each in the file of its decoder.
std::unique_ptr<EntryDecoder> MakeBzip2Decoder();
std::unique_ptr<EntryDecoder> MakeLzmaDecoder(int64_t size);
std::unique_ptr<EntryDecoder> MakeXzDecoder();
std::unique_ptr<EntryDecoder> MakeZstdDecoder();
