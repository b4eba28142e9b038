// pellarc test ARCHIVE [ENTRY...] [-x PATTERN]... [-v]
//
// Decompresses every selected entry that can be extracted and checks it
// against its CRC-32 and size, writing nothing. Folders need no test;
// entries this engine can't extract (encrypted, an unknown method) are named
// as skipped, with the reason: they were not verified, so the exit status
// says so.
//
// Mac structure is tested too: a macOS AppleDouble companion must parse, and
// a MacBinary entry must hold the forks its header claims; a MacBinary III
// header with a wrong CRC is damaged.
//
// With --threads N (-j N) the entries are tested on N threads, each with
// the archive opened for itself; what is printed, and in which order, is
// what one thread prints.
#include <ostream>

#include "app/core/EntryTests.h"
#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/EntryText.h"
#include "cli/EntrySelection.h"
#include "cli/Progress.h"
#include "cli/TextEscape.h"
#include "cli/ThreadsOption.h"
#include "platform/TemporaryFile.h"

namespace cli {
namespace {

const char kUsage[] = "pellarc test ARCHIVE [ENTRY...] [-x PATTERN]... [-v]";

std::string entries(size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

}  // namespace

int TestCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args,
                      {{"-q"}, {"--quiet"}, kVerboseOption, kVerboseLongOption, kExcludeOption,
                       kExcludeLongOption, kThreadsOption, kThreadsShortOption},
                      parsed, error)) {
    return UsageError(ctx, error, kUsage);
  }
  int threads = 0;
  if (!ThreadsFromArguments(parsed, true, threads, error)) return UsageError(ctx, error, kUsage);
  if (parsed.positional.empty()) return UsageError(ctx, "test needs an archive", kUsage);
  const bool quiet = ctx.quiet || parsed.Has("-q") || parsed.Has("--quiet");
  const bool verbose =
      !quiet && (parsed.Has(kVerboseOption.name) || parsed.Has(kVerboseLongOption.name));

  if (!PluginReady(ctx)) return 2;
  ZipArchive archive;
  if (!OpenForReading(archive, parsed.positional[0], ctx)) return 2;

  int status = 0;
  const EntrySelection selection = SelectAndReport(
      archive, {parsed.positional.begin() + 1, parsed.positional.end()}, Excludes(parsed), ctx,
      status);
  // Names that selected nothing were said already; "0 entries tested" would
  // only add a puzzle.
  if (selection.indices.empty() && !selection.unmatched.empty()) return status;
  Progress progress(
      ctx.err, quiet || verbose, [&] { return SelectedBytes(archive, selection); }, "testing");
  size_t tested = 0, failed = 0, skipped = 0;
  // Standard input was copied to a file: the workers open that.
  const FolderItem file(parsed.positional[0] == "-" && ctx.inputCopy ? ctx.inputCopy->Path()
                                                                     : std::filesystem::path(parsed.positional[0]));
  const auto report = [&](int32_t i, const EntryTestResult& result) {
    if (result.kind == EntryTestResult::Kind::kFolder) return;
    // Most entries pass quietly: the entry is made only to be named.
    if (result.kind == EntryTestResult::Kind::kPassed && !verbose) {
      ++tested;
      return;
    }
    const ZipEntryPtr entry = archive.Entry(i);
    switch (result.kind) {
      case EntryTestResult::Kind::kSkipped:
        ++skipped;
        progress.Clear();
        ctx.err << "Skipped \"" << EscapeForTerminal(entry->RawPath()) << "\": " << result.why
                << "\n";
        break;
      case EntryTestResult::Kind::kFailed:
        ++tested;
        ++failed;
        progress.Clear();
        ctx.err << "Test of \"" << EscapeForTerminal(entry->RawPath()) << "\" failed: " << result.why
                << "\n";
        break;
      case EntryTestResult::Kind::kFolder:
        break;
      case EntryTestResult::Kind::kPassed:
        ++tested;
        if (verbose) ctx.out << "    testing: " << EscapeForTerminal(entry->RawPath()) << "   OK\n";
        break;
    }
  };
  TestEntries(archive, file, selection.indices, threads, report, [&](uint64_t bytes) {
    progress.Advance(bytes);
    return false;
  });
  progress.Clear();
  archive.Close();
  if (!quiet) {
    ctx.out << entries(tested) << " tested, "
            << (failed == 0 ? std::string("no errors") : std::to_string(failed) + " failed");
    if (skipped > 0) ctx.out << ", " << skipped << " skipped";
    ctx.out << "\n";
  }
  return failed > 0 || skipped > 0 ? 1 : status;
}

}  // namespace cli
