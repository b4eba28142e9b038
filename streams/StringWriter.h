#pragma once
// Keeps extracted bytes in memory: a link's target, an AppleDouble entry, the
// first bytes of an entry where a header may stand. `limit` bounds what is
// kept, so that an entry whose data runs past its stated size costs no more
// than the caller allowed. Past it, Write either refuses (the extraction
// stops) or, for a prefix, drops the rest and lets the extraction go on to
// its CRC check.
#include <cstdint>
#include <limits>
#include <string>

#include "streams/SeqDataOutputStream.h"

class StringWriter : public SeqDataOutputStream {
 public:
  enum class WhenFull { Stop, DropTheRest };

  explicit StringWriter(int64_t limit = std::numeric_limits<int64_t>::max(),
                        WhenFull whenFull = WhenFull::Stop)
      : limit_(limit), whenFull_(whenFull) {}

  bool Write(std::string_view data) override;
  bool Open() override { return true; }
  bool Close() override { return true; }
  void GetErrorDescription(int32_t& code, std::string& text) override {
    code = 0;
    text.clear();
  }
  bool Skip(int32_t) override { return false; }
  void ClearError() override {}
  bool Flush() override { return true; }

  std::string bytes;
  // Something was written past the limit.
  bool full = false;

 private:
  int64_t limit_;
  WhenFull whenFull_;
};
