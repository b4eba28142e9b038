// pellarc repair ARCHIVE OUT [-v]
//
// Rebuilds a damaged archive (its directory lost, cut off or overwritten)
// into the new file OUT from the entries its local headers still describe.
// ARCHIVE is only read. Every entry that could not be recovered is named
// with the reason; -v names the recovered ones too. Exit status 0 when
// everything found was recovered, 1 when something was lost (or nothing
// could be written), 2 for a usage error, an ARCHIVE that can't be read or
// an OUT that exists.
#include <ostream>

#include "app/core/ArchiveRepair.h"
#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/TextEscape.h"
#include "platform/FileProblems.h"

namespace cli {
namespace {

const char kUsage[] = "pellarc repair ARCHIVE OUT [-v]";

std::string shown(const ZipRepair::Finding& f) {
  if (f.path.empty()) return "entry at offset " + std::to_string(f.offset);
  return "\"" + EscapeForTerminal(f.path) + "\"";
}

}  // namespace

int RepairCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args, {{"-v"}, {"--verbose"}, {"-q"}, {"--quiet"}}, parsed, error)) {
    return UsageError(ctx, error, kUsage);
  }
  if (parsed.positional.size() != 2) {
    return UsageError(ctx, "repair needs the damaged archive and a new file for the result",
                      kUsage);
  }
  const bool quiet = ctx.quiet || parsed.Has("-q") || parsed.Has("--quiet");
  const bool verbose = !quiet && (parsed.Has("-v") || parsed.Has("--verbose"));
  if (!PluginReady(ctx)) return 2;

  const std::string& archivePath = parsed.positional[0];
  const std::string& outPath = parsed.positional[1];
  ZipRepair repair;
  const RepairOutcome outcome = RepairArchive(FolderItem(archivePath), FolderItem(outPath), repair);
  for (const ZipRepair::Finding& f : repair.Findings()) {
    if (!f.recovered) {
      ctx.err << "Lost " << shown(f) << ": " << f.note << "\n";
    } else if (!f.note.empty()) {
      if (!quiet) ctx.err << "Recovered " << shown(f) << ", " << f.note << "\n";
    } else if (verbose) {
      ctx.out << "Recovered " << shown(f) << "\n";
    }
  }
  if (!outcome.written) {
    const bool outExists = outcome.notStarted && FolderItem(outPath).Exists();
    std::string reason;
    if (outcome.notStarted && !outExists) {
      reason = fileproblems::OpenFailureReason(archivePath, false);
      if (!reason.empty()) reason = ": " + reason;
    }
    ctx.err << "pellarc: " << EscapeForTerminal(outExists ? outPath : archivePath) << ": "
            << outcome.error << reason << "\n";
    return outcome.notStarted ? 2 : 1;
  }
  if (!quiet) ctx.out << outcome.Summary() << "; written to " << EscapeForTerminal(outPath) << "\n";
  return outcome.Complete() ? 0 : 1;
}

}  // namespace cli
