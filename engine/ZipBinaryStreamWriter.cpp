/*
 * Passes the compressing stream's output on to the archive stream, dropping the first
 * discardLeadingBytes bytes it receives.
 */
#include "engine/ZipBinaryStreamWriter.h"

#include "streams/Helpers.h"

ZipBinaryStreamWriter::ZipBinaryStreamWriter(BinaryStreamPtr binstream_,
                                             int32_t discardLeadingBytes_)
    : binstream(std::move(binstream_)), discardLeadingBytes(discardLeadingBytes_) {}

void ZipBinaryStreamWriter::Write(std::string_view data) {
  const auto n = static_cast<int64_t>(data.size());
  // The CRC is updated before any bytes are dropped, so it covers them too.
  if (calcCRC) {
    crc_ = static_cast<int32_t>(CRC_32OfStrCont(data, static_cast<uint32_t>(crc_)));
  }
  if (discardLeadingBytes <= 0) {
    binstream->Write(data);
    written += n;
  } else if (n < discardLeadingBytes) {
    discardLeadingBytes -= n;
  } else {
    binstream->Write(data.substr(static_cast<size_t>(discardLeadingBytes)));
    written += n - discardLeadingBytes;
    discardLeadingBytes = 0;
  }
}
