// pellarc comment ARCHIVE [TEXT]
#include <ostream>

#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/TextEscape.h"

namespace cli {
namespace {
const char kUsage[] = "pellarc comment ARCHIVE [TEXT] [--wait]";

// Goes through OpenForReading, so "-" works here. An empty comment prints nothing, not even a
// newline; an archive that won't open gives 2.
int printComment(const std::string& path, CommandContext& ctx) {
  ZipArchive archive;
  if (!OpenForReading(archive, path, ctx)) return 2;
  const std::string comment = archive.Comment();
  if (!comment.empty()) ctx.out << EscapeForTerminal(comment) << "\n";
  archive.Close();
  return 0;
}

// TEXT is stored as its bytes: the archive comment is never converted.
int setComment(const std::string& path, const std::string& text, bool wait,
               CommandContext& ctx) {
  ZipArchive archive;
  const std::string shownPath = EscapeForTerminal(path);
  if (!OpenExistingForWriting(archive, path, ctx, wait)) return 2;
  // A refused comment gives status 2 and the archive is still closed; a failure only at Close
  // gives 1.
  if (!archive.SetComment(text)) {
    ctx.err << "pellarc: " << shownPath << ": " << archive.ErrorMessage() << "\n";
    archive.Close();
    return 2;
  }
  if (!archive.Close()) {
    ctx.err << "pellarc: " << shownPath << ": " << archive.ErrorMessage() << "\n";
    return 1;
  }
  return 0;
}
}  // namespace

int CommentCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args, {kWaitOption}, parsed, error)) return UsageError(ctx, error, kUsage);
  // One positional argument prints the comment and two set it: "comment a.zip" prints, "comment
  // a.zip hello" stores "hello". A TEXT of "" still counts, and sets an empty comment.
  if (parsed.positional.empty() || parsed.positional.size() > 2) {
    return UsageError(ctx, parsed.positional.empty() ? "comment needs an archive" : "too many arguments",
                      kUsage);
  }
  if (parsed.positional.size() == 1) return printComment(parsed.positional[0], ctx);
  return setComment(parsed.positional[0], parsed.positional[1], parsed.Has(kWaitOption.name), ctx);
}

}  // namespace cli
