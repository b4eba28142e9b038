#pragma once
// A run of an entry's uncompressed bytes as a SeqDataInputStream: what the
// archive converter hands the writer, so that forks go from one archive into
// another without landing on disk or in memory whole.
//
// The entry must have passed ZipEntry::Verify: this stream decodes but does
// not check the CRC-32 again. The archive stream is shared: nothing else may
// move it between Open and Close. Bytes that can't be decoded end the stream
// early, which the writer reports as a short read.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/DecodedEntryReader.h"
#include "engine/ZipEntry.h"
#include "platform/BinaryStream.h"
#include "platform/plugin/ZStream.h"
#include "streams/SeqDataInputStream.h"

class EntryBytesStream : public SeqDataInputStream {
 public:
  // `dataAt` is the entry's first data byte in `stream`; the stream gives
  // the `length` bytes that start `from` bytes into the uncompressed data.
  EntryBytesStream(ZipEntryPtr entry, BinaryStreamPtr stream, int64_t dataAt, int64_t from,
                   int64_t length);
  ~EntryBytesStream() override;

  std::string Read(int32_t count) override;
  bool Eof() override { return left_ == 0; }
  bool HadError() override { return !error_.empty(); }
  // Positions the decoder at `from`; false when that can't be reached.
  bool Open() override;
  void Close() override;
  void GetErrorDescription(int32_t& code, std::string& text) override;
  bool Skip(int32_t count) override;
  void ClearError() override { error_.clear(); }

 private:
  // Up to `count` bytes from the decoder.
  std::string decode(int64_t count);

  ZipEntryPtr entry_;
  BinaryStreamPtr stream_;
  int64_t dataAt_, from_, length_;
  int64_t left_ = 0;
  bool open_ = false;
  std::unique_ptr<ZStream> inflater_;
  std::unique_ptr<DecodedEntryReader> decoded_;
  std::string error_;
};
