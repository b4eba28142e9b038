#include "engine/DecodedEntryReader.h"

#include <algorithm>
#include <utility>

namespace {
// Large enough that the decoders rarely wait for input, small enough not to
// matter beside their own state.
constexpr int64_t kInputBufferSize = 64 * 1024;
}  // namespace

DecodedEntryReader::DecodedEntryReader(BinaryStreamPtr stream, int64_t compressedSize,
                                       std::unique_ptr<EntryDecoder> decoder)
    : stream_(std::move(stream)),
      compressedLeft_(std::max<int64_t>(compressedSize, 0)),
      decoder_(std::move(decoder)),
      // A short entry gets a buffer of its own size, not the full one.
      buffer_(static_cast<size_t>(std::min(kInputBufferSize, compressedLeft_))) {}

void DecodedEntryReader::refill() {
  const int64_t want = std::min<int64_t>(compressedLeft_, static_cast<int64_t>(buffer_.size()));
  const int64_t got = stream_->ReadInto(buffer_.data(), want);
  if (got <= 0) {
    // The archive ends inside the entry: what came is all there is.
    compressedLeft_ = 0;
    pending_ = {};
    return;
  }
  compressedLeft_ -= got;
  pending_ = std::span<const char>(buffer_.data(), static_cast<size_t>(got));
}

bool DecodedEntryReader::Read(int64_t count, std::string& out) {
  out.resize(static_cast<size_t>(std::max<int64_t>(count, 0)));
  std::span<char> room(out.data(), out.size());
  bool ok = error_.empty();
  while (ok && !room.empty() && !ended_) {
    if (pending_.empty() && compressedLeft_ > 0) refill();
    const bool inputEnds = compressedLeft_ == 0;
    const size_t pendingBefore = pending_.size();
    const size_t roomBefore = room.size();
    const EntryDecoder::Status status = decoder_->Decode(pending_, room, inputEnds);
    if (status == EntryDecoder::Status::kFailed) {
      error_ = decoder_->Error();
      ok = false;
    } else if (status == EntryDecoder::Status::kEnd) {
      ended_ = true;
    } else if (pending_.size() == pendingBefore && room.size() == roomBefore) {
      // A decoder that neither takes input nor gives output never will: the
      // loop ends here rather than spin on a damaged stream.
      error_ = "Data appears to be corrupted (" + decoder_->Name() +
               (inputEnds && pending_.empty() ? " data ends early)" : " data makes no progress)");
      ok = false;
    }
  }
  out.resize(out.size() - room.size());
  return ok;
}
