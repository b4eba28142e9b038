// pellarc info ARCHIVE ENTRY [-x PATTERN]...
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/EntryPattern.h"
#include "cli/EntrySelection.h"
#include "cli/EntryText.h"
#include "cli/TextEscape.h"
#include "engine/ZipFormat.h"

namespace cli {
namespace {

const char kUsage[] = "pellarc info ARCHIVE ENTRY [-x PATTERN]...";

std::string yesNo(bool b) { return b ? "yes" : "no"; }

// Writes `value` as "0x" and at least `digits` zero-padded hex digits, so hex(0x1b, 4) gives
// "0x001b"; sixteen bytes hold "0x", eight digits and the terminator.
std::string hex(uint32_t value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*x", digits, static_cast<unsigned>(value));
  return buf;
}

// Gives the bare number when there is no name, else the number with its name in parentheses, such
// as "3 (NAME)".
std::string withName(int64_t code, const std::string& name) {
  return name.empty() ? std::to_string(code) : std::to_string(code) + " (" + name + ")";
}

// Pads "Label:" to 22 columns, always leaving at least one space, so values line up: "CRC-32:"
// becomes 7 characters plus 15 spaces. An empty value leaves the label with no trailing spaces.
void line(std::ostream& out, const std::string& label, const std::string& value) {
  std::string padded = label + ":";
  if (!value.empty()) padded.resize(std::max<size_t>(padded.size() + 1, 22), ' ');
  out << padded << value << "\n";
}

// Prints 16 bytes to a row, each as " %02x" after a five-space indent; empty data prints no rows.
void hexDump(std::ostream& out, const std::string& data) {
  for (size_t row = 0; row < data.size(); row += 16) {
    out << "     ";
    for (size_t i = row; i < std::min(data.size(), row + 16); ++i) {
      char buf[4];
      std::snprintf(buf, sizeof buf, " %02x", static_cast<unsigned char>(data[i]));
      out << buf;
    }
    out << "\n";
  }
}

// Prints the field's total size, then each whole block with its id, known name, size and bytes.
// SplitExtraField puts any trailing bytes that do not make a whole block into `rest`, which is
// dumped last.
void describeExtraField(std::ostream& out, const ZipArchive& archive, const ZipEntry& entry,
                        const std::string& label, const std::string& bytes) {
  line(out, label, std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes"));
  std::string rest;
  for (const ExtraBlock& block : SplitExtraField(bytes, rest)) {
    out << "  " << hex(block.id, 4);
    const std::string name = ExtraBlockName(block.id);
    if (!name.empty()) out << " " << name;
    out << ", " << block.data.size() << (block.data.size() == 1 ? " byte" : " bytes") << "\n";
    if (block.id == zipformat::kMacBlockLongId || block.id == zipformat::kMacBlockShortId) {
      // Each Macintosh block as the engine would read it, were it the only one.
      const ZipExtraFieldPtr alone = archive.MakeZipExtraField(
          std::string_view(bytes).substr(block.offset, 4 + block.data.size()));
      // Nothing is printed for a Macintosh block that MacBlockOf cannot read.
      if (std::optional<MacBlockInfo> mac = MacBlockOf(*alone, entry)) {
        out << "      type " << EscapeForTerminal(mac->type) << ", creator "
            << EscapeForTerminal(mac->creator);
        if (mac->name) out << ", name " << EscapeForTerminal(*mac->name);
        out << "\n";
      }
    }
    hexDump(out, block.data);
  }
  if (!rest.empty()) {
    out << "  " << rest.size() << " bytes that are not a whole block\n";
    hexDump(out, rest);
  }
}

// Prints one entry. Values with accessors come from the entry; flags, versions and attributes are
// read from the raw central directory record.
void describe(std::ostream& out, const ZipArchive& archive, int32_t index) {
  const ZipEntryPtr e = archive.Entry(index);
  // The record's remaining fields have no accessor of their own.
  const MemoryBlock& record = *e->z_Header();
  namespace central = zipformat::central;

  line(out, "Path", EscapeForTerminal(e->RawPath()));
  line(out, "Name", EscapeForTerminal(e->Name()));
  line(out, "Index", std::to_string(index));
  line(out, "Folder", yesNo(e->IsDirectory()));
  line(out, "Size", std::to_string(e->Size64()));
  line(out, "Compressed size", std::to_string(e->CompressedSize64()));
  line(out, "Method", withName(e->CompressionMethod(), MethodName(e->CompressionMethod())));
  line(out, "CRC-32", Hex32(e->CRC32()));
  line(out, "Modified", TimeText(*e, " ").value_or("-"));
  line(out, "Encrypted", yesNo(e->IsEncrypted()));
  line(out, "Can extract", yesNo(e->CanExtract()));
  if (const std::string problem = e->ExtractProblem(); !problem.empty()) {
    line(out, "Extract problem", problem);
  }
  line(out, "Text file", yesNo(e->IsTextFile()));
  // Only the low byte is read: the version times ten, so 63 shows as "6.3".
  const int version = record.Byte(central::kVersionMadeBy);
  line(out, "Made by", withName(e->OSMadeBy(), HostSystemName(e->OSMadeBy())) + ", version " +
                           std::to_string(version / 10) + "." + std::to_string(version % 10));
  // The high byte names a host system, not a version.
  const int needed = record.Byte(central::kVersionNeeded);
  line(out, "Version needed", std::to_string(needed / 10) + "." + std::to_string(needed % 10));
  line(out, "Flags", hex(record.UInt16Value(central::kFlags), 4));
  line(out, "Internal attributes", hex(record.UInt16Value(central::kInternalAttributes), 4));
  line(out, "External attributes", hex(record.UInt32Value(central::kExternalAttributes), 8));
  line(out, "Local header offset", std::to_string(e->LocalHeaderOffset()));
  line(out, "Comment", EscapeForTerminal(e->Comment()));
  // The central field's type, creator and name get their own summary lines before both extra
  // fields are dumped.
  const ZipExtraFieldPtr centralExtra = e->ExtraFieldInCentralDir();
  if (std::optional<MacBlockInfo> mac = MacBlockOf(*centralExtra, *e)) {
    line(out, "Type/creator", EscapeForTerminal(mac->type) + "/" + EscapeForTerminal(mac->creator));
    if (mac->name) line(out, "Macintosh name", EscapeForTerminal(*mac->name));
  }
  describeExtraField(out, archive, *e, "Central extra field", centralExtra->AsData());
  // ExtraField() is null when the local extra field cannot be read, and the entry's error message
  // is shown in its place.
  if (ZipExtraFieldPtr local = e->ExtraField()) {
    describeExtraField(out, archive, *e, "Local extra field", local->AsData());
  } else {
    line(out, "Local extra field", "unreadable: " + e->ErrorMessage());
  }
}

}  // namespace

// Returns 0 after describing, 1 when nothing matches, 2 when the archive cannot be opened, and a
// usage error for bad arguments.
int InfoCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args, {kExcludeOption, kExcludeLongOption}, parsed, error)) {
    return UsageError(ctx, error, kUsage);
  }
  // Exactly two positionals are allowed: the archive and one entry path or pattern.
  if (parsed.positional.size() != 2) {
    return UsageError(ctx, parsed.positional.size() < 2 ? "info needs an archive and an entry"
                                                        : "too many arguments",
                      kUsage);
  }
  const std::string& archivePath = parsed.positional[0];
  const std::string& entryPath = parsed.positional[1];
  ZipArchive archive;
  if (!OpenForReading(archive, archivePath, ctx)) return 2;
  // A path names one entry (the first of its name); a pattern each it selects.
  std::vector<int32_t> indices;
  // A pattern describes every entry it selects that no -x pattern excludes.
  if (IsPattern(entryPath)) {
    indices = SelectEntries(archive, {entryPath}, Excludes(parsed)).indices;
  } else if (const int32_t index = FindEntry(archive, entryPath); index != 0) {
    const std::vector<int32_t> kept = SelectEntries(archive, {}, Excludes(parsed)).indices;
    if (std::binary_search(kept.begin(), kept.end(), index)) indices.push_back(index);
  }
  // Both a failed lookup and an exclusion lead here, with the same message.
  if (indices.empty()) {
    ctx.err << "pellarc: " << ShownArchive(archivePath) << ": no entry \""
            << EscapeForTerminal(entryPath) << "\"\n";
    return 1;
  }
  // Entries are separated by a blank line, with none before the first.
  for (size_t k = 0; k < indices.size(); ++k) {
    if (k > 0) ctx.out << "\n";
    describe(ctx.out, archive, indices[k]);
  }
  archive.Close();
  return 0;
}

}  // namespace cli
