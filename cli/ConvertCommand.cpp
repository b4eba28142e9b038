// pellarc convert ARCHIVE OUT --to=macosx|macbinary
//
// Rewrites ARCHIVE into the new file OUT with its Macintosh files in the
// other form: MacBinary entries become macOS's "__MACOSX" pairs, or the
// pairs become MacBinary entries. Everything else is copied as it stands.
// ARCHIVE is only read; an existing OUT is never replaced. Exit status 0
// when OUT was written, 1 when the conversion failed (nothing is left
// behind), 2 for a usage error, an ARCHIVE that can't be read or an OUT that
// exists.
#include <ostream>

#include "app/core/ArchiveConvert.h"
#include "app/core/MacForm.h"
#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/TextEscape.h"

namespace cli {
namespace {

const char kUsage[] = "pellarc convert ARCHIVE OUT --to=macosx|macbinary";
const OptionSpec kToOption{"--to", true};

}  // namespace

int ConvertCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args, {kToOption, {"-q"}, {"--quiet"}}, parsed, error)) {
    return UsageError(ctx, error, kUsage);
  }
  if (parsed.positional.size() != 2) {
    return UsageError(ctx, "convert needs the archive and a new file for the result", kUsage);
  }
  if (!parsed.Has(kToOption.name)) {
    return UsageError(ctx, "convert needs --to=macosx or --to=macbinary", kUsage);
  }
  const std::optional<ZipArchive::ForkForm> to = MacFormFromName(parsed.Value(kToOption.name));
  if (!to) return UsageError(ctx, "--to takes macosx or macbinary", kUsage);
  const bool quiet = ctx.quiet || parsed.Has("-q") || parsed.Has("--quiet");
  if (!PluginReady(ctx)) return 2;

  const std::string& archivePath = parsed.positional[0];
  const std::string& outPath = parsed.positional[1];
  const ConvertOutcome outcome = ConvertArchive(FolderItem(archivePath), FolderItem(outPath), *to);
  if (!outcome.written) {
    const bool outTaken = outcome.notStarted && FolderItem(outPath).Exists();
    ctx.err << "pellarc: " << EscapeForTerminal(outTaken ? outPath : archivePath) << ": "
            << EscapeForTerminal(outcome.error) << "\n";
    return outcome.notStarted ? 2 : 1;
  }
  // Said even when quiet: the result is not all that was asked for.
  for (const std::string& note : outcome.notes) ctx.err << "pellarc: " << EscapeForTerminal(note) << "\n";
  if (!quiet) ctx.out << outcome.Summary() << "; written to " << EscapeForTerminal(outPath) << "\n";
  return 0;
}

}  // namespace cli
