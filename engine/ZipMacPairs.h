#pragma once
// macOS's way of carrying forks through a ZIP archive: Archive Utility and
// `ditto -c -k --sequesterRsrc` store a file's data fork under its own name
// and its resource fork and Finder information in an AppleDouble companion,
// `__MACOSX/PATH/._NAME`; other tools leave the companion beside the file as
// `PATH/._NAME`. To a user the two entries are one file.
//
// ZipMacPairs finds those pairs once, from the names alone, so that every
// listing and extraction (the command-line tool, the desktop application,
// conversion between forms) sees the same pairs. ZipMacCompanion.h reads a
// companion's bytes and puts what it says onto an extracted file.
//
// Which entries are companions:
// - a file entry `__MACOSX/PATH/._NAME` belongs to `PATH/NAME` (a file or a
//   folder entry); without one it is a lone companion, which stands for an
//   empty file with forks, as Archive Utility restores it;
// - a file entry `PATH/._NAME` belongs to `PATH/NAME` only when the archive
//   holds that entry: otherwise it is an ordinary file of that name;
// - folder entries under `__MACOSX/` carry nothing and are companions
//   without a file.
// A pairing holds the indices of the archive it was made from; it is not
// updated when the archive changes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class ZipArchive;

class ZipMacPairs {
 public:
  // Reads the names of `archive`'s entries; nothing else is read.
  explicit ZipMacPairs(const ZipArchive& archive);
  // A pairing with no companions: every entry is a file of its own, as
  // `--keep-macosx` wants them.
  static ZipMacPairs None() { return ZipMacPairs(); }

  // Whether entry `index` is no file of its own: a companion, or a folder
  // entry under `__MACOSX/`. Listings and extractions leave it out.
  bool IsCompanion(int32_t index) const;
  // The companion that carries the forks of entry `index`; 0 for none.
  int32_t CompanionOf(int32_t index) const;
  // The entry a companion belongs to; 0 for a lone companion, or when
  // `index` is no companion.
  int32_t FileEntryOf(int32_t index) const;
  // Companions whose file the archive does not hold, in archive order
  // (`__MACOSX/` folder entries are not among them).
  const std::vector<int32_t>& LoneCompanions() const { return lone_; }
  // The raw path of the file a companion stands for ("a/b" for
  // "__MACOSX/a/._b"); empty when `index` is no companion with a file path.
  std::string FilePathOf(int32_t index) const;
  // Whether any entry is a companion: an archive without one needs no
  // further thought.
  bool Any() const { return !role_.empty(); }

  // The file path a companion's raw path stands for, and whether it lies
  // under `__MACOSX/`; none when the path is no companion's.
  struct CompanionPath {
    std::string filePath;
    bool sequestered;
  };
  static std::optional<CompanionPath> ParseCompanionPath(std::string_view rawPath);

 private:
  ZipMacPairs() = default;
  // Entry index -> the file entry it belongs to (0: none). Only companions
  // are in it.
  std::unordered_map<int32_t, int32_t> role_;
  std::unordered_map<int32_t, int32_t> companionOf_;
  std::unordered_map<int32_t, std::string> filePath_;
  std::vector<int32_t> lone_;
};
