/*
 * Turns an entry's Macintosh type, creator and fork form into the words of the list's Mac columns.
 * MacDetailsOf reads the central directory's Macintosh block and, only when asked, the MacBinary
 * header at the start of the entry's data.
 */
#include "app/core/MacDetails.h"

#include "engine/MacBinary.h"
#include "engine/ZipEntry.h"

namespace {
// Each byte outside printable ASCII (0x20 to 0x7E) becomes one '?', so a four-byte code always
// stays four characters.
std::string printable(const std::string& code) {
  std::string out;
  for (char c : code) {
    const auto u = static_cast<unsigned char>(c);
    out += u >= 0x20 && u < 0x7F ? c : '?';
  }
  return out;
}
}  // namespace

std::string MacFormName(MacForm form) {
  switch (form) {
    case MacForm::MacBinary: return "MacBinary";
    case MacForm::MacOS: return "macOS";
    case MacForm::Plain: break;
  }
  return "";
}

std::string MacKindText(const std::string& type, const std::string& creator, MacForm form) {
  std::string text;
  if (!type.empty() || !creator.empty()) text = printable(type) + "/" + printable(creator);
  const std::string formName = MacFormName(form);
  if (!formName.empty()) text += (text.empty() ? "" : ", ") + formName;
  return text;
}

MacDetails MacDetailsOf(ZipEntry& entry, bool readData) {
  MacDetails details;
  std::string name;
  if (ZipExtraFieldPtr extra = entry.ExtraFieldInCentralDir()) {
    extra->GetTypeCreatorName(details.type, details.creator, name);
  }
  // Without readData, for a folder, or for an entry that cannot be extracted, the form stays Plain
  // and no fork length is set. Only the block's type and creator come back.
  if (!readData || entry.IsDirectory() || !entry.CanExtract()) return details;
  MemoryBlockPtr header;
  if (entry.GetMacBinaryHeader(header) && header && header->Size() >= macbinary::kHeaderSize) {
    details.form = MacForm::MacBinary;
    details.resourceForkLength = macbinary::Field32(*header, macbinary::kRsrcForkLength);
    // The block's type and creator win. The header's fill in only when both of the block's are
    // empty.
    if (details.type.empty() && details.creator.empty()) {
      details.type = header->StringValue(macbinary::kFileType, 4);
      details.creator = header->StringValue(macbinary::kFileCreator, 4);
    }
  }
  return details;
}
