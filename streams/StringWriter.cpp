/*
 * Appends each write to bytes until limit_ is reached, then keeps only what fits and sets full.
 */
#include "streams/StringWriter.h"

bool StringWriter::Write(std::string_view data) {
  const auto room = static_cast<uint64_t>(limit_) - bytes.size();
  if (data.size() > room) {
    bytes.append(data.substr(0, static_cast<size_t>(room)));
    full = true;
    return whenFull_ == WhenFull::DropTheRest;
  }
  bytes.append(data);
  return true;
}
