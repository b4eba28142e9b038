/*
 * Sorts an archive's entries into AppleDouble companions and the entries they belong to, from
 * names alone. The constructor first checks each name with ParseCompanionPath. It marks
 * `__MACOSX/` folder entries and collects candidates. Only when there are candidates does it index
 * raw paths and resolve each one to a file or folder entry. The const lookups then read the maps
 * it filled, answering 0 or empty for any entry not in them.
 */
#include "engine/ZipMacPairs.h"

#include <string_view>

#include "engine/ZipArchive.h"
#include "engine/ZipEntry.h"

namespace {

const char kSequesterFolder[] = "__MACOSX/";
const char kCompanionPrefix[] = "._";

bool isFolderPath(std::string_view path) { return !path.empty() && path.back() == '/'; }

}  // namespace

std::optional<ZipMacPairs::CompanionPath> ZipMacPairs::ParseCompanionPath(
    std::string_view rawPath) {
  if (isFolderPath(rawPath)) return std::nullopt;
  std::string_view rest = rawPath;
  const bool sequestered = rest.rfind(kSequesterFolder, 0) == 0;
  // sizeof counts the terminating NUL, hence the -1: "__MACOSX/a/._b" leaves "a/._b".
  if (sequestered) rest.remove_prefix(sizeof kSequesterFolder - 1);
  const size_t slash = rest.rfind('/');
  const size_t nameAt = slash == std::string_view::npos ? 0 : slash + 1;
  // "._" alone names nothing.
  if (rest.compare(nameAt, 2, kCompanionPrefix) != 0 || rest.size() - nameAt <= 2) {
    return std::nullopt;
  }
  std::string filePath(rest.substr(0, nameAt));
  filePath += rest.substr(nameAt + 2);
  return CompanionPath{std::move(filePath), sequestered};
}

ZipMacPairs::ZipMacPairs(const ZipArchive& archive) {
  const int32_t count = archive.EntryCount();
  // Most archives have no companion: a look at each name settles it without
  // building the index of paths.
  std::vector<std::pair<int32_t, CompanionPath>> candidates;
  for (int32_t i = 1; i <= count; ++i) {
    archive.LookAt(i, [&](const ZipEntry& e) {
      const std::string_view path = e.RawPathView();
      if (path.rfind(kSequesterFolder, 0) == 0 && isFolderPath(path)) {
        // Role 0 makes it a companion without a file, yet it never enters lone_.
        role_[i] = 0;
      } else if (std::optional<CompanionPath> parsed = ParseCompanionPath(path)) {
        candidates.emplace_back(i, std::move(*parsed));
      }
    });
  }
  if (candidates.empty()) return;

  std::unordered_map<std::string, int32_t> byPath;
  // Counting down, the lowest index of a duplicated raw path is written last and wins.
  for (int32_t i = count; i >= 1; --i) {
    archive.LookAt(i, [&](const ZipEntry& e) { byPath[e.RawPath()] = i; });
  }
  for (auto& [index, parsed] : candidates) {
    int32_t file = 0;
    if (auto it = byPath.find(parsed.filePath); it != byPath.end()) {
      file = it->second;
    } else if (auto folder = byPath.find(parsed.filePath + "/"); folder != byPath.end()) {
      file = folder->second;
    }
    // Beside its file only: a lone "._NAME" may be a file of its own.
    if (!parsed.sequestered && file == 0) continue;
    role_[index] = file;
    filePath_[index] = parsed.filePath;
    if (file == 0) {
      lone_.push_back(index);
    } else {
      // The first companion wins; a second one (both forms in one archive)
      // says the same again.
      companionOf_.emplace(file, index);
    }
  }
}

// Lone companions and `__MACOSX/` folders map to 0, so presence decides, not the value.
bool ZipMacPairs::IsCompanion(int32_t index) const { return role_.count(index) != 0; }

int32_t ZipMacPairs::CompanionOf(int32_t index) const {
  auto it = companionOf_.find(index);
  return it == companionOf_.end() ? 0 : it->second;
}

int32_t ZipMacPairs::FileEntryOf(int32_t index) const {
  auto it = role_.find(index);
  return it == role_.end() ? 0 : it->second;
}

std::string ZipMacPairs::FilePathOf(int32_t index) const {
  auto it = filePath_.find(index);
  return it == filePath_.end() ? std::string() : it->second;
}
