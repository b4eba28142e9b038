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
//
// With --threads N new files are written on N threads, each with the archive
// opened for itself (ParallelExtract): everything above holds as on one
// thread, and what is printed is the same, in archive order.
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "app/core/EntryWorkers.h"
#include "app/core/ParallelExtract.h"
#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/EntrySelection.h"
#include "cli/OverwriteQuestion.h"
#include "cli/Progress.h"
#include "cli/StreamWriter.h"
#include "cli/TextEscape.h"
#include "cli/ThreadsOption.h"
#include "engine/ZipMacCompanion.h"
#include "platform/TemporaryFile.h"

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

// What extracting one entry costs the program besides its data, in bytes of
// inflating that take as long, for choosing the number of threads. Making
// the file costs the most, in the file system, where threads partly wait
// for each other; measured on two idle cores, 65,000 files of 10 to 100
// bytes took 0.94 to 1.09 s on two threads against 1.12 to 1.29 s on one, so
// many small files take the cores too. On a busy machine two threads can be
// slower; --threads N uses N whatever the work.
constexpr uint64_t kCostPerFile = 1024;

// What an extraction run shares between its entries.
struct ExtractRun {
  ZipArchive& archive;
  CommandContext& ctx;
  Progress& progress;
  EntryProgress& entryProgress;
  OverwriteQuestion& question;
  const FolderItem& base;
  const std::optional<ZipMacPairs>& pairs;
  bool junkPaths;
  bool macBinary;
  bool verbose;
  int status = 0;
  // Files this run wrote, where they finally are.
  OverwriteQuestion::PathSet written;

  // An entry as messages name it; made only for a message, since most
  // entries of a quiet run never need it.
  static std::string shownName(const ZipEntry& entry) {
    return "\"" + EscapeForTerminal(entry.RawPath()) + "\"";
  }

  // Where an entry goes (folders on the way made); none with `problem`.
  std::optional<FolderItem> Destination(const ZipEntry& entry, std::string& problem) const {
    if (!junkPaths) return entry.MakeDestination(base, false, problem);
    const std::string name = entry.Name();
    if (name.empty()) {
      problem = "the entry has no name of its own";
      return std::nullopt;
    }
    std::optional<FolderItem> destination = entry.MakeDestinationChild(base, name, false);
    if (!destination) problem = "\"" + EscapeForTerminal(name) + "\" can't be a file name here";
    return destination;
  }

  // Everything after finding the destination, as one thread does it: the
  // question for a file that is there, the extraction, its companion, and
  // what is printed about them, on `out` and `err`.
  void Finish(int32_t i, std::optional<FolderItem> destination, std::string problem,
              std::ostream& out, std::ostream& err) {
    const ZipEntryPtr entry = archive.Entry(i);
    bool renamed = false;
    // A folder merges with one that is there; a file entry meeting a folder
    // is the engine's to refuse.
    if (destination && !entry->IsDirectory() && destination->Exists() &&
        !destination->Directory()) {
      progress.Clear();
      const std::string shownPath = "\"" + EscapeForTerminal(destination->NativePath()) + "\"";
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
          err << "Extraction of " << shownName(*entry) << " skipped: " << shownPath
              << (written.count(destination->Path()) != 0
                      ? " was written by an earlier entry of this archive"
                      : " exists already")
              << " (-o replaces, -n keeps existing files quietly)\n";
          status = 1;
          [[fallthrough]];
        case OverwriteQuestion::Decision::Skip:
          entryProgress.EntryDone(entry->Size64());
          return;
      }
    }
    ParallelExtract::Outcome outcome;
    if (destination) {
      outcome.ok = entry->Extract(destination, macBinary, outcome.extracted);
      if (!outcome.ok) outcome.error = entry->ErrorMessage();
    } else {
      outcome.error = problem;
    }
    // A companion goes onto the file it belongs to; a failure leaves the
    // file as it was extracted.
    const int32_t companion = pairs ? pairs->CompanionOf(i) : 0;
    if (outcome.ok && companion) {
      std::string why;
      if (!zipmac::ApplyCompanion(*archive.Entry(companion), outcome.extracted, why)) {
        outcome.companionError = why;
      }
    }
    Report(i, outcome, renamed, out, err);
    entryProgress.EntryDone(entry->Size64());
  }

  // What is printed about an extracted entry, and what it wrote.
  void Report(int32_t i, const ParallelExtract::Outcome& outcome, bool renamed, std::ostream& out,
              std::ostream& err) {
    const ZipEntryPtr entry = archive.Entry(i);
    if (!outcome.ok) {
      Failed(shownName(*entry), outcome.error, err);
      return;
    }
    if (verbose) out << verboseLine(*entry, outcome.extracted);
    if (!entry->IsDirectory()) {
      written.insert(outcome.extracted.Path());
      if (renamed) {
        progress.Clear();
        err << shownName(*entry) << " extracted as \""
            << EscapeForTerminal(outcome.extracted.NativePath()) << "\"\n";
      }
    }
    if (outcome.companionError) {
      const int32_t companion = pairs ? pairs->CompanionOf(i) : 0;
      progress.Clear();
      err << "Extraction of \"" << EscapeForTerminal(archive.Entry(companion)->RawPath())
          << "\" failed: " << *outcome.companionError << "\n";
      status = 1;
    }
  }

  void Failed(const std::string& shownEntry, const std::string& why, std::ostream& err) {
    progress.Clear();
    err << "Extraction of " << shownEntry << " failed: " << why << "\n";
    status = 1;
  }
};

// Paths by their bytes, for looking up a path or any folder above it
// without making a path object of each.
struct BytesHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
using PathBytes = std::unordered_set<std::string, BytesHash, std::equal_to<>>;

// Whether `path` is one of `paths` or lies below one of them.
bool underAny(std::string_view path, const PathBytes& paths) {
  while (!path.empty()) {
    if (paths.find(path) != paths.end()) return true;
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) break;
    path = path.substr(0, slash);
  }
  return false;
}

// Where an entry's path would lead below `base`, as spelt, without looking
// at the disk: for telling whether it runs through a file of this run.
// `folderOnly` leaves the last component out.
std::string spelledPath(const FolderItem& base, const std::string& rawPath, bool folderOnly) {
  std::string path = base.Path().native();
  const size_t end = folderOnly ? rawPath.rfind('/') : rawPath.size();
  if (end == std::string::npos) return path;
  size_t at = 0;
  while (at < end) {
    size_t slash = rawPath.find('/', at);
    if (slash == std::string::npos || slash > end) slash = end;
    if (slash > at) {
      if (!path.empty() && path.back() != '/') path += '/';
      path.append(rawPath, at, slash - at);
    }
    at = slash + 1;
  }
  return path;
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
                       kExcludeLongOption, {"--keep-macosx"}, kThreadsOption},
                      parsed, error)) {
    return UsageError(ctx, error, kUsage);
  }
  int threads = 0;
  if (!ThreadsFromArguments(parsed, false, threads, error)) return UsageError(ctx, error, kUsage);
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
  int selectionStatus = 0;
  const EntrySelection selection = SelectAndReport(
      archive, {parsed.positional.begin() + 1, parsed.positional.end()}, Excludes(parsed), ctx,
      selectionStatus);
  if (pipe) {
    return pipeEntries(archive, selection, macBinary, parsed.Has("--keep-macosx"), ctx,
                       selectionStatus);
  }

  const FolderItem base(dir);
  if (!makeFolders(base)) {
    ctx.err << "pellarc: " << EscapeForTerminal(dir) << ": can't make this folder\n";
    return 2;
  }

  Progress progress(
      ctx.err, quiet || verbose, [&] { return SelectedBytes(archive, selection); }, "extracting");
  auto entryProgress = std::make_shared<EntryProgress>(progress);
  if (progress.Enabled()) archive.SetProgressMonitor(entryProgress);
  OverwriteQuestion question(policyFor(parsed, ctx), ctx.answers, ctx.err);
  std::optional<ZipMacPairs> pairs;
  if (!parsed.Has("--keep-macosx")) pairs.emplace(archive);
  ExtractRun run{archive, ctx,       progress, *entryProgress, question, base,
                 pairs,   junkPaths, macBinary, verbose};
  run.status = selectionStatus;

  std::vector<uint64_t> sizes;
  sizes.reserve(selection.indices.size());
  for (int32_t i : selection.indices) sizes.push_back(archive.EntrySize64(i));
  EntryWorkers::Plan plan;
  plan.threads = threads;
  plan.jobCost = kCostPerFile;
  threads = EntryWorkers::Threads(archive, plan, sizes);

  std::vector<int32_t> lone;
  // Entries that make no item of their own: companions, which go onto their
  // file (a lone one is kept for the end), and folders when paths are junked.
  auto passOver = [&](int32_t i, const ZipEntry& entry) {
    if (pairs && pairs->IsCompanion(i)) {
      if (pairs->FileEntryOf(i) == 0 && !pairs->FilePathOf(i).empty()) lone.push_back(i);
      entryProgress->EntryDone(entry.Size64());
      return true;
    }
    return junkPaths && entry.IsDirectory();
  };
  // Where the entries from `tail` on are done one by one, after the others.
  size_t tail = 0;
  if (threads > 1) {
    // Planned in archive order: folders and links made now, new files for
    // the workers, the rest for this thread when its turn comes.
    std::vector<ParallelExtract::Item> items;
    // What the planned items printed while they were planned (folders,
    // links, entries without destination), and what the others need.
    struct Planned {
      std::string out, err;
      std::optional<FolderItem> destination;
      std::string problem;
    };
    std::vector<Planned> planned;
    // The files planned so far, by their bytes.
    PathBytes files;
    files.reserve(selection.indices.size());
    // A folder known to run through none of them: entries of one folder
    // mostly follow each other, and a file planned in it is never it or
    // above it.
    std::string clearFolder;
    const auto planFile = [&](const std::string& path) {
      if (clearFolder.size() >= path.size() && clearFolder.compare(0, path.size(), path) == 0 &&
          (clearFolder.size() == path.size() || clearFolder[path.size()] == '/')) {
        clearFolder.clear();
      }
      return files.insert(path).second;
    };
    for (; tail < selection.indices.size(); ++tail) {
      const int32_t i = selection.indices[tail];
      const ZipEntryPtr entry = archive.Entry(i);
      if (passOver(i, *entry)) continue;
      // A path through a file that an earlier entry of this run writes waits
      // for that file: from here on, one by one.
      if (!junkPaths) {
        std::string spelled = spelledPath(base, entry->RawPath(), !entry->IsDirectory());
        if (spelled != clearFolder) {
          if (underAny(spelled, files)) break;
          clearFolder = std::move(spelled);
        }
      }
      Planned plan1;
      plan1.destination = run.Destination(*entry, plan1.problem);
      ParallelExtract::Item item;
      item.index = i;
      const bool file = plan1.destination && !entry->IsDirectory();
      if (file && entry->IsSymbolicLink()) {
        if (files.count(plan1.destination->Path().native()) != 0 ||
            plan1.destination->Exists()) {
          break;
        }
        planFile(plan1.destination->Path().native());
      }
      if (!file || entry->IsSymbolicLink()) {
        // Folders, links and entries without a destination are done now.
        std::ostringstream out, err;
        run.Finish(i, plan1.destination, plan1.problem, out, err);
        plan1.out = out.str();
        plan1.err = err.str();
        item.mode = ParallelExtract::Mode::kDone;
      } else {
        const std::filesystem::path& path = plan1.destination->Path();
        std::error_code ec;
        const bool taken = !planFile(path.native()) ||
                           std::filesystem::exists(std::filesystem::symlink_status(path, ec));
        item.mode = taken ? ParallelExtract::Mode::kCaller : ParallelExtract::Mode::kWorker;
        // A worker's item keeps the one copy of its destination.
        if (taken) {
          item.destination = plan1.destination;
        } else {
          item.destination = std::move(plan1.destination);
          plan1.destination.reset();
        }
        item.companion = pairs ? pairs->CompanionOf(i) : 0;
        std::string type, creator, name;
        item.mayRename = (macBinary && entry->Size64() >= 128) ||
                         (entry->GetTypeCreatorName(type, creator, name) && !name.empty());
      }
      items.push_back(std::move(item));
      planned.push_back(std::move(plan1));
    }
    ParallelExtract::Run(
        archive,
        FolderItem(parsed.positional[0] == "-" && ctx.inputCopy
                       ? ctx.inputCopy->Path()
                       : std::filesystem::path(parsed.positional[0])),
        threads, macBinary, items,
        [&](size_t k, const ParallelExtract::Outcome* outcome) {
          const int32_t i = items[k].index;
          Planned& p = planned[k];
          if (outcome) {
            run.Report(i, *outcome, false, ctx.out, ctx.err);
          } else if (items[k].mode == ParallelExtract::Mode::kDone) {
            ctx.out << p.out;
            if (!p.err.empty()) progress.Clear();
            ctx.err << p.err;
          } else {
            run.Finish(i, items[k].mode == ParallelExtract::Mode::kWorker ? items[k].destination
                                                                          : p.destination,
                       p.problem, ctx.out, ctx.err);
          }
          p = Planned();
        },
        [&](uint64_t bytes) {
          progress.Advance(bytes);
          return false;
        });
    if (progress.Enabled()) archive.SetProgressMonitor(entryProgress);
  }
  for (size_t k = tail; k < selection.indices.size(); ++k) {
    const int32_t i = selection.indices[k];
    const ZipEntryPtr entry = archive.Entry(i);
    if (passOver(i, *entry)) continue;
    std::string problem;
    std::optional<FolderItem> destination = run.Destination(*entry, problem);
    run.Finish(i, destination, problem, ctx.out, ctx.err);
  }
  int& status = run.status;
  OverwriteQuestion::PathSet& written = run.written;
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
