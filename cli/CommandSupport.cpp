/*
 * Shared helpers for the commands: usage errors with exit status 2, a check that the compression
 * plug-in loaded, refusing "-" where an archive would change, opening an archive for reading or
 * for changes, and finding an entry by raw path. Each failure is written to ctx.err, naming the
 * archive. Reading "-" leaves a temporary copy in ctx.inputCopy, which the archive then reads, so
 * the copy must outlive the open archive.
 */
#include "cli/CommandSupport.h"

#include <ostream>

#include "cli/TextEscape.h"
#include "platform/FileProblems.h"
#include "platform/TemporaryFile.h"
#include "platform/plugin/PluginHost.h"

namespace cli {

int UsageError(CommandContext& ctx, const std::string& message, const std::string& usage) {
  ctx.err << "pellarc: " << message << "\nusage: " << usage << "\n";
  return 2;
}

bool PluginReady(CommandContext& ctx) {
  const std::shared_ptr<PluginHost> host = PluginHost::Instance();
  if (host->Ok()) return true;
  ctx.err << "pellarc: " << host->Error() << "\n";
  return false;
}

bool RefuseStandardInput(const std::string& path, CommandContext& ctx) {
  if (path != "-") return false;
  ctx.err << "pellarc: an archive from standard input (\"-\") can only be read: list, test or "
             "extract it\n";
  return true;
}

std::string ShownArchive(const std::string& path) {
  return path == "-" ? "(standard input)" : EscapeForTerminal(path);
}

std::string OpenFailure(const ZipArchive& archive, const std::string& path, bool writable) {
  const std::string reason = fileproblems::OpenFailureReason(path, writable);
  return archive.ErrorMessage() + (reason.empty() ? "" : ": " + reason);
}

bool OpenForReading(ZipArchive& archive, const std::string& argument, CommandContext& ctx) {
  std::string path = argument;
  // For "-" the archive is opened from the temporary copy's path, but messages keep naming
  // `argument`, so the user sees "(standard input)" rather than the copy's name.
  if (argument == "-") {
    if (!ctx.input) {
      ctx.err << "pellarc: standard input is a terminal, not an archive\n";
      return false;
    }
    std::string error;
    ctx.inputCopy = TemporaryFile::CopyOf(*ctx.input, error);
    if (!ctx.inputCopy) {
      ctx.err << "pellarc: (standard input): " << error << "\n";
      return false;
    }
    path = ctx.inputCopy->Path().native();
  }
  if (archive.Open(FolderItem(path), false)) {
    // As unzip warns: the archive reads, but it is not what it should be.
    if (const int64_t extra = archive.ExtraBytes(); extra > 0) {
      ctx.err << "pellarc: " << ShownArchive(argument) << ": warning: " << extra
              << (extra == 1 ? " extra byte" : " extra bytes")
              << " at beginning of archive (offsets corrected)\n";
    } else if (extra < 0) {
      ctx.err << "pellarc: " << ShownArchive(argument) << ": warning: " << -extra
              << (extra == -1 ? " byte" : " bytes")
              << " missing at beginning of archive (offsets corrected)\n";
    }
    return true;
  }
  // The failure reason is looked up for `path`, the temporary copy when reading "-", since that is
  // the file the engine tried to open.
  ctx.err << "pellarc: " << ShownArchive(argument) << ": " << OpenFailure(archive, path, false)
          << "\n";
  return false;
}

bool OpenExistingForWriting(ZipArchive& archive, const std::string& path, CommandContext& ctx,
                            bool wait) {
  if (RefuseStandardInput(path, ctx)) return false;
  archive.SetWaitForLock(wait);
  // Checked before Open, so that a mistyped path makes no new file.
  if (!FolderItem(path).Exists()) {
    ctx.err << "pellarc: " << EscapeForTerminal(path) << ": no such archive\n";
    return false;
  }
  if (archive.Open(FolderItem(path), true)) return true;
  ctx.err << "pellarc: " << EscapeForTerminal(path) << ": " << OpenFailure(archive, path, true)
          << "\n";
  return false;
}

// Entries are numbered from 1, so 0 is free to mean none. The exact pass runs over all entries
// first, so an exact match wins over an earlier case-blind one: with "A.txt" at 1 and "a.txt" at
// 2, "a.txt" gives 2.
int32_t FindEntry(const ZipArchive& archive, const std::string& path) {
  const int32_t count = archive.EntryCount();
  for (int32_t i = 1; i <= count; ++i) {
    if (archive.Entry(i)->RawPath() == path) return i;
  }
  for (int32_t i = 1; i <= count; ++i) {
    if (archive.Entry(i)->SameRawPath(path)) return i;
  }
  return 0;
}

}  // namespace cli
