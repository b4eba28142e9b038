/*
 * Provides the pieces of the macOS AppleDouble convention: the companion entry's name, whether a
 * file needs one, and its preamble bytes. PrefixedStream serves that preamble followed by a
 * resource fork read from an inner stream. Open opens the inner stream and rewinds the prefix.
 * Read empties the prefix before asking the inner stream for anything, and never asks it for more
 * than `length` bytes in all. Errors come only from the inner stream.
 */
#include "engine/MacOSForm.h"

#include <algorithm>
#include <climits>

#include "platform/AppleDouble.h"
#include "platform/Exceptions.h"
#include "platform/TypeCreatorTable.h"

namespace macosform {

std::string AppleDoubleName(const std::string& path) {
  // "/Docs/Read Me" gives folder "Docs/" and name "Read Me", hence "__MACOSX/Docs/._Read Me"; a
  // top-level "a" gives "__MACOSX/._a".
  std::string p = !path.empty() && path[0] == '/' ? path.substr(1) : path;
  if (p.empty() || p.back() == '/') return std::string();
  const size_t slash = p.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  return kFolder + folder + kPrefix + name;
}

bool NeedsAppleDouble(int64_t rsrcLength, const FinderInfo& info, const std::string& name) {
  if (rsrcLength > 0) return true;
  // With a name the table doesn't know, the comparison is against a default FinderInfo.
  FinderInfo implied;
  if (const std::optional<TypeCreator> codes = TypeCreatorTable::ForName(name)) {
    implied.SetType(codes->type);
    implied.SetCreator(codes->creator);
  }
  return info != implied;
}

namespace {
// Seconds since 2000 UTC, or "unknown" for what the field can't hold.
int32_t since2000(std::optional<int64_t> unixTime) {
  if (!unixTime) return appledouble::kUnknownDate;
  const int64_t s = *unixTime - appledouble::kUnixTo2000;
  // The offset must fit in int32_t strictly above INT32_MIN.
  if (s <= INT32_MIN || s > INT32_MAX) return appledouble::kUnknownDate;
  return static_cast<int32_t>(s);
}
}  // namespace

std::string Preamble(const FinderInfo& info, uint32_t rsrcLength, std::optional<int64_t> created,
                     std::optional<int64_t> modified) {
  appledouble::Contents contents;
  contents.finderInfo = info.bytes;
  // Without a usable creation date no dates entry is written, even when `modified` is given; the
  // two other date slots are always unknown.
  if (created && since2000(created) != appledouble::kUnknownDate) {
    contents.dates = std::array<int32_t, 4>{since2000(created), since2000(modified),
                                            appledouble::kUnknownDate, appledouble::kUnknownDate};
  }
  return appledouble::BuildPreamble(contents, rsrcLength);
}

PrefixedStream::PrefixedStream(std::string prefix, SeqDataInputStreamPtr inner, int64_t length)
    : prefix_(std::move(prefix)), inner_(std::move(inner)), left_(inner_ ? length : 0) {}

bool PrefixedStream::Open() {
  if (open_) return true;
  if (inner_ && !inner_->Open()) return false;
  open_ = true;
  prefixAt_ = 0;
  return true;
}

void PrefixedStream::Close() {
  if (!open_) return;
  open_ = false;
  if (inner_) inner_->Close();
}

std::string PrefixedStream::Read(int32_t count) {
  if (!open_) throw RuntimeException("PrefixedStream::Read: the stream is not open");
  std::string out;
  if (count <= 0) return out;
  // With an 82-byte prefix, a first Read of 100 takes all 82 from it and asks the inner stream for
  // min(left_, 18).
  const size_t fromPrefix = std::min(prefix_.size() - prefixAt_, static_cast<size_t>(count));
  out.append(prefix_, prefixAt_, fromPrefix);
  prefixAt_ += fromPrefix;
  const int64_t want = std::min<int64_t>(left_, count - static_cast<int64_t>(fromPrefix));
  if (want > 0) {
    const std::string more = inner_->Read(static_cast<int32_t>(want));
    left_ -= static_cast<int64_t>(more.size());
    out += more;
  }
  return out;
}

bool PrefixedStream::Eof() { return prefixAt_ == prefix_.size() && (left_ == 0 || inner_->Eof()); }

bool PrefixedStream::HadError() { return inner_ && inner_->HadError(); }

void PrefixedStream::GetErrorDescription(int32_t& code, std::string& text) {
  // Without an inner stream this reports code 0 and empty text.
  code = 0;
  text.clear();
  if (inner_) inner_->GetErrorDescription(code, text);
}

bool PrefixedStream::Skip(int32_t count) {
  const std::string skipped = Read(count);
  return static_cast<int32_t>(skipped.size()) == count;
}

void PrefixedStream::ClearError() {
  if (inner_) inner_->ClearError();
}

}  // namespace macosform
