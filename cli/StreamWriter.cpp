/*
 * Each call hands the data straight to the wrapped ostream and reports the stream's state, so one
 * failure stays visible to every later call and to GetErrorDescription.
 */
#include "cli/StreamWriter.h"

#include <algorithm>
#include <ostream>
#include <string>

namespace cli {

bool StreamWriter::Write(std::string_view data) {
  out_.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out_);
}

bool StreamWriter::Skip(int32_t count) {
  static const std::string kZeros(4096, '\0');
  // Zeros go out in chunks from one shared 4096-byte buffer: a count of 5000 writes 4096 and then
  // 904, and a count of zero or less writes nothing.
  for (int32_t left = count; left > 0; left -= static_cast<int32_t>(kZeros.size())) {
    if (!Write(std::string_view(kZeros).substr(0, std::min<size_t>(kZeros.size(), static_cast<size_t>(left))))) {
      return false;
    }
  }
  return true;
}

bool StreamWriter::Flush() { return static_cast<bool>(out_.flush()); }

void StreamWriter::GetErrorDescription(int32_t& code, std::string& text) {
  code = out_ ? 0 : -1;
  text = out_ ? "" : "Writing to standard output failed";
}

}  // namespace cli
