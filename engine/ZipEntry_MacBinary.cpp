// Recognising MacBinary headers, and putting what they say back onto the
// files extracted from them.
#include <algorithm>

#include "engine/MacBinary.h"
#include "engine/ZipEntry.h"
#include "platform/TextCompare.h"
#include "platform/TextEncoding.h"
#include "streams/Helpers.h"

namespace mb = macbinary;

namespace {
std::string toUTF8(const std::string& bytes, TextEncoding from) {
  TextConverterPtr converter = GetTextConverter(from, Encodings::UTF8());
  return converter ? converter->Convert(bytes) : std::string();
}

// A MacBinary name in UTF-8: `script` with bit 7 set names its Macintosh
// encoding, otherwise the system's applies.
std::string macNameToUTF8(const std::string& name, int32_t script) {
  const TextEncoding encoding = (script & mb::kScriptValidBit) != 0
                                    ? GetTextEncoding(static_cast<uint32_t>(script & 0x7F))
                                    : GetFontTextEncoding("System").value_or(Encodings::MacRoman());
  return toUTF8(name, encoding);
}

// The name a file has on disk for a classic name: "/" is ":" there.
std::string diskNameOf(std::string name) {
  std::replace(name.begin(), name.end(), '/', ':');
  return name;
}

bool endsWithBin(const std::string& name) {
  return name.size() > 4 && EqualsIgnoringCase(name.substr(name.size() - 4), ".bin");
}
}  // namespace

int32_t ZipEntry::z_CRC(const MemoryBlock& block, int32_t count) {
  return CRC_CCITT(block, 0, count);
}

double ZipEntry::z_ulongToDouble(int32_t value) {
  return value < 0 ? value + 2.0 * maxIntPlus1 : static_cast<double>(value);
}

int32_t ZipEntry::z_MBHdrLevel(const MemoryBlock& header) const {
  if (header.Size() < mb::kHeaderSize) return mb::kNotMacBinary;
  if (header.Byte(mb::kOldVersion) != 0 || header.Byte(mb::kZero82) != 0 ||
      mb::Field16(header, mb::kReserved) != 0 ||
      static_cast<int32_t>(mb::Field32(header, mb::kDataForkLength)) < 0 ||
      static_cast<int32_t>(mb::Field32(header, mb::kRsrcForkLength)) < 0) {
    return mb::kNotMacBinary;
  }
  const int n = header.Byte(mb::kNameLength);
  if (n < 1 || n > mb::kMaxNameLength) return mb::kNotMacBinary;
  if (mb::Field16(header, mb::kCRC) == z_CRC(header, mb::kCRCCoverage)) {
    if (mb::Field32(header, mb::kSignature) != mb::kSignatureValue) return mb::kLevelMB2;
    return header.Byte(mb::kMinReaderVersion) <= mb::kVersionMB3 ? mb::kLevelMB3
                                                                  : mb::kLevelNewer;
  }
  return supportMB1 && n <= mb::kMaxNameLengthMB1 ? mb::kLevelMB1 : mb::kNotMacBinary;
}

void ZipEntry::ApplyMacBinaryInformation(FolderItem& file, const MemoryBlockPtr& header) const {
  if (!header || header->Size() < mb::kHeaderSize || !file.Exists()) return;
  const MemoryBlock& h = *header;

  // 0 is how a header says it has no date; 1904 is never meant.
  const double created = z_ulongToDouble(static_cast<int32_t>(mb::Field32(h, mb::kCreationDate)));
  const double modified = z_ulongToDouble(static_cast<int32_t>(mb::Field32(h, mb::kModificationDate)));
  if (created != 0) file.SetCreationDate(Date::FromTotalSeconds(created));
  if (modified != 0) file.SetModificationDate(Date::FromTotalSeconds(modified));

  // The name length comes from the file: past 63 the name would run into
  // the type and creator, so such a header names nothing.
  const int n = h.Byte(mb::kNameLength);
  if (n >= 1 && n <= mb::kMaxNameLength) {
    z_adjustMacFilename(h.StringValue(mb::kName, n), h.Byte(mb::kScript), file);
  }
  // "NAME.bin" is the MacBinary file's name, never the file's own. When its
  // classic form did not lead to the header's name (a name past 31 bytes has
  // none), the header's name is taken as it is, or else NAME. Rename refuses
  // a name that is taken.
  if (EqualsIgnoringCase(file.Name(), Name()) && endsWithBin(file.Name())) {
    const std::string stem = file.Name().substr(0, file.Name().size() - 4);
    const std::string macName =
        n >= 1 && n <= mb::kMaxNameLength
            ? diskNameOf(macNameToUTF8(h.StringValue(mb::kName, n), h.Byte(mb::kScript)))
            : std::string();
    // A header that names the file with its ".bin" keeps it.
    const bool named = !macName.empty() && EqualsIgnoringCase(macName, file.Name());
    if (!named && (macName.empty() || !file.Rename(macName))) file.Rename(stem);
  }

  // Type, creator and flags in one write, so that a file whose codes its name
  // implies, with no flags, ends up with nothing stored for it. A folder's
  // first eight bytes are its window's place, not codes.
  FinderInfo info = file.GetFinderInfo();
  const bool folder = file.Directory();
  if (!folder) {
    info.SetType(h.StringValue(mb::kFileType, 4));
    info.SetCreator(h.StringValue(mb::kFileCreator, 4));
  }
  info.SetFlags(static_cast<uint16_t>((h.Byte(mb::kFlagsHigh) & mb::kRestoredHighFlagsMask) << 8 |
                                      h.Byte(mb::kFlagsLow)));
  file.SetFinderInfo(info);

  if (lockFiles && h.Byte(mb::kProtected) != 0 && !folder) file.SetLocked(true);
}

void ZipEntry::z_adjustMacFilename(const std::string& name, int32_t script,
                                   FolderItem& file) const {
  // Only a file that still has the name extraction gave it.
  if (!EqualsIgnoringCase(file.Name(), Name())) return;
  const std::string classic = file.MacClassicName();
  if (classic.empty() || name.empty()) return;

  const std::string macName = script == kNameIsUTF8 ? name : macNameToUTF8(name, script);
  if (macName.empty()) return;
  // The classic separator is ":", and a "/" in a classic name is ":" on disk,
  // as macOS shows it; the rename can't leave the file's folder either way.
  const std::string diskName = diskNameOf(macName);
  const std::string classicOnDisk = diskNameOf(toUTF8(classic, Encodings::MacRoman()));
  if (EqualsIgnoringCase(classicOnDisk, diskName) || EqualsIgnoringCase(file.Name(), diskName)) {
    return;
  }
  // Rename refuses a name that is taken, a store file's name, "." and "..".
  file.Rename(diskName);
}
