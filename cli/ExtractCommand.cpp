// pellarc extract ARCHIVE [ENTRY...] [-x PATTERN]... [-d DIR] [-j] [-p] [-o|-n]
//                 [--no-macbinary] [--keep-macosx] [-v]
//
// macOS's AppleDouble companions (`__MACOSX/PATH/._NAME`, or `PATH/._NAME`
// beside `PATH/NAME`) are not extracted as files of their own: they become
// their file's resource fork and Finder information. A companion whose file
// the archive lacks makes an empty file with those forks, as Archive Utility
// does. A damaged companion is reported by name; its file is extracted all
// the same. `--keep-macosx` extracts them as the plain files they are.
//
// Entries go below DIR (the current folder by default), in archive order.
// Nothing lands outside DIR: entries whose path has a ".." component, or that
// would pass through a symbolic link already in DIR, are not extracted and are
// reported like any other failure; a leading "/" is ignored. A failed entry
// leaves no file behind, and a file it would have replaced stays as it was;
// the command goes on with the next one.
//
// No file is replaced unasked, also not one that an earlier entry of the same
// run wrote (two entries of one name, or a MacBinary entry that got its
// Macintosh name back): see OverwriteQuestion for -o, -n and the question.
// With -j every file goes straight into DIR, so that two entries of one name
// meet that rule too. With -p the data goes to standard output instead, and
// nothing else does.
#include <ostream>
#include <set>

#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/EntrySelection.h"
#include "cli/OverwriteQuestion.h"
#include "cli/Progress.h"
#include "cli/StreamWriter.h"
#include "cli/TextEscape.h"
#include "engine/ZipMacCompanion.h"

namespace cli {
namespace {

const char kUsage[] =
    "pellarc extract ARCHIVE [ENTRY...] [-x PATTERN]... [-d DIR] [-j] [-p] [-o|-n] "
    "[--no-macbinary] [--keep-macosx] [-v]";

// Makes `folder` and any missing folders above it.
bool makeFolders(const FolderItem& folder) {
  if (folder.Exists()) return folder.Directory();
  std::optional<FolderItem> parent = folder.Parent();
  if (parent && !makeFolders(*parent)) return false;
  return folder.CreateAsFolder() || folder.Directory();
}

OverwriteQuestion::Policy policyFor(const Arguments& parsed, const CommandContext& ctx) {
  if (parsed.Has("-o") || parsed.Has("--overwrite")) return OverwriteQuestion::Policy::Replace;
  if (parsed.Has("-n") || parsed.Has("--no-overwrite")) return OverwriteQuestion::Policy::Keep;
  return ctx.answers ? OverwriteQuestion::Policy::Ask : OverwriteQuestion::Policy::Report;
}

// What unzip prints for each item it makes, so that the lines read alike.
std::string verboseLine(const ZipEntry& entry, const FolderItem& made) {
  std::string path = made.NativePath();
  if (path.rfind("./", 0) == 0) path.erase(0, 2);
  const char* label = entry.IsDirectory()                ? "   creating: "
                      : entry.CompressionMethod() == 8 ? "  inflating: "
                                                        : " extracting: ";
  return label + EscapeForTerminal(path) + (entry.IsDirectory() ? "/" : "") + "\n";
}

// extract -p: the data of each selected file, one after the other.
// macOS's companions carry forks, not data: they are left out unless kept
// as files.
int pipeEntries(ZipArchive& archive, const EntrySelection& selection, bool macBinary,
                bool keepMacOSX, CommandContext& ctx, int status) {
  auto writer = std::make_shared<StreamWriter>(ctx.out);
  std::optional<ZipMacPairs> pairs;
  if (!keepMacOSX) pairs.emplace(archive);
  for (int32_t i : selection.indices) {
    const ZipEntryPtr entry = archive.Entry(i);
    if (entry->IsDirectory() || (pairs && pairs->IsCompanion(i))) continue;
    MemoryBlockPtr header;
    if (!entry->Extract(macBinary, writer, nullptr, header)) {
      ctx.err << "Extraction of \"" << EscapeForTerminal(entry->RawPath())
              << "\" failed: " << entry->ErrorMessage() << "\n";
      status = 1;
    }
  }
  archive.Close();
  return status;
}

}  // namespace

int ExtractCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args,
                      {{"-d", true}, {"--no-macbinary"}, {"-q"}, {"--quiet"}, {"-o"},
                       {"--overwrite"}, {"-n"}, {"--no-overwrite"}, {"-j"}, {"--junk-paths"},
                       {"-p"}, {"--pipe"}, kVerboseOption, kVerboseLongOption, kExcludeOption,
                       kExcludeLongOption, {"--keep-macosx"}},
                      parsed, error)) {
    return UsageError(ctx, error, kUsage);
  }
  if (parsed.positional.empty()) return UsageError(ctx, "extract needs an archive", kUsage);
  if ((parsed.Has("-o") || parsed.Has("--overwrite")) &&
      (parsed.Has("-n") || parsed.Has("--no-overwrite"))) {
    return UsageError(ctx, "-o (replace existing files) and -n (keep them) exclude each other",
                      kUsage);
  }
  const bool quiet = ctx.quiet || parsed.Has("-q") || parsed.Has("--quiet");
  const bool verbose =
      !quiet && (parsed.Has(kVerboseOption.name) || parsed.Has(kVerboseLongOption.name));
  const bool junkPaths = parsed.Has("-j") || parsed.Has("--junk-paths");
  const bool pipe = parsed.Has("-p") || parsed.Has("--pipe");
  if (pipe && (parsed.Has("-d") || junkPaths)) {
    return UsageError(ctx, "-p writes to standard output, not into a folder", kUsage);
  }
  const bool macBinary = !parsed.Has("--no-macbinary");
  const std::string dir = parsed.Has("-d") ? parsed.Value("-d") : ".";
  if (dir.empty()) return UsageError(ctx, "-d needs a folder", kUsage);

  if (!PluginReady(ctx)) return 2;
  ZipArchive archive;
  if (!OpenForReading(archive, parsed.positional[0], ctx)) return 2;
  int status = 0;
  const EntrySelection selection = SelectAndReport(
      archive, {parsed.positional.begin() + 1, parsed.positional.end()}, Excludes(parsed), ctx,
      status);
  if (pipe) {
    return pipeEntries(archive, selection, macBinary, parsed.Has("--keep-macosx"), ctx, status);
  }

  const FolderItem base(dir);
  if (!makeFolders(base)) {
    ctx.err << "pellarc: " << EscapeForTerminal(dir) << ": can't make this folder\n";
    return 2;
  }

  Progress progress(ctx.err, quiet || verbose, SelectedBytes(archive, selection), "extracting");
  auto entryProgress = std::make_shared<EntryProgress>(progress);
  if (progress.Enabled()) archive.SetProgressMonitor(entryProgress);
  OverwriteQuestion question(policyFor(parsed, ctx), ctx.answers, ctx.err);
  // Files this run wrote, where they finally are.
  OverwriteQuestion::PathSet written;
  std::optional<ZipMacPairs> pairs;
  if (!parsed.Has("--keep-macosx")) pairs.emplace(archive);
  std::vector<int32_t> lone;
  for (int32_t i : selection.indices) {
    const ZipEntryPtr entry = archive.Entry(i);
    if (pairs && pairs->IsCompanion(i)) {
      if (pairs->FileEntryOf(i) == 0 && !pairs->FilePathOf(i).empty()) lone.push_back(i);
      entryProgress->EntryDone(entry->Size64());
      continue;
    }
    if (junkPaths && entry->IsDirectory()) continue;
    const std::string shownEntry = "\"" + EscapeForTerminal(entry->RawPath()) + "\"";
    std::string problem;
    std::optional<FolderItem> destination;
    if (!junkPaths) {
      destination = entry->MakeDestination(base, false, problem);
    } else if (const std::string name = entry->Name(); name.empty()) {
      problem = "the entry has no name of its own";
    } else {
      destination = entry->MakeDestinationChild(base, name, false);
      if (!destination) problem = "\"" + EscapeForTerminal(name) + "\" can't be a file name here";
    }
    bool renamed = false;
    // A folder merges with one that is there; a file entry meeting a folder
    // is the engine's to refuse.
    if (destination && !entry->IsDirectory() && destination->Exists() &&
        !destination->Directory()) {
      progress.Clear();
      const std::string shownPath = "\"" + EscapeForTerminal(destination->NativePath()) + "\"";
      const bool ours = written.count(destination->Path()) != 0;
      switch (question.Decide(shownPath)) {
        case OverwriteQuestion::Decision::Replace: break;
        case OverwriteQuestion::Decision::Rename:
          if (auto free = OverwriteQuestion::FreeName(destination->Path(), written)) {
            destination = FolderItem(*free);
            renamed = true;
          } else {
            destination.reset();
            problem = "no free name beside " + shownPath;
          }
          break;
        case OverwriteQuestion::Decision::Report:
          ctx.err << "Extraction of " << shownEntry << " skipped: " << shownPath
                  << (ours ? " was written by an earlier entry of this archive"
                           : " exists already")
                  << " (-o replaces, -n keeps existing files quietly)\n";
          status = 1;
          [[fallthrough]];
        case OverwriteQuestion::Decision::Skip:
          entryProgress->EntryDone(entry->Size64());
          continue;
      }
    }
    FolderItem extracted;
    if (!destination || !entry->Extract(destination, macBinary, extracted)) {
      progress.Clear();
      ctx.err << "Extraction of " << shownEntry
              << " failed: " << (destination ? entry->ErrorMessage() : problem) << "\n";
      status = 1;
    } else {
      if (verbose) ctx.out << verboseLine(*entry, extracted);
      if (!entry->IsDirectory()) {
        written.insert(extracted.Path());
        if (renamed) {
          progress.Clear();
          ctx.err << shownEntry << " extracted as \""
                  << EscapeForTerminal(extracted.NativePath()) << "\"\n";
        }
      }
      // A companion goes onto the file it belongs to; a failure leaves the
      // file as it was extracted.
      std::string why;
      const int32_t companion = pairs ? pairs->CompanionOf(i) : 0;
      if (companion && !zipmac::ApplyCompanion(*archive.Entry(companion), extracted, why)) {
        progress.Clear();
        ctx.err << "Extraction of \"" << EscapeForTerminal(archive.Entry(companion)->RawPath())
                << "\" failed: " << why << "\n";
        status = 1;
      }
    }
    entryProgress->EntryDone(entry->Size64());
  }
  // Lone companions last, so that one standing for a folder finds it made.
  for (int32_t i : lone) {
    const std::string shownEntry = "\"" + EscapeForTerminal(archive.Entry(i)->RawPath()) + "\"";
    std::string problem;
    std::optional<FolderItem> destination =
        zipmac::DestinationFor(pairs->FilePathOf(i), base, problem);
    if (destination && destination->Exists() && !destination->Directory()) {
      const std::string shownPath = "\"" + EscapeForTerminal(destination->NativePath()) + "\"";
      const OverwriteQuestion::Decision decision = question.Decide(shownPath);
      if (decision == OverwriteQuestion::Decision::Report) {
        progress.Clear();
        const bool ours = written.count(destination->Path()) != 0;
        ctx.err << "Extraction of " << shownEntry << " skipped: " << shownPath
                << (ours ? " was written by an earlier entry of this archive" : " exists already")
                << " (-o replaces, -n keeps existing files quietly)\n";
        status = 1;
      }
      // Renaming has no file of its own to rename here: the forks stay out.
      if (decision != OverwriteQuestion::Decision::Replace) continue;
    }
    if (destination && zipmac::ExtractLoneCompanion(*archive.Entry(i), *destination, problem)) {
      written.insert(destination->Path());
      continue;
    }
    progress.Clear();
    ctx.err << "Extraction of " << shownEntry << " failed: " << problem << "\n";
    status = 1;
  }
  archive.SetProgressMonitor(nullptr);
  progress.Clear();
  archive.Close();
  return status;
}

}  // namespace cli
