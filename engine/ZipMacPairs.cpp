#include "engine/ZipMacPairs.h"

#include <algorithm>
#include <filesystem>

#include "engine/MacBinary.h"
#include "engine/ZipArchive.h"
#include "engine/ZipEntry.h"
#include "platform/Date.h"
#include "platform/ForkStore.h"
#include "platform/TextCompare.h"
#include "streams/RsrcForkWriter.h"

namespace {

const char kSequesterFolder[] = "__MACOSX/";
const char kCompanionPrefix[] = "._";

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

// Keeps what an entry's data turns into: all of it up to `limit` bytes.
// Past the limit it either refuses (Write false, which stops the
// extraction) or, for a prefix, drops the rest and lets the extraction run
// on to its CRC check.
class CollectingStream : public SeqDataOutputStream {
 public:
  CollectingStream(int64_t limit, bool stopWhenFull) : limit_(limit), stop_(stopWhenFull) {}
  bool Write(std::string_view data) override {
    const auto room = static_cast<size_t>(limit_ - static_cast<int64_t>(bytes.size()));
    if (data.size() > room) {
      bytes.append(data.substr(0, room));
      full = true;
      return !stop_;
    }
    bytes.append(data);
    return true;
  }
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
  bool full = false;

 private:
  int64_t limit_;
  bool stop_;
};

// Reads `companion`'s data: the first `limit` bytes when `prefix`, else all
// of it (refused past kMaxCompanionSize). False with the reason in `why`.
bool readCompanion(ZipEntry& companion, int64_t limit, bool prefix, std::string& bytes,
                   std::string& why) {
  if (!prefix && companion.Size64() > static_cast<uint64_t>(zipmac::kMaxCompanionSize)) {
    why = kMsgTooLarge;
    return false;
  }
  auto out = std::make_shared<CollectingStream>(limit, prefix);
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
  const auto read = [&bytes](uint64_t offset, uint32_t length, std::string& out) {
    if (offset > bytes.size() || length > bytes.size() - offset) return false;
    out = bytes.substr(static_cast<size_t>(offset), length);
    return true;
  };
  if (!appledouble::Read(size, read, info.contents, reason, readFailed)) {
    why = readFailed ? std::string(kMsgShort) : kMsgDamaged + reason;
    return false;
  }
  info.rsrcLength = info.contents.rsrcLength;
  return true;
}

bool isFolderPath(const std::string& path) { return !path.empty() && path.back() == '/'; }

}  // namespace

// --- Pairs --------------------------------------------------------------------

std::optional<ZipMacPairs::CompanionPath> ZipMacPairs::ParseCompanionPath(
    const std::string& rawPath) {
  if (isFolderPath(rawPath)) return std::nullopt;
  std::string rest = rawPath;
  const bool sequestered = rest.rfind(kSequesterFolder, 0) == 0;
  if (sequestered) rest.erase(0, sizeof kSequesterFolder - 1);
  const size_t slash = rest.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  // "._" alone names nothing.
  if (rest.compare(nameAt, 2, kCompanionPrefix) != 0 || rest.size() - nameAt <= 2) {
    return std::nullopt;
  }
  rest.erase(nameAt, 2);
  return CompanionPath{std::move(rest), sequestered};
}

ZipMacPairs::ZipMacPairs(const ZipArchive& archive) {
  const int32_t count = archive.EntryCount();
  // Most archives have no companion: a look at each name settles it without
  // building the index of paths.
  std::vector<std::pair<int32_t, CompanionPath>> candidates;
  for (int32_t i = 1; i <= count; ++i) {
    const std::string path = archive.Entry(i)->RawPath();
    if (path.rfind(kSequesterFolder, 0) == 0 && isFolderPath(path)) {
      role_[i] = 0;
    } else if (std::optional<CompanionPath> parsed = ParseCompanionPath(path)) {
      candidates.emplace_back(i, std::move(*parsed));
    }
  }
  if (candidates.empty()) return;

  std::unordered_map<std::string, int32_t> byPath;
  for (int32_t i = count; i >= 1; --i) byPath[archive.Entry(i)->RawPath()] = i;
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

// --- Companion data -----------------------------------------------------------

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
  return parse(bytes, bytes.size(), info, why);
}

bool ApplyCompanion(ZipEntry& companion, const FolderItem& file, std::string& why) {
  std::string bytes;
  if (!readCompanion(companion, kMaxCompanionSize, false, bytes, why)) return false;
  CompanionInfo info;
  if (!parse(bytes, bytes.size(), info, why)) return false;
  const appledouble::Contents& c = info.contents;
  const bool folder = file.Directory();

  if (!folder && c.rsrcLength > 0) {
    RsrcForkWriter writer(file);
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
  if (!(wanted == finder) && !file.SetFinderInfo(wanted)) {
    why = kMsgFinderInfo;
    return false;
  }
  if (c.dates && (*c.dates)[0] != appledouble::kUnknownDate) {
    file.SetCreationDate(Date::FromUnixTime(appledouble::kUnixTo2000 + (*c.dates)[0]));
  }
  return true;
}

std::optional<FolderItem> DestinationFor(const std::string& filePath, const FolderItem& base,
                                         std::string& problem) {
  namespace fs = std::filesystem;
  std::vector<std::string> parts;
  std::string part;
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
    if (name == "..") {
      problem = kMsgLeavesBase;
      return std::nullopt;
    }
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

namespace {

bool endsWithBin(const std::string& name) {
  return name.size() > 4 && EqualsIgnoringCase(name.substr(name.size() - 4), ".bin");
}

bool mayBeMacBinary(const ZipEntry& entry) {
  if (entry.IsDirectory() || entry.Size64() < static_cast<uint64_t>(macbinary::kHeaderSize) ||
      !entry.CanExtract()) {
    return false;
  }
  if (endsWithBin(entry.Name())) return true;
  std::string type, creator, name;
  return entry.ExtraFieldInCentralDir()->GetTypeCreatorName(type, creator, name) && !name.empty();
}

}  // namespace

bool VerifyEntry(ZipEntry& entry, bool isCompanion, std::string& why) {
  if (isCompanion) return CheckCompanion(entry, why);
  // The first bytes are kept on the way, so the header costs no second read.
  auto head = std::make_shared<CollectingStream>(macbinary::kHeaderSize, false);
  MemoryBlockPtr unused;
  if (!entry.Extract(false, head, nullptr, unused)) {
    why = entry.ErrorMessage();
    return false;
  }
  if (head->bytes.size() < static_cast<size_t>(macbinary::kHeaderSize)) return true;
  const MemoryBlockPtr header = MemoryBlock::FromString(head->bytes);
  const MemoryBlock& h = *header;
  if (entry.z_MBHdrLevel(h) != macbinary::kNotMacBinary) {
    const int64_t dataLength = static_cast<int32_t>(macbinary::Field32(h, macbinary::kDataForkLength));
    const int64_t rsrcLength = static_cast<int32_t>(macbinary::Field32(h, macbinary::kRsrcForkLength));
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
  const int32_t companion =
      pairs.IsCompanion(index) ? (pairs.FileEntryOf(index) == 0 ? index : 0)
                               : pairs.CompanionOf(index);
  if (companion != 0) {
    view.format = MacFormat::AppleDouble;
    CompanionInfo info;
    if (!ReadCompanionInfo(*archive.Entry(companion), info, view.problem)) return view;
    const auto& fi = info.contents.finderInfo;
    view.type.assign(fi.begin(), fi.begin() + 4);
    view.creator.assign(fi.begin() + 4, fi.begin() + 8);
    view.finderFlags = static_cast<uint16_t>(fi[8] << 8 | fi[9]);
    view.rsrcSize = info.rsrcLength;
    return view;
  }
  MemoryBlockPtr header;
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
