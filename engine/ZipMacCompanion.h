#pragma once
// What a macOS AppleDouble companion (see ZipMacPairs) holds, read from the
// archive and put onto the file extraction made: its resource fork, Finder
// information and creation date. Also the Mac checks of testing an entry,
// and how listings describe an entry as a Mac file.
//
// A companion's bytes come from the archive and are trusted in nothing: its
// entry's data is checked against its CRC-32 first, every offset of the
// AppleDouble data against its length, and nothing larger than a resource
// fork can be is read whole.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/ZipMacPairs.h"
#include "platform/AppleDouble.h"
#include "platform/FolderItem.h"

class ZipArchive;
class ZipEntry;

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

// Makes the file a lone companion stands for at `file`, as Archive Utility
// does: an empty data fork (replacing a file that is there: the caller has
// decided that), the companion's modification time, then ApplyCompanion. A
// folder there gets the Finder information only. False with the reason in
// `why`.
bool ExtractLoneCompanion(ZipEntry& companion, const FolderItem& file, std::string& why);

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
