/*
 * Serves a slice of an entry's uncompressed bytes by the path its compression method needs:
 * deflate runs through a ZStream fed by a ZipBinaryStreamReader that frames the raw data as a gzip
 * member, the methods EntryDecoder::ForMethod knows run through a DecodedEntryReader, and stored
 * data is read straight from the archive stream. Open seeks to the data, builds that path and
 * decodes and discards the first `from` bytes. Read then hands out at most `length` bytes. Close
 * drops the decoder, so a later Open seeks and decodes from the start again.
 */
#include "engine/EntryBytesStream.h"

#include <algorithm>

#include "engine/EntryDecoder.h"
#include "engine/ZipBinaryStreamReader.h"
#include "engine/ZipFormat.h"
#include "platform/Exceptions.h"

namespace {
// The gzip member header Corvane's inflating stream expects in front of raw
// deflate data.
const std::string kGzipHeader("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x07", 10);
constexpr int64_t kSkipChunk = 65536;
const char kMsgUndecodable[] = "The entry's data can't be decoded";
}  // namespace

EntryBytesStream::EntryBytesStream(ZipEntryPtr entry, BinaryStreamPtr stream, int64_t dataAt,
                                   int64_t from, int64_t length)
    : entry_(std::move(entry)), stream_(std::move(stream)), dataAt_(dataAt), from_(from),
      length_(length) {}

EntryBytesStream::~EntryBytesStream() { Close(); }

bool EntryBytesStream::Open() {
  if (open_) return true;
  const auto compressed = static_cast<int64_t>(entry_->CompressedSize64());
  const auto size = static_cast<int64_t>(entry_->Size64());
  const int32_t method = entry_->CompressionMethod();
  stream_->SetPosition(dataAt_);
  if (method == zipformat::kMethodDeflated) {
    // The gzip trailer: the CRC-32, then the uncompressed size modulo 2^32, both little-endian.
    MemoryBlock suffix(8);
    suffix.SetLittleEndian(true);
    suffix.SetUInt32Value(0, entry_->CRC32());
    suffix.SetUInt32Value(4, static_cast<uint32_t>(size));
    auto reader = std::make_shared<ZipBinaryStreamReader>(stream_, compressed, kGzipHeader,
                                                          suffix.ToString());
    inflater_ = std::make_unique<ZStream>(false, nullptr, reader);
    // A ZStream that failed to set up is dropped, so the check below reports the entry as
    // undecodable.
    if (inflater_->ErrorValue() != 0) inflater_.reset();
  } else if (method != zipformat::kMethodStored) {
    if (auto decoder = EntryDecoder::ForMethod(method, size)) {
      decoded_ = std::make_unique<DecodedEntryReader>(stream_, compressed, std::move(decoder));
    }
  }
  if (method != zipformat::kMethodStored && !inflater_ && !decoded_) {
    error_ = kMsgUndecodable;
    return false;
  }
  open_ = true;
  left_ = from_;
  // Skipping decodes in chunks; from = 150000 takes 65536, 65536, then 18928 bytes, and any short
  // chunk fails the whole Open.
  while (left_ > 0) {
    const int64_t n = std::min(left_, kSkipChunk);
    if (static_cast<int64_t>(decode(n).size()) != n) {
      Close();
      error_ = kMsgUndecodable;
      return false;
    }
    left_ -= n;
  }
  left_ = length_;
  return true;
}

void EntryBytesStream::Close() {
  open_ = false;
  inflater_.reset();
  decoded_.reset();
}

std::string EntryBytesStream::decode(int64_t count) {
  std::string bytes;
  if (inflater_) {
    bytes = inflater_->Read(static_cast<int32_t>(count));
    const int32_t code = inflater_->ErrorValue();
    if (code != 0 && code != 1) error_ = kMsgUndecodable;
  } else if (decoded_) {
    if (!decoded_->Read(count, bytes)) error_ = decoded_->Error();
  } else {
    // Stored data sets no error on a short read: the returned bytes just come up short, and a
    // negative count read gives none.
    bytes.resize(static_cast<size_t>(count));
    const int64_t got = stream_->ReadInto(bytes.data(), count);
    bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  }
  return bytes;
}

std::string EntryBytesStream::Read(int32_t count) {
  if (!open_) throw RuntimeException("EntryBytesStream::Read: the stream is not open");
  // A negative count reads nothing, and once an error is set every Read returns empty until
  // ClearError.
  const int64_t n = std::min<int64_t>(std::max(count, 0), left_);
  if (n == 0 || !error_.empty()) return std::string();
  std::string bytes = decode(n);
  // Only the bytes that arrived count, so a short read leaves Eof false.
  left_ -= static_cast<int64_t>(bytes.size());
  return bytes;
}

void EntryBytesStream::GetErrorDescription(int32_t& code, std::string& text) {
  code = error_.empty() ? 0 : -1;
  text = error_;
}

// True only when all `count` bytes arrived; a negative count always gives false.
bool EntryBytesStream::Skip(int32_t count) {
  return static_cast<int32_t>(Read(count).size()) == count;
}
