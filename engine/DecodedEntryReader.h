#pragma once
// An entry's compressed bytes, read from the archive stream and passed
// through its EntryDecoder, handed out as uncompressed bytes in the pieces
// extraction asks for. Memory stays at one input buffer plus what the
// decoder keeps, whatever the entry's size.
//
// The archive stream must stand at the entry's first data byte, and nothing
// else may move it while the reader is in use. The reader never reads past
// the entry's compressed size.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/EntryDecoder.h"
#include "platform/BinaryStream.h"

class DecodedEntryReader {
 public:
  DecodedEntryReader(BinaryStreamPtr stream, int64_t compressedSize,
                     std::unique_ptr<EntryDecoder> decoder);

  // Replaces `out` with the next `count` uncompressed bytes, fewer only where
  // the stream ends. False when the data is damaged, ends before its stream
  // does, or asks too much memory: Error() says which.
  bool Read(int64_t count, std::string& out);
  std::string Error() const { return error_; }

 private:
  void refill();

  BinaryStreamPtr stream_;
  int64_t compressedLeft_;
  std::unique_ptr<EntryDecoder> decoder_;
  std::vector<char> buffer_;
  std::span<const char> pending_;
  bool ended_ = false;
  std::string error_;
};
