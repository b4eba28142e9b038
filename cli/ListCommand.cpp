// pellarc list ARCHIVE [ENTRY...] [-x PATTERN]... [-v] [--json]
#include <cstdio>
#include <ostream>

#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/EntrySelection.h"
#include "cli/EntryText.h"
#include "cli/TextEscape.h"

namespace cli {
namespace {

const char kUsage[] = "pellarc list ARCHIVE [ENTRY...] [-x PATTERN]... [-v] [--json]";

std::string padLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string padRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// How much smaller the entry got, as unzip shows it: "-" for an empty
// one, negative when it grew.
std::string ratioText(uint64_t size, uint64_t compressed) {
  if (size == 0) return "-";
  const double saved = 100.0 * (1.0 - static_cast<double>(compressed) / static_cast<double>(size));
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", saved);
  return text;
}

// The length of the resource fork that an entry in MacBinary form holds,
// from its header; "-" for an entry with none, "?" when it can't be read.
std::string resourceForkText(ZipEntry& entry) {
  if (entry.IsDirectory() || !entry.CanExtract()) return entry.IsDirectory() ? "-" : "?";
  MemoryBlockPtr header;
  if (!entry.GetMacBinaryHeader(header)) return entry.ErrorMessage().empty() ? "-" : "?";
  constexpr int64_t kResourceForkLength = 87;
  uint32_t length = 0;
  for (int k = 0; k < 4; ++k) length = length << 8 | header->Byte(kResourceForkLength + k);
  return std::to_string(length);
}

// Archive comments often run over several lines; each is escaped on its own.
void printComment(std::ostream& out, const std::string& comment, const std::string& indent) {
  size_t start = 0;
  while (start < comment.size()) {
    size_t end = comment.find('\n', start);
    if (end == std::string::npos) end = comment.size();
    std::string_view line = std::string_view(comment).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out << indent << EscapeForTerminal(line) << "\n";
    start = end + 1;
  }
}

void listTable(const ZipArchive& archive, const std::vector<int32_t>& indices, bool verbose,
               std::ostream& out) {
  out << padLeft("Size", 10) << "  " << padLeft("Compressed", 10) << "  ";
  if (verbose) out << padLeft("Ratio", 5) << "  ";
  out << padRight("Method", 9) << "  " << padRight("Date", 10) << "  " << padRight("Time", 8)
      << "  ";
  if (verbose) out << padRight("CRC-32", 8) << "  ";
  out << padRight("Type/Crea", 9) << "  ";
  if (verbose) out << padLeft("Rsrc fork", 10) << "  ";
  out << "Path\n";
  uint64_t totalSize = 0;
  uint64_t totalCompressed = 0;
  for (int32_t i : indices) {
    const ZipEntryPtr e = archive.Entry(i);
    const uint64_t size = e->Size64();
    const uint64_t compressed = e->CompressedSize64();
    totalSize += size;
    totalCompressed += compressed;
    const std::optional<std::string> time = TimeText(*e, "  ");
    std::optional<MacBlockInfo> mac = MacBlockOf(*e->ExtraFieldInCentralDir());
    std::string typeCreator =
        mac ? EscapeForTerminal(mac->type) + "/" + EscapeForTerminal(mac->creator) : "";
    out << padLeft(std::to_string(size), 10) << "  " << padLeft(std::to_string(compressed), 10)
        << "  ";
    if (verbose) out << padLeft(ratioText(size, compressed), 5) << "  ";
    out << padRight(MethodName(e->CompressionMethod()), 9) << "  "
        << (time ? *time : padRight("-", 10) + "  " + padRight("", 8)) << "  ";
    if (verbose) out << Hex32(e->CRC32()) << "  ";
    out << padRight(typeCreator, 9) << "  ";
    if (verbose) out << padLeft(resourceForkText(*e), 10) << "  ";
    out << EscapeForTerminal(e->RawPath()) << "\n";
    if (verbose && !e->Comment().empty()) printComment(out, e->Comment(), "    # ");
  }
  const size_t count = indices.size();
  out << std::string(10, '-') << "  " << std::string(10, '-') << std::string(46, ' ')
      << std::string(10, '-') << "\n";
  out << padLeft(std::to_string(totalSize), 10) << "  "
      << padLeft(std::to_string(totalCompressed), 10) << std::string(46, ' ') << count
      << (count == 1 ? " entry" : " entries") << "\n";
  if (verbose && !archive.Comment().empty()) {
    out << "\n";
    printComment(out, archive.Comment(), "");
  }
}

void listJson(const ZipArchive& archive, const std::vector<int32_t>& indices, std::ostream& out) {
  out << "[";
  bool first = true;
  for (int32_t i : indices) {
    const ZipEntryPtr e = archive.Entry(i);
    // Asked once: CanExtract is a folder check on top of it.
    const std::string problem = e->ExtractProblem();
    JsonObject o;
    o.AddNumber("index", i)
        .AddString("path", e->RawPath())
        .AddUnsigned("size", e->Size64())
        .AddUnsigned("compressed_size", e->CompressedSize64())
        .AddNumber("method", e->CompressionMethod())
        .AddString("crc32", Hex32(e->CRC32()));
    if (std::optional<std::string> time = TimeText(*e, "T")) {
      o.AddString("time", *time);
    } else {
      o.AddNull("time");
    }
    o.AddBool("is_directory", e->IsDirectory())
        .AddBool("encrypted", e->IsEncrypted())
        .AddBool("can_extract", !e->IsDirectory() && problem.empty());
    if (!problem.empty()) {
      o.AddString("extract_problem", problem);
    } else {
      o.AddNull("extract_problem");
    }
    if (std::optional<MacBlockInfo> mac = MacBlockOf(*e->ExtraFieldInCentralDir())) {
      o.AddString("type", mac->type).AddString("creator", mac->creator);
    } else {
      o.AddNull("type").AddNull("creator");
    }
    o.AddString("comment", e->Comment());
    out << (first ? "\n  " : ",\n  ") << o.Text();
    first = false;
  }
  out << (indices.empty() ? "]\n" : "\n]\n");
}

}  // namespace

int ListCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args,
                      {{"--json"}, kVerboseOption, kVerboseLongOption, kExcludeOption,
                       kExcludeLongOption},
                      parsed, error)) {
    return UsageError(ctx, error, kUsage);
  }
  if (parsed.positional.empty()) return UsageError(ctx, "list needs an archive", kUsage);
  const bool json = parsed.Has("--json");
  const bool verbose = parsed.Has(kVerboseOption.name) || parsed.Has(kVerboseLongOption.name);
  if (json && verbose) return UsageError(ctx, "--json lists everything -v would add", kUsage);
  // The resource fork's size is in the MacBinary header, inside the data.
  if (verbose && !PluginReady(ctx)) return 2;
  ZipArchive archive;
  if (!OpenForReading(archive, parsed.positional[0], ctx)) return 2;
  int status = 0;
  const EntrySelection selection = SelectAndReport(
      archive, {parsed.positional.begin() + 1, parsed.positional.end()}, Excludes(parsed), ctx,
      status);
  if (json) {
    listJson(archive, selection.indices, ctx.out);
  } else {
    listTable(archive, selection.indices, verbose, ctx.out);
  }
  archive.Close();
  return status;
}

}  // namespace cli
