// pellarc list ARCHIVE [ENTRY...] [-x PATTERN]... [-v] [--json] [--keep-macosx]
//
// A file that macOS stored with an AppleDouble companion (`__MACOSX/PATH/._NAME`
// or `PATH/._NAME`) is listed once, with the type, creator and resource fork
// its companion gives it; the companion itself is not listed. With
// `--keep-macosx`, as with extract, companions are the entries they are.
#include <cstdio>
#include <ostream>

#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/EntrySelection.h"
#include "cli/EntryText.h"
#include "cli/TextEscape.h"
#include "engine/ZipMacCompanion.h"

namespace cli {
namespace {

const char kUsage[] = "pellarc list ARCHIVE [ENTRY...] [-x PATTERN]... [-v] [--json] [--keep-macosx]";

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

// One listed file: an entry, with what its companion adds.
struct Listed {
  ZipEntryPtr entry;
  std::string path;
  // A lone companion stands for an empty file.
  uint64_t size;
  uint64_t compressed;
  zipmac::MacView mac;
  std::optional<MacBlockInfo> block;
};

// Hands the entries as files to `visit`, one at a time and in archive order:
// companions merged into their files, lone ones standing for theirs. A row
// is printed and dropped before the next entry is read, so that listing a
// large archive holds no more than one row.
template <typename Visit>
void forEachListed(ZipArchive& archive, const std::vector<int32_t>& indices, bool merge,
                   Visit&& visit) {
  const ZipMacPairs pairs = merge ? ZipMacPairs(archive) : ZipMacPairs::None();
  for (int32_t i : indices) {
    const ZipEntryPtr e = archive.Entry(i);
    const bool lone = pairs.IsCompanion(i) && pairs.FileEntryOf(i) == 0;
    if (pairs.IsCompanion(i) && (!lone || pairs.FilePathOf(i).empty())) continue;
    Listed f{e,
             lone ? pairs.FilePathOf(i) : e->RawPath(),
             lone ? 0 : e->Size64(),
             e->CompressedSize64(),
             e->IsDirectory() && !pairs.CompanionOf(i) ? zipmac::MacView()
                                                        : zipmac::ViewOf(archive, pairs, i),
             lone ? std::nullopt : MacBlockOf(*e->ExtraFieldInCentralDir(), *e)};
    // A folder has no resource fork, whatever its companion says.
    if (e->IsDirectory()) f.mac.rsrcSize.reset();
    // The companion's bytes are part of what the file takes in the archive.
    if (const int32_t c = pairs.CompanionOf(i)) {
      f.compressed += archive.Entry(c)->CompressedSize64();
    }
    visit(i, f);
  }
}

// Type and creator for display: the type/creator block's, else what the
// MacBinary header or the companion says.
std::optional<std::pair<std::string, std::string>> typeCreatorOf(const Listed& f) {
  if (f.block) return std::make_pair(f.block->type, f.block->creator);
  const std::string none(4, '\0');
  if (f.mac.type.empty() || f.entry->IsDirectory() ||
      (f.mac.type == none && f.mac.creator == none)) {
    return std::nullopt;
  }
  return std::make_pair(MacRomanText(f.mac.type), MacRomanText(f.mac.creator));
}

void listTable(ZipArchive& archive, const std::vector<int32_t>& indices, bool merge,
               bool verbose, std::ostream& out) {
  out << padLeft("Size", 10) << "  " << padLeft("Compressed", 10) << "  ";
  if (verbose) out << padLeft("Ratio", 5) << "  ";
  out << padRight("Method", 9) << "  " << padRight("Date", 10) << "  " << padRight("Time", 8)
      << "  ";
  if (verbose) out << padRight("CRC-32", 8) << "  ";
  out << padRight("Type/Crea", 9) << "  " << padLeft("Rsrc", 8) << "  Path\n";
  uint64_t totalSize = 0;
  uint64_t totalCompressed = 0;
  size_t count = 0;
  forEachListed(archive, indices, merge, [&](int32_t, const Listed& f) {
    const ZipEntryPtr& e = f.entry;
    ++count;
    totalSize += f.size;
    totalCompressed += f.compressed;
    const std::optional<std::string> time = TimeText(*e, "  ");
    const auto codes = typeCreatorOf(f);
    std::string typeCreator =
        codes ? EscapeForTerminal(codes->first) + "/" + EscapeForTerminal(codes->second) : "";
    // "?" where a companion or header that should tell could not be read.
    const std::string rsrc = f.mac.rsrcSize          ? std::to_string(*f.mac.rsrcSize)
                             : !f.mac.problem.empty() ? "?"
                                                      : "";
    out << padLeft(std::to_string(f.size), 10) << "  " << padLeft(std::to_string(f.compressed), 10)
        << "  ";
    if (verbose) out << padLeft(ratioText(f.size, f.compressed), 5) << "  ";
    out << padRight(MethodName(e->CompressionMethod()), 9) << "  "
        << (time ? *time : padRight("-", 10) + "  " + padRight("", 8)) << "  ";
    if (verbose) out << Hex32(e->CRC32()) << "  ";
    out << padRight(typeCreator, 9) << "  " << padLeft(rsrc, 8) << "  "
        << EscapeForTerminal(f.path) << "\n";
    if (verbose && !e->Comment().empty()) printComment(out, e->Comment(), "    # ");
  });
  out << std::string(10, '-') << "  " << std::string(10, '-') << std::string(56, ' ')
      << std::string(10, '-') << "\n";
  out << padLeft(std::to_string(totalSize), 10) << "  "
      << padLeft(std::to_string(totalCompressed), 10) << std::string(56, ' ') << count
      << (count == 1 ? " entry" : " entries") << "\n";
  if (verbose && !archive.Comment().empty()) {
    out << "\n";
    printComment(out, archive.Comment(), "");
  }
}

void listJson(ZipArchive& archive, const std::vector<int32_t>& indices, bool merge,
              std::ostream& out) {
  out << "[";
  bool first = true;
  forEachListed(archive, indices, merge, [&](int32_t i, const Listed& f) {
    const ZipEntryPtr& e = f.entry;
    // Asked once: CanExtract is a folder check on top of it.
    const std::string problem = e->ExtractProblem();
    JsonObject o;
    o.AddNumber("index", i)
        .AddString("path", f.path)
        .AddUnsigned("size", f.size)
        .AddUnsigned("compressed_size", f.compressed)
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
    if (const auto codes = typeCreatorOf(f)) {
      o.AddString("type", codes->first).AddString("creator", codes->second);
    } else {
      o.AddNull("type").AddNull("creator");
    }
    o.AddString("comment", e->Comment());
    if (f.mac.format != zipmac::MacFormat::None) {
      o.AddString("mac_format", zipmac::MacFormatName(f.mac.format));
    } else {
      o.AddNull("mac_format");
    }
    if (f.mac.rsrcSize) {
      o.AddUnsigned("rsrc_size", *f.mac.rsrcSize);
    } else {
      o.AddNull("rsrc_size");
    }
    if (f.mac.finderFlags) {
      o.AddNumber("finder_flags", *f.mac.finderFlags);
    } else {
      o.AddNull("finder_flags");
    }
    if (!f.mac.problem.empty()) o.AddString("mac_problem", f.mac.problem);
    out << (first ? "\n  " : ",\n  ") << o.Text();
    first = false;
  });
  out << (first ? "]\n" : "\n]\n");
}

}  // namespace

int ListCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args,
                      {{"--json"}, kVerboseOption, kVerboseLongOption, kExcludeOption,
                       kExcludeLongOption, {"--keep-macosx"}},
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
  const bool merge = !parsed.Has("--keep-macosx");
  if (json) {
    listJson(archive, selection.indices, merge, ctx.out);
  } else {
    listTable(archive, selection.indices, merge, verbose, ctx.out);
  }
  archive.Close();
  return status;
}

}  // namespace cli
