#include "cli/OverwriteQuestion.h"

#include <istream>
#include <ostream>

#include "platform/FolderItem.h"

namespace cli {

namespace {
// The longest file name (in bytes) the file systems we run on take.
constexpr size_t kMaxNameBytes = 255;
}  // namespace

OverwriteQuestion::Decision OverwriteQuestion::Decide(const std::string& shown) {
  switch (policy_) {
    case Policy::Replace: return Decision::Replace;
    case Policy::Keep: return Decision::Skip;
    case Policy::Report: return Decision::Report;
    case Policy::Ask: break;
  }
  for (;;) {
    err_ << "replace " << shown << "? [y]es, [n]o, [A]ll, [N]one, [r]ename: " << std::flush;
    std::string line;
    if (!answers_ || !std::getline(*answers_, line)) {
      // Nobody left to answer: keep this and every later file.
      err_ << "\n";
      policy_ = Policy::Keep;
      return Decision::Skip;
    }
    const size_t start = line.find_first_not_of(" \t\r");
    const char answer = start == std::string::npos ? '\0' : line[start];
    switch (answer) {
      case 'y': return Decision::Replace;
      case 'n': return Decision::Skip;
      case 'A':
        policy_ = Policy::Replace;
        return Decision::Replace;
      case 'N':
        policy_ = Policy::Keep;
        return Decision::Skip;
      case 'r': return Decision::Rename;
      default: err_ << "please answer y, n, A, N or r\n";
    }
  }
}

size_t OverwriteQuestion::PathSet::count(const std::filesystem::path& path) const {
  // The views point into `bytes_`: when it moved, they are made again.
  if (indexedFrom_ != bytes_.data()) {
    index_.clear();
    indexed_ = 0;
    indexedFrom_ = bytes_.data();
  }
  for (; indexed_ < ends_.size(); ++indexed_) {
    const size_t begin = indexed_ == 0 ? 0 : ends_[indexed_ - 1];
    index_.emplace(bytes_.data() + begin, ends_[indexed_] - begin);
  }
  return index_.count(path.native());
}

std::optional<std::filesystem::path> OverwriteQuestion::FreeName(
    const std::filesystem::path& taken, const PathSet& used) {
  const std::string name = taken.filename().string();
  // "archive.tar.gz" becomes "archive.tar (2).gz"; a name that starts with
  // its only dot has no extension.
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  for (int n = 2; n < 10000; ++n) {
    const std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (candidate.size() > kMaxNameBytes) return std::nullopt;
    const std::filesystem::path path = taken.parent_path() / candidate;
    if (used.count(path) == 0 && !FolderItem(path).Exists()) return path;
  }
  return std::nullopt;
}

}  // namespace cli
