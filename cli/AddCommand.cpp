// pellarc add ARCHIVE PATH... [--macbinary=never|smart|always] [--follow-aliases]
//             [--format=macbinary|macosx] [-j N] [-v]
//
// Each PATH goes in at the root of the archive as the desktop application
// adds a dropped item: the item under its own name, then, for a folder,
// everything below it. The archive is created when it does not exist. A file
// that can't be added is reported and the rest still goes in; the exit
// status then says that something failed.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>

#include "app/core/MacForm.h"
#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/Progress.h"
#include "cli/TextEscape.h"
#include "cli/ThreadsOption.h"

namespace cli {
namespace {

const char kUsage[] =
    "pellarc add ARCHIVE PATH... [--macbinary=never|smart|always] [--follow-aliases] [--wait] "
    "[--format=macbinary|macosx] [-j N] [-v]";

// Says so when a resource fork stays behind: --macbinary=never stores data
// forks only, and losing a fork should never go unnoticed.
void warnOfLostFork(const FolderItem& item, CommandContext& ctx) {
  if (item.Directory() || item.ResourceForkLength() <= 0) return;
  ctx.err << "pellarc: " << EscapeForTerminal(item.NativePath())
          << ": warning: its resource fork is not stored (--macbinary=never)\n";
}

// Prints what a folder walk could not add and lets it go on; feeds the
// progress bar.
class AddNotifier : public ZipProgressNotifier {
 public:
  AddNotifier(CommandContext& ctx, Progress& progress, bool forksStay)
      : ctx_(ctx), progress_(progress), forksStay_(forksStay) {}

  void WillAddItem(const FolderItem& item, bool& /*abort*/) override {
    if (!forksStay_) return;
    progress_.Clear();
    warnOfLostFork(item, ctx_);
  }

  void ReportProgress(ZipEntry& /*entry*/, int32_t /*total*/, int32_t done,
                      bool& /*abort*/) override {
    // Each entry starts again at 0.
    if (done < last_) last_ = 0;
    progress_.Advance(static_cast<uint64_t>(done - last_));
    last_ = done;
  }

  void ReportError(const FolderItem& item, int32_t code, const std::string& message,
                   bool& abort) override {
    progress_.Clear();
    ctx_.err << "pellarc: " << EscapeForTerminal(item.NativePath()) << ": " << message << "\n";
    // Code 0 tells of an item left out on purpose (the archive itself).
    if (code != 0) failed = true;
    abort = false;
  }

  bool failed = false;

 private:
  CommandContext& ctx_;
  Progress& progress_;
  bool forksStay_;
  int32_t last_ = 0;
};

// Names each entry that went in since the last call, as zip does:
// "  adding: PATH (deflated 40%)". Entries are told apart by identity, so a
// file that replaced an entry of its name counts as new.
class AddedEntries {
 public:
  explicit AddedEntries(const ZipArchive& archive) {
    for (int32_t i = 1; i <= archive.EntryCount(); ++i) seen_.insert(archive.Entry(i));
  }

  void PrintNew(const ZipArchive& archive, std::ostream& out) {
    for (int32_t i = 1; i <= archive.EntryCount(); ++i) {
      const ZipEntryPtr e = archive.Entry(i);
      if (!seen_.insert(e).second) continue;
      const uint64_t size = e->Size64();
      const uint64_t compressed = e->CompressedSize64();
      const int saved = size == 0 || compressed >= size
                            ? 0
                            : static_cast<int>(100 * (size - compressed) / size);
      out << "  adding: " << EscapeForTerminal(e->RawPath()) << " ("
          << (e->CompressionMethod() == 8 ? "deflated " : "stored ") << saved << "%)\n";
    }
  }

 private:
  // Held, so that no entry that went can leave its address to a new one.
  std::set<ZipEntryPtr> seen_;
};

// The item a PATH argument names. "." and ".." (and paths ending in them)
// have no name of their own to give an entry: they are taken by their real
// name.
FolderItem itemFor(const std::string& path) {
  FolderItem item(path);
  const std::string name = item.Name();
  if (name != "." && name != ".." && !name.empty()) return item;
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return item;
  if (!full.has_filename() && full.has_parent_path() && full != full.root_path()) {
    full = full.parent_path();
  }
  return FolderItem(full);
}

}  // namespace

int AddCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args,
                      {kMacBinaryOption, kFollowAliasesOption, kWaitOption, kFormatOption, {"-q"}, {"--quiet"},
                       kVerboseOption, kVerboseLongOption, kThreadsOption, kThreadsShortOption},
                      parsed, error)) {
    return UsageError(ctx, error, kUsage);
  }
  if (parsed.positional.size() < 2) {
    return UsageError(ctx, "add needs an archive and at least one path", kUsage);
  }
  int32_t mode = ZipArchive::MacBinarySmart();
  if (parsed.Has(kMacBinaryOption.name) &&
      !MacBinaryModeFromName(parsed.Value(kMacBinaryOption.name), mode)) {
    return UsageError(ctx, "--macbinary takes never, smart or always", kUsage);
  }
  ZipArchive::ForkForm form = AddForm();
  if (parsed.Has(kFormatOption.name)) {
    const std::optional<ZipArchive::ForkForm> named = MacFormFromName(parsed.Value(kFormatOption.name));
    if (!named) return UsageError(ctx, "--format takes macbinary or macosx", kUsage);
    form = *named;
  }
  int threads = 0;
  if (!ThreadsFromArguments(parsed, true, threads, error)) return UsageError(ctx, error, kUsage);
  const bool follow = parsed.Has(kFollowAliasesOption.name);
  const bool quiet = ctx.quiet || parsed.Has("-q") || parsed.Has("--quiet");
  const bool verbose =
      !quiet && (parsed.Has(kVerboseOption.name) || parsed.Has(kVerboseLongOption.name));

  if (!PluginReady(ctx)) return 2;

  const std::string& path = parsed.positional[0];
  const std::string shownPath = EscapeForTerminal(path);
  if (RefuseStandardInput(path, ctx)) return 2;
  const bool existed = FolderItem(path).Exists();
  ZipArchive archive;
  archive.SetWaitForLock(parsed.Has(kWaitOption.name));
  archive.SetForkForm(form);
  archive.SetWorkerThreads(threads);
  if (!archive.Open(FolderItem(path), true)) {
    ctx.err << "pellarc: " << shownPath << ": " << OpenFailure(archive, path, true) << "\n";
    return 2;
  }

  std::vector<FolderItem> items;
  int status = 0;
  for (size_t i = 1; i < parsed.positional.size(); ++i) {
    FolderItem item = itemFor(parsed.positional[i]);
    if (!item.Exists()) {
      ctx.err << "pellarc: " << EscapeForTerminal(parsed.positional[i])
              << ": no such file or folder\n";
      status = 1;
      continue;
    }
    items.push_back(std::move(item));
  }

  // The total is a walk of its own; it is paid only when a bar shows.
  uint64_t total = 0;
  if (Progress(ctx.err, quiet || verbose, 0, std::string()).Enabled()) {
    for (const FolderItem& item : items) {
      total += static_cast<uint64_t>(std::max<int64_t>(0, archive.CalcItemSize(item, mode)));
      if (item.Directory()) {
        total += static_cast<uint64_t>(std::max<int64_t>(0, archive.CalcFolderSize(item, follow, mode)));
      }
    }
  }
  Progress progress(ctx.err, quiet || verbose, total, "Adding");
  std::optional<AddedEntries> added;
  if (verbose) added.emplace(archive);
  const bool forksStay = mode == ZipArchive::MacBinaryNever();
  auto notifier = std::make_shared<AddNotifier>(ctx, progress, forksStay);
  archive.SetProgressMonitor(notifier);

  for (const FolderItem& item : items) {
    const std::string shownItem = EscapeForTerminal(item.NativePath());
    if (forksStay) warnOfLostFork(item, ctx);
    if (archive.AddItemToRoot(item, mode) <= 0) {
      progress.Clear();
      ctx.err << "pellarc: " << shownItem << ": " << archive.ErrorMessage() << "\n";
      status = 1;
      continue;
    }
    if (item.Directory() &&
        !archive.AddFolderContents(item, archive.CleanName(item.Name()), mode, follow)) {
      // The notifier lets every walk go on, so this is a walk that could not
      // start or was stopped for good.
      progress.Clear();
      ctx.err << "pellarc: " << shownItem << ": " << archive.ErrorMessage() << "\n";
      status = 1;
    }
    if (added) added->PrintNew(archive, ctx.out);
  }
  archive.SetProgressMonitor(nullptr);
  progress.Clear();
  if (notifier->failed) status = 1;
  // A mistyped path should not leave a new, empty archive behind.
  const bool leaveNothing = !existed && status != 0 && archive.EntryCount() == 0;

  if (!archive.Close()) {
    ctx.err << "pellarc: " << shownPath << ": " << archive.ErrorMessage() << "\n";
    // A new file without a valid directory is no archive; don't leave it
    // behind.
    if (!existed) FolderItem(path).Delete();
    return 1;
  }
  if (leaveNothing) FolderItem(path).Delete();
  return status;
}

}  // namespace cli
