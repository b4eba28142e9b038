#pragma once
// An output stream for the engine that writes an entry's data to a C++
// stream (standard output, for extract -p). Opening and closing it leaves
// the stream open, so that several entries can follow one another.
#include <iosfwd>

#include "streams/SeqDataOutputStream.h"

namespace cli {

class StreamWriter : public SeqDataOutputStream {
 public:
  explicit StreamWriter(std::ostream& out) : out_(out) {}

  bool Write(std::string_view data) override;
  bool Open() override { return true; }
  // Whether everything written got through.
  bool Close() override { return Flush(); }
  void GetErrorDescription(int32_t& code, std::string& text) override;
  // Writes `count` zeros: a stream can't leave a hole.
  bool Skip(int32_t count) override;
  void ClearError() override {}
  bool Flush() override;

 private:
  std::ostream& out_;
};

}  // namespace cli
