// Symbolic link entries: their data is the target, and a link is made only
// where it can't lead out of the folder the user extracts into.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/ZipEntry.h"
#include "streams/StringWriter.h"

namespace fs = std::filesystem;

namespace {

const char kMsgLinkTooLong[] = "Symbolic link target is longer than a link can hold";
const char kMsgLinkMalformed[] = "Symbolic link target is empty or holds a NUL byte";
const char kMsgLinkAbsolute[] = "Symbolic link points to an absolute path; won't make it";
const char kMsgLinkLeaves[] = "Symbolic link points outside the destination folder; won't make it";
const char kMsgLinkCreate[] = "Creating the symbolic link failed";
const char kMsgReplace[] = "Destination exists and can't be replaced";

// What the system takes as a link's target, less its terminating NUL.
constexpr int32_t kMaxTargetBytes = 4095;


// Whether `p` lies inside `folder` (or is it); both absolute and normal.
bool isInside(const fs::path& p, const fs::path& folder) {
  auto rel = p.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

bool ZipEntry::z_extractLink(const FolderItem& dest) {
  if (Size() < 0 || Size() > kMaxTargetBytes) {
    errmsg = kMsgLinkTooLong;
    return false;
  }
  // The entry's size, checked above, bounds the target; so does the writer,
  // should the data run past that size.
  auto out = std::make_shared<StringWriter>(kMaxTargetBytes + 1);
  MemoryBlockPtr unused;
  if (!z_unzip(out, nullptr, false, false, unused)) return false;
  const std::string target = std::move(out->bytes);
  const std::string problem = z_linkProblem(target, dest);
  if (!problem.empty()) {
    errmsg = problem;
    return false;
  }
  // Only now, with the link known to be sound, may a file there go.
  if (dest.Exists() && !dest.Delete()) {
    errmsg = kMsgReplace;
    return false;
  }
  d->checkedFolder = {};
  if (!dest.CreateAsAlias(target)) {
    errmsg = kMsgLinkCreate;
    return false;
  }
  return true;
}

std::string ZipEntry::z_linkProblem(const std::string& target, const FolderItem& dest) const {
  if (target.empty() || target.find('\0') != std::string::npos) return kMsgLinkMalformed;
  if (target.front() == '/') return kMsgLinkAbsolute;

  // The folder the user chose, when this is where MakeDestination put the
  // entry; for a destination of the caller's own, the link's folder.
  const fs::path folder = dest.Path().parent_path();
  const ZipArchiveData::LinkPlacement& placed = d->linkPlacement;
  const fs::path& root =
      placed.entry == this && placed.destination == dest.Path() ? placed.base : folder;
  std::error_code ec;
  const fs::path realRoot = fs::weakly_canonical(fs::absolute(root, ec), ec);
  if (ec) return kMsgLinkLeaves;
  const fs::path realFolder = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec || !isInside(realFolder, realRoot)) return kMsgLinkLeaves;
  int depth = 0;
  for (const fs::path& part : realFolder.lexically_relative(realRoot)) {
    if (part != ".") ++depth;
  }

  // ".." only in front, and no more of them than there are folders above
  // the link. Later in a target, ".." would step back from whatever the
  // name before it turns out to be once the rest is extracted: from a link
  // to the destination itself, that is out of it.
  int ups = 0;
  bool named = false;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    const std::string_view part(target.data() + start, end - start);
    if (part == "..") {
      if (named || ++ups > depth) return kMsgLinkLeaves;
    } else if (!part.empty() && part != ".") {
      named = true;
    }
    start = end + 1;
  }

  // Links already on the way count as they stand now.
  const fs::path resolved = fs::weakly_canonical(realFolder / target, ec);
  if (ec || !isInside(resolved, realRoot)) return kMsgLinkLeaves;
  return std::string();
}
