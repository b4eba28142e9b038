/*
 * Wraps one object of a class that a plug-in host provides. The constructor looks up the class's
 * binding in the host and creates the object. Each method then calls one routine of that binding
 * on the object. Along the way, string views become borrowed plug-in strings, and plug-in results
 * are copied back into std::string. The wrapper keeps its own share of the host for as long as it
 * lives.
 */
#include "platform/plugin/ZStreamBlock.h"

#include <utility>

#include "platform/plugin/PluginBindings.h"

using namespace pluginhost;

// Both conditions must hold: a host that reports Ok and a binding for the class. Callers can check
// this before constructing, which raises otherwise.
bool ZStreamBlock::Available(const PluginHost& host) {
  return host.Ok() && host.Binding(BoundClass::kZStreamBlock) != nullptr;
}

ZStreamBlock::ZStreamBlock(std::shared_ptr<PluginHost> host) : host_(std::move(host)) {
  if (!host_) throw RuntimeException("No plug-in host");
  binding_ = &RequireBinding(*host_, BoundClass::kZStreamBlock, "ZStreamBlock");
  object_ = host_->NewObject(*binding_);
}

std::string ZStreamBlock::Deflate(std::string_view data, std::string_view dictionary, bool last) {
  // A plug-in string's length is 32-bit; blocks are far smaller.
  if (data.size() > INT32_MAX || dictionary.size() > INT32_MAX) {
    throw RuntimeException("ZStreamBlock: a block of 2 GB or more");
  }
  const BorrowedString text(data);
  const BorrowedString primer(dictionary);
  const ResultString out(RoutineAs<REALstring(REALobject, REALstring, REALstring, bool)>(
      *binding_, kZbDeflate)(object_.get(), text.get(), primer.get(), last));
  return std::string(out.View());
}

std::string ZStreamBlock::Inflate(std::string_view data, int32_t size) {
  if (data.size() > INT32_MAX) throw RuntimeException("ZStreamBlock: a block of 2 GB or more");
  const BorrowedString text(data);
  const ResultString out(RoutineAs<REALstring(REALobject, REALstring, int32_t)>(
      *binding_, kZbInflate)(object_.get(), text.get(), size));
  return std::string(out.View());
}

int32_t ZStreamBlock::LastError() const {
  return RoutineAs<int32_t(REALobject)>(*binding_, kZbLastError)(object_.get());
}

uint32_t ZStreamBlock::Crc() const {
  // The routine's result is a signed 32-bit value. The cast keeps its bits modulo 2^32, so a
  // result of -1 comes out as 4294967295.
  return static_cast<uint32_t>(RoutineAs<int32_t(REALobject)>(*binding_, kZbCrc)(object_.get()));
}
