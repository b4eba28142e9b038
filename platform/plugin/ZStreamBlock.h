#pragma once
// The program's side of Corvane's ZStreamBlock: one block of a deflate stream
// cut into blocks that several threads compress at once, or one small deflate
// stream inflated whole.
//
// Deflate(data, dictionary, last) gives the raw deflate bytes of `data`,
// primed with `dictionary` (the input before the block; only its last 32 KiB
// count) and ended on a byte boundary; `last` also ends the stream. Blocks
// put one behind the other in input order are one deflate stream. Crc() is
// the CRC-32 of the last block's input. On failure Deflate gives "" and
// LastError() a zlib code.
//
// Inflate(data, size) gives the bytes of `data`, a whole raw deflate stream
// with nothing behind it that expands to exactly `size` bytes; Crc() is then
// their CRC-32. Anything else gives "" and LastError() a zlib code (-3 bad
// data, cut short, too many bytes or bytes behind the end; -5 too few).
//
// Only hosts from version 5.6 on have this class: Available() says whether
// the plug-in offers it, and the constructor raises RuntimeException when it
// does not. An object is used by one thread at a time; one per thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/plugin/HostRuntime.h"
#include "platform/plugin/PluginHost.h"

class ZStreamBlock {
 public:
  static bool Available(const PluginHost& host);
  explicit ZStreamBlock(std::shared_ptr<PluginHost> host);
  ZStreamBlock(const ZStreamBlock&) = delete;
  ZStreamBlock& operator=(const ZStreamBlock&) = delete;

  std::string Deflate(std::string_view data, std::string_view dictionary, bool last);
  std::string Inflate(std::string_view data, int32_t size);
  int32_t LastError() const;
  uint32_t Crc() const;

 private:
  std::shared_ptr<PluginHost> host_;
  const pluginhost::ClassBinding* binding_ = nullptr;
  pluginhost::ObjectRef object_;
};
