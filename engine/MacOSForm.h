#pragma once
// The form in which macOS (Archive Utility, ditto) stores what a ZIP entry
// can't hold: a file's data fork under its own name, and its Finder
// information and resource fork in an AppleDouble file named
// "__MACOSX/PATH/._NAME". Every tool extracts the data forks as plain files;
// the tools that know the convention put the forks back together.
//
// Shared by adding in this form and by converting archives between it and
// MacBinary.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ForkStore.h"
#include "streams/SeqDataInputStream.h"

namespace macosform {

inline constexpr char kFolder[] = "__MACOSX/";
inline constexpr char kPrefix[] = "._";

// The name of the AppleDouble entry for the entry `path` ("Docs/Read Me"
// gives "__MACOSX/Docs/._Read Me"); a leading "/" is dropped first. Empty for
// a folder's name (ending in "/") or an empty one.
std::string AppleDoubleName(const std::string& path);

// The other way round, from an AppleDouble entry to its file, is
// ZipMacPairs::ParseCompanionPath.

// Whether a file named `name` needs an AppleDouble entry: it has a resource
// fork, or Finder information other than what its name implies.
bool NeedsAppleDouble(int64_t rsrcLength, const FinderInfo& info, const std::string& name);

// The AppleDouble file's bytes in front of a resource fork of `rsrcLength`
// bytes, laid out as macOS writes them: Finder information first, resource
// fork last. A creation date (Unix time) that must be kept adds a file-dates
// entry between them, with `modified` as the modification date.
std::string Preamble(const FinderInfo& info, uint32_t rsrcLength,
                     std::optional<int64_t> created = std::nullopt,
                     std::optional<int64_t> modified = std::nullopt);

// `prefix`, then the first `length` bytes of `inner` (which may be null when
// `length` is 0): an AppleDouble file made of its preamble and a resource
// fork read as it goes in, so that no fork is held in memory.
class PrefixedStream : public SeqDataInputStream {
 public:
  PrefixedStream(std::string prefix, SeqDataInputStreamPtr inner, int64_t length);
  std::string Read(int32_t count) override;
  bool Eof() override;
  bool HadError() override;
  bool Open() override;
  void Close() override;
  void GetErrorDescription(int32_t& code, std::string& text) override;
  bool Skip(int32_t count) override;
  void ClearError() override;

 private:
  std::string prefix_;
  size_t prefixAt_ = 0;
  SeqDataInputStreamPtr inner_;
  int64_t left_ = 0;
  bool open_ = false;
};

}  // namespace macosform
