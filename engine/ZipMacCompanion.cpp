/*
 * Extracts and checks the Macintosh data that travels with ZIP entries, either as an AppleDouble
 * companion entry or as a MacBinary header at the start of an entry's data. Companion bytes go
 * through readCompanion into a StringWriter, then through parse, which hands them to
 * appledouble::Read. ReadCompanionInfo reads only a prefix, for listing; CheckCompanion and
 * ApplyCompanion read the whole companion, up to kMaxCompanionSize. ApplyCompanion puts the
 * resource fork, Finder information and creation date onto a file that must already exist, and
 * ExtractLoneCompanion first makes that file. DestinationFor builds the target path under a base
 * folder, VerifyEntry tests an entry without writing anything, and ViewOf gathers what a listing
 * shows.
 */
#include "engine/ZipMacCompanion.h"

#include <algorithm>
#include <filesystem>

#include "engine/MacBinary.h"
#include "engine/ZipArchive.h"
#include "engine/ZipEntry.h"
#include "platform/Date.h"
#include "platform/ForkStore.h"
#include "platform/TextCompare.h"
#include "streams/FileWriter.h"
#include "streams/RsrcForkWriter.h"
#include "streams/StringWriter.h"

namespace {

const char kMsgTooLarge[] = "AppleDouble data is larger than a resource fork can be";
const char kMsgDamaged[] = "AppleDouble data is damaged: ";
const char kMsgShort[] = "AppleDouble data ends before what its entry table promises";
const char kMsgRsrcWrite[] = "Writing the resource fork failed";
const char kMsgFinderInfo[] = "Setting the Finder information failed";
const char kMsgForksMissing[] = "MacBinary header claims more fork bytes than the entry holds";
const char kMsgHeaderCRC[] = "MacBinary III header's CRC is wrong";
const char kMsgLeavesBase[] = "Entry path leads outside the destination folder";
const char kMsgThroughAlias[] =
    "Entry path leads through an alias (symbolic link) in the destination; won't follow it";
const char kMsgBadName[] = "Entry name can't be a file name here";
const char kMsgFolderCreation[] = "Folder creation failed";
const char kMsgCreateFile[] = "Creating destination file failed";

// Reads `companion`'s data: the first `limit` bytes when `prefix`, else all
// of it (refused past kMaxCompanionSize). False with the reason in `why`.
bool readCompanion(ZipEntry& companion, int64_t limit, bool prefix, std::string& bytes,
                   std::string& why) {
  // A whole read is refused by its stated size before anything is decompressed; a prefix read
  // needs no such check because the writer holds at most `limit` bytes.
  if (!prefix && companion.Size64() > static_cast<uint64_t>(zipmac::kMaxCompanionSize)) {
    why = kMsgTooLarge;
    return false;
  }
  // For a whole read, a full writer means the data ran past the limit, and it is reported as too
  // large below.
  auto out = std::make_shared<StringWriter>(
      limit, prefix ? StringWriter::WhenFull::Stop : StringWriter::WhenFull::DropTheRest);
  MemoryBlockPtr unused;
  const bool ok = companion.Extract(false, out, nullptr, unused);
  // A prefix stops the extraction on purpose once it has its bytes.
  if (!ok && !(prefix && out->full)) {
    why = out->full ? kMsgTooLarge : companion.ErrorMessage();
    return false;
  }
  bytes = std::move(out->bytes);
  return true;
}

// Parses companion bytes, `size` being the companion's whole length (more
// than the bytes for a prefix).
bool parse(const std::string& bytes, uint64_t size, zipmac::CompanionInfo& info,
           std::string& why) {
  bool readFailed = false;
  std::string reason;
  // The bounds test never adds offset and length, so huge values can't wrap: with 100 bytes,
  // offset 90 and length 20, 20 > 10 fails.
  const auto read = [&bytes](uint64_t offset, uint32_t length, std::string& out) {
    if (offset > bytes.size() || length > bytes.size() - offset) return false;
    out = bytes.substr(static_cast<size_t>(offset), length);
    return true;
  };
  // The whole length is passed apart from the bytes, so a prefix can be checked against the
  // companion's real size while only its own bytes are readable.
  if (!appledouble::Read(size, read, info.contents, reason, readFailed)) {
    why = readFailed ? std::string(kMsgShort) : kMsgDamaged + reason;
    return false;
  }
  info.rsrcLength = info.contents.rsrcLength;
  return true;
}

bool endsWithBin(const std::string& name) {
  return name.size() > 4 && EqualsIgnoringCase(name.substr(name.size() - 4), ".bin");
}

// Decides from names and the central directory alone, without reading data: an extractable file of
// at least a header's size, named "*.bin" or with a Macintosh block that stores a name.
bool mayBeMacBinary(const ZipEntry& entry) {
  if (entry.IsDirectory() || entry.Size64() < static_cast<uint64_t>(macbinary::kHeaderSize) ||
      !entry.CanExtract()) {
    return false;
  }
  if (endsWithBin(entry.Name())) return true;
  std::string type, creator, name;
  return entry.ExtraFieldInCentralDir()->GetTypeCreatorStoredName(type, creator, name) &&
         !name.empty();
}

}  // namespace

namespace zipmac {

bool ReadCompanionInfo(ZipEntry& companion, CompanionInfo& info, std::string& why,
                       int64_t prefixLimit) {
  std::string bytes;
  if (!readCompanion(companion, prefixLimit, true, bytes, why)) return false;
  return parse(bytes, companion.Size64(), info, why);
}

bool CheckCompanion(ZipEntry& companion, std::string& why) {
  std::string bytes;
  if (!readCompanion(companion, kMaxCompanionSize, false, bytes, why)) return false;
  CompanionInfo info;
  // The whole companion was read, so its length is the bytes' length.
  return parse(bytes, bytes.size(), info, why);
}

bool ApplyCompanion(ZipEntry& companion, const FolderItem& file, std::string& why) {
  std::string bytes;
  if (!readCompanion(companion, kMaxCompanionSize, false, bytes, why)) return false;
  CompanionInfo info;
  if (!parse(bytes, bytes.size(), info, why)) return false;
  const appledouble::Contents& c = info.contents;
  const bool folder = file.Directory();

  // Only files get a resource fork; a folder's companion never writes one.
  if (!folder && c.rsrcLength > 0) {
    RsrcForkWriter writer(file);
    // Close runs even when Open or Write failed, and its own failure counts too.
    const bool written = writer.Open() &&
                         writer.Write(std::string_view(bytes).substr(c.rsrcOffset, c.rsrcLength));
    if (!writer.Close() || !written) {
      why = kMsgRsrcWrite;
      return false;
    }
  }

  FinderInfo finder = file.GetFinderInfo();
  FinderInfo wanted;
  std::copy(c.finderInfo.begin(), c.finderInfo.end(), wanted.bytes.begin());
  // A folder's first bytes are its window's place; a file whose companion
  // names no codes keeps the ones it has.
  if (!folder && wanted.Type() == std::string(4, '\0') &&
      wanted.Creator() == std::string(4, '\0')) {
    wanted.SetType(finder.Type());
    wanted.SetCreator(finder.Creator());
  }
  // Finder information is written only when it differs, so an unchanged file needs no write that
  // could fail.
  if (!(wanted == finder) && !file.SetFinderInfo(wanted)) {
    why = kMsgFinderInfo;
    return false;
  }
  // Only the creation date is applied; adding kUnixTo2000 turns the stored value into a Unix time.
  if (c.dates && (*c.dates)[0] != appledouble::kUnknownDate) {
    file.SetCreationDate(Date::FromUnixTime(appledouble::kUnixTo2000 + (*c.dates)[0]));
  }
  return true;
}

bool ExtractLoneCompanion(ZipEntry& companion, const FolderItem& file, std::string& why) {
  if (!file.Directory()) {
    // A companion with no file entry still needs a file to carry its fork and information, so an
    // empty one is made and given the companion's time.
    FileWriter empty(file);
    if (!empty.Open() || !empty.Close()) {
      why = kMsgCreateFile;
      return false;
    }
    if (std::optional<Date> time = companion.Time()) file.SetModificationDate(*time);
  }
  return ApplyCompanion(companion, file, why);
}

std::optional<FolderItem> DestinationFor(const std::string& filePath, const FolderItem& base,
                                         std::string& problem) {
  namespace fs = std::filesystem;
  std::vector<std::string> parts;
  std::string part;
  // The loop runs one past the end so the last part is flushed: "a//./b:c" yields "a" and "b-c".
  for (size_t i = 0; i <= filePath.size(); ++i) {
    if (i == filePath.size() || filePath[i] == '/') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      // The classic separator can't be part of a name there, as for entries.
      part += filePath[i] == ':' ? '-' : filePath[i];
    }
  }
  for (const std::string& name : parts) {
    // ".." is refused outright rather than resolved, since any one of them could climb above base.
    if (name == "..") {
      problem = kMsgLeavesBase;
      return std::nullopt;
    }
    // Names holding NUL or longer than 255 bytes are refused before anything is created.
    if (name.find('\0') != std::string::npos || name.size() > 255) {
      problem = kMsgBadName;
      return std::nullopt;
    }
  }
  if (parts.empty()) {
    problem = kMsgBadName;
    return std::nullopt;
  }
  FolderItem current = base;
  // Every part but the last is a folder: symlink_status keeps a link from being followed, a
  // missing folder is created and its status read again, and anything that is not then a folder
  // fails.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    current = current.Child(parts[i]);
    std::error_code ec;
    fs::file_status status = fs::symlink_status(current.Path(), ec);
    if (fs::is_symlink(status)) {
      problem = kMsgThroughAlias;
      return std::nullopt;
    }
    if (!fs::exists(status)) {
      current.CreateAsFolder();
      status = fs::status(current.Path(), ec);
    }
    if (!fs::is_directory(status)) {
      problem = kMsgFolderCreation;
      return std::nullopt;
    }
  }
  // The last part is neither checked nor created here; the caller makes it.
  return current.Child(parts.back());
}

std::string MacFormatName(MacFormat format) {
  switch (format) {
    case MacFormat::MacBinary: return "macbinary";
    case MacFormat::AppleDouble: return "appledouble";
    case MacFormat::None: break;
  }
  return std::string();
}

bool VerifyEntry(ZipEntry& entry, bool isCompanion, std::string& why) {
  if (isCompanion) return CheckCompanion(entry, why);
  // The first bytes are kept on the way, so the header costs no second read.
  auto head =
      std::make_shared<StringWriter>(macbinary::kHeaderSize, StringWriter::WhenFull::DropTheRest);
  MemoryBlockPtr unused;
  if (!entry.Extract(false, head, nullptr, unused)) {
    why = entry.ErrorMessage();
    return false;
  }
  // Data shorter than a header can't be MacBinary, so it passes as plain data.
  if (head->bytes.size() < static_cast<size_t>(macbinary::kHeaderSize)) return true;
  const MemoryBlockPtr header = MemoryBlock::FromString(head->bytes);
  const MemoryBlock& h = *header;
  if (entry.z_MBHdrLevel(h) != macbinary::kNotMacBinary) {
    // Both are non-negative as signed values, or the header would not be one.
    const int64_t dataLength = macbinary::Field32(h, macbinary::kDataForkLength);
    const int64_t rsrcLength = macbinary::Field32(h, macbinary::kRsrcForkLength);
    // The header, the padded data fork and the resource fork must all fit in the entry; the
    // resource fork's own padding isn't required.
    const uint64_t needed = static_cast<uint64_t>(
        macbinary::kHeaderSize + macbinary::PaddedLength(dataLength) + rsrcLength);
    if (needed > entry.Size64()) {
      why = kMsgForksMissing;
      return false;
    }
    return true;
  }
  // Everything a MacBinary III header has but its CRC.
  const int nameLength = h.Byte(macbinary::kNameLength);
  // Data that carries the MacBinary III signature and otherwise valid fields but a wrong CRC is
  // taken as a damaged header; any other data passes.
  if (macbinary::Field32(h, macbinary::kSignature) == macbinary::kSignatureValue &&
      h.Byte(macbinary::kOldVersion) == 0 && h.Byte(macbinary::kZero82) == 0 &&
      nameLength >= 1 && nameLength <= macbinary::kMaxNameLength &&
      macbinary::Field16(h, macbinary::kCRC) != ZipEntry::z_CRC(h, macbinary::kCRCCoverage)) {
    why = kMsgHeaderCRC;
    return false;
  }
  return true;
}

MacView ViewOf(ZipArchive& archive, const ZipMacPairs& pairs, int32_t index) {
  MacView view;
  const ZipEntryPtr entry = archive.Entry(index);
  // A companion is viewed on its own only when it has no file entry; a paired companion gets 0 and
  // falls through to the MacBinary test. Index 0 stands for none.
  const int32_t companion =
      pairs.IsCompanion(index) ? (pairs.FileEntryOf(index) == 0 ? index : 0)
                               : pairs.CompanionOf(index);
  if (companion != 0) {
    view.format = MacFormat::AppleDouble;
    CompanionInfo info;
    // On failure the view keeps the AppleDouble format and carries the reason in problem.
    if (!ReadCompanionInfo(*archive.Entry(companion), info, view.problem)) return view;
    const auto& fi = info.contents.finderInfo;
    view.type.assign(fi.begin(), fi.begin() + 4);
    view.creator.assign(fi.begin() + 4, fi.begin() + 8);
    // Finder flags are bytes 8 and 9, high byte first.
    view.finderFlags = static_cast<uint16_t>(fi[8] << 8 | fi[9]);
    view.rsrcSize = info.rsrcLength;
    return view;
  }
  MemoryBlockPtr header;
  // The header is read only for entries that pass the cheap test above.
  if (mayBeMacBinary(*entry) && entry->GetMacBinaryHeader(header) && header) {
    view.format = MacFormat::MacBinary;
    view.type = header->StringValue(macbinary::kFileType, 4);
    view.creator = header->StringValue(macbinary::kFileCreator, 4);
    view.finderFlags = static_cast<uint16_t>(header->Byte(macbinary::kFlagsHigh) << 8 |
                                             header->Byte(macbinary::kFlagsLow));
    view.rsrcSize = macbinary::Field32(*header, macbinary::kRsrcForkLength);
  }
  return view;
}

}  // namespace zipmac
