/*
 * StringSource hands a fixed string to the engine's readers in pieces, and StringSink collects
 * what the engine writes into a string that each Open clears.
 */
#pragma once
// In-memory sources and sinks for the engine's sequential streams.
#include <string>

#include "streams/SeqDataInputStream.h"
#include "streams/StringWriter.h"

namespace fuzzsupport {

class StringSource : public SeqDataInputStream {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string Read(int32_t count) override {
    // A negative count reads nothing. Substr clips a count that runs past the end, so the last
    // piece may be short, and Eof turns true once that piece is taken.
    std::string piece = bytes_.substr(pos_, static_cast<size_t>(std::max(count, 0)));
    pos_ += piece.size();
    return piece;
  }
  bool Eof() override { return pos_ >= bytes_.size(); }
  bool HadError() override { return false; }
  bool Open() override { pos_ = 0; return true; }
  void Close() override {}
  void GetErrorDescription(int32_t& code, std::string& text) override { code = 0; text.clear(); }
  bool Skip(int32_t) override { return false; }
  void ClearError() override {}

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Keeps everything written, from the last Open on.
class StringSink : public StringWriter {
 public:
  bool Open() override {
    bytes.clear();
    return true;
  }
};

}  // namespace fuzzsupport
