// pellarc extract ARCHIVE [ENTRY...] [-d DIR] [--no-macbinary] [-o|-n]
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
#include <ostream>
#include <set>

#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/EntrySelection.h"
#include "cli/OverwriteQuestion.h"
#include "cli/Progress.h"
#include "cli/TextEscape.h"

namespace cli {
namespace {

const char kUsage[] = "pellarc extract ARCHIVE [ENTRY...] [-d DIR] [--no-macbinary] [-o|-n]";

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

}  // namespace

int ExtractCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args,
                      {{"-d", true}, {"--no-macbinary"}, {"-q"}, {"--quiet"}, {"-o"},
                       {"--overwrite"}, {"-n"}, {"--no-overwrite"}},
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
  const bool macBinary = !parsed.Has("--no-macbinary");
  const std::string dir = parsed.Has("-d") ? parsed.Value("-d") : ".";
  if (dir.empty()) return UsageError(ctx, "-d needs a folder", kUsage);

  if (!PluginReady(ctx)) return 2;
  ZipArchive archive;
  if (!OpenForReading(archive, parsed.positional[0], ctx)) return 2;

  const FolderItem base(dir);
  if (!makeFolders(base)) {
    ctx.err << "pellarc: " << EscapeForTerminal(dir) << ": can't make this folder\n";
    return 2;
  }

  int status = 0;
  const EntrySelection selection = SelectAndReport(
      archive, {parsed.positional.begin() + 1, parsed.positional.end()}, ctx, status);
  Progress progress(ctx.err, quiet, SelectedBytes(archive, selection), "extracting");
  auto entryProgress = std::make_shared<EntryProgress>(progress);
  if (progress.Enabled()) archive.SetProgressMonitor(entryProgress);
  OverwriteQuestion question(policyFor(parsed, ctx), ctx.answers, ctx.err);
  // Files this run wrote, where they finally are.
  OverwriteQuestion::PathSet written;
  for (int32_t i : selection.indices) {
    const ZipEntryPtr entry = archive.Entry(i);
    const std::string shownEntry = "\"" + EscapeForTerminal(entry->RawPath()) + "\"";
    std::string problem;
    std::optional<FolderItem> destination = entry->MakeDestination(base, false, problem);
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
          entryProgress->EntryDone(static_cast<uint32_t>(entry->Size()));
          continue;
      }
    }
    FolderItem extracted;
    if (!destination || !entry->Extract(destination, macBinary, extracted)) {
      progress.Clear();
      ctx.err << "Extraction of " << shownEntry
              << " failed: " << (destination ? entry->ErrorMessage() : problem) << "\n";
      status = 1;
    } else if (!entry->IsDirectory()) {
      written.insert(extracted.Path());
      if (renamed) {
        progress.Clear();
        ctx.err << shownEntry << " extracted as \"" << EscapeForTerminal(extracted.NativePath())
                << "\"\n";
      }
    }
    entryProgress->EntryDone(entry->Size64());
  }
  archive.SetProgressMonitor(nullptr);
  progress.Clear();
  archive.Close();
  return status;
}

}  // namespace cli
