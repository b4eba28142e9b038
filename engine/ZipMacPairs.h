#pragma once
// macOS's way of carrying forks through a ZIP archive: Archive Utility and
// `ditto -c -k --sequesterRsrc` store a file's data fork under its own name
// and its resource fork and Finder information in an AppleDouble companion,
// `__MACOSX/PATH/._NAME`; other tools leave the companion beside the file as
// `PATH/._NAME`. To a user the two entries are one file.
//
// ZipMacPairs finds those pairs once, from the names alone, so that every
// listing and extraction (the command-line tool, the desktop application,
// conversion between forms) sees the same pairs. The companion functions
// below read a companion's bytes and put what it says onto an extracted
// file.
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
#include <unordered_map>
#include <vector>

#include "platform/AppleDouble.h"
#include "platform/FolderItem.h"

class ZipArchive;
class ZipEntry;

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
  static std::optional<CompanionPath> ParseCompanionPath(const std::string& rawPath);

 private:
  ZipMacPairs() = default;
  // Entry index -> the file entry it belongs to (0: none). Only companions
  // are in it.
  std::unordered_map<int32_t, int32_t> role_;
  std::unordered_map<int32_t, int32_t> companionOf_;
  std::unordered_map<int32_t, std::string> filePath_;
  std::vector<int32_t> lone_;
};

namespace zipmac {

// What a companion says about its file, its resource fork's bytes aside.
struct CompanionInfo {
  appledouble::Contents contents;
  // The resource fork's length as the companion states it.
  uint64_t rsrcLength = 0;
};

// Reads the start of a companion (at most `prefixLimit` bytes, enough for
// the layouts macOS writes) and parses it: for listings, which need the
// Finder information and the resource fork's length but not the fork. False
// with the reason in `why` when the entry can't be read or is no
// AppleDouble data.
bool ReadCompanionInfo(ZipEntry& companion, CompanionInfo& info, std::string& why,
                       int64_t prefixLimit = 64 * 1024);

// Reads a whole companion and checks it: every byte against its CRC-32, and
// the AppleDouble structure. False with the reason in `why`.
bool CheckCompanion(ZipEntry& companion, std::string& why);

// Puts a companion's resource fork, Finder information and creation date
// onto `file`, which extraction has just written (a folder gets the Finder
// information only). Type and creator all zero leave the file's own codes
// alone, so that a companion that only carries a fork doesn't take away
// what the name implies. False with the reason in `why`; the file's data
// stays as it is either way.
bool ApplyCompanion(ZipEntry& companion, const FolderItem& file, std::string& why);

// Where a lone companion's file goes below `base`, made as MakeDestination
// makes an entry's: the folders on the way are created, and none comes back
// (with the reason in `problem`) for a path that would leave `base`, pass
// through an alias, or hold a name the file system can't take.
std::optional<FolderItem> DestinationFor(const std::string& filePath, const FolderItem& base,
                                         std::string& problem);

// Tests an entry as `test` does: all of its data against its CRC-32 and
// size, and its Mac structure on top: a companion must be sound AppleDouble
// data, and an entry that starts with a MacBinary header must hold the
// forks the header claims; a MacBinary III header whose CRC is wrong is
// damaged too (the header would be taken for data). False with the reason
// in `why`.
bool VerifyEntry(ZipEntry& entry, bool isCompanion, std::string& why);

// The forms in which an archive carries a Mac file's forks.
enum class MacFormat { None, MacBinary, AppleDouble };
// "macbinary", "appledouble", or "" for none.
std::string MacFormatName(MacFormat format);

// How an entry looks as a Mac file, for listings: the form, the Finder type,
// creator and flags, and the resource fork's length, as its MacBinary header
// or its companion states them.
struct MacView {
  MacFormat format = MacFormat::None;
  // Four bytes each as stored; empty when the form doesn't say.
  std::string type;
  std::string creator;
  std::optional<uint16_t> finderFlags;
  std::optional<uint64_t> rsrcSize;
  // Why a companion's information could not be read; empty when it could.
  std::string problem;
};
// For entry `index` (a file entry, or a lone companion) of `archive`, paired
// by `pairs`. A MacBinary header is looked for only in entries that show a
// sign of one (a type/creator block with a name, as MacBinary entries get,
// or a name ending in ".bin"), so that listing an ordinary archive reads no
// entry data.
MacView ViewOf(ZipArchive& archive, const ZipMacPairs& pairs, int32_t index);

// The largest companion read whole: a classic resource fork holds at most
// 16 MB, and macOS adds little around it.
inline constexpr int64_t kMaxCompanionSize = 32 * 1024 * 1024;

}  // namespace zipmac
