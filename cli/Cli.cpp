/*
 * Runs one pellarc command line. It first answers --help or --version found anywhere before "--".
 * Otherwise it parses the global options up to the command name and applies --forks. It then hands
 * the remaining arguments to the command of that name, together with a CommandContext holding the
 * streams, the quiet flag and the answer stream. Every early failure returns kUsage after printing
 * the usage text or the parse error.
 */
#include "cli/Cli.h"

#include <ostream>

#include "cli/Args.h"
#include "cli/CommandSupport.h"

namespace cli {

// Defined in other files; declared here so that the table below can name them.
int CreateCommand(const std::vector<std::string>& args, CommandContext& ctx);
int CommentCommand(const std::vector<std::string>& args, CommandContext& ctx);
int DeleteCommand(const std::vector<std::string>& args, CommandContext& ctx);
int AddCommand(const std::vector<std::string>& args, CommandContext& ctx);
int RepairCommand(const std::vector<std::string>& args, CommandContext& ctx);

namespace {

const char kUsageText[] =
    "usage: pellarc [global options] COMMAND ARCHIVE [ARGS...]\n"
    "\n"
    "commands:\n"
    "  create  ARCHIVE\n"
    "  list    ARCHIVE [--json] [--keep-macosx]\n"
    "  add     ARCHIVE PATH... [--macbinary=never|smart|always] [--follow-aliases] [--wait]\n"
    "  extract ARCHIVE [ENTRY...] [-d DIR] [--no-macbinary] [--keep-macosx] [-o|-n]\n"
    "  test    ARCHIVE [ENTRY...]\n"
    "  delete  ARCHIVE ENTRY... [--wait]\n"
    "  comment ARCHIVE [TEXT] [--wait]\n"
    "  info    ARCHIVE ENTRY\n"
    "  repair  ARCHIVE OUT [-v]\n"
    "\n"
    "global options: --forks=appledouble|extfs, -q/--quiet, --help, --version\n";

struct CommandEntry {
  const char* name;
  CommandFunction run;
};

// Searched linearly by exact name, so the order of entries does not change which command runs.
const CommandEntry kCommands[] = {
    {"list", ListCommand},
    {"info", InfoCommand},
    {"extract", ExtractCommand},
    {"test", TestCommand},
    {"create", CreateCommand},
    {"comment", CommentCommand},
    {"delete", DeleteCommand},
    {"add", AddCommand},
    {"repair", RepairCommand},
};

// Options that stand before the command name.
const std::vector<OptionSpec> kGlobalOptions = {{"--help"}, {"-h"}, {"--version"},
                                                {"-q"},     {"--quiet"}, kForksOption};

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // With no answer stream, a command has no one to ask.
  return Run(args, out, err, nullptr);
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::istream* answers) {
  if (args.empty()) {
    err << kUsageText;
    return kUsage;
  }
  // Help and version win wherever they stand.
  for (const auto& arg : args) {
    // Arguments after "--" may be entry names or text, so "comment a.zip -- --help" runs the
    // command instead of printing help.
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      out << kUsageText;
      return kOk;
    }
    if (arg == "--version") {
      out << "pellarc " << PELLARC_VERSION << "\n";
      return kOk;
    }
  }

  // Global options (and their values) end at the command.
  const size_t commandAt = CommandPosition(args, kGlobalOptions);
  Arguments global;
  std::string error;
  // Parses only the arguments before the command. An unknown option there, skipped over by
  // CommandPosition, fails here.
  if (!ParseArguments({args.begin(), args.begin() + static_cast<long>(commandAt)}, kGlobalOptions,
                      global, error)) {
    err << "pellarc: " << error << "\n" << kUsageText;
    return kUsage;
  }
  if (!ApplyForksOption(global, error)) {
    err << "pellarc: " << error << "\n";
    return kUsage;
  }
  // Global options alone, with no command, are a usage error.
  if (commandAt == args.size()) {
    err << kUsageText;
    return kUsage;
  }

  const std::string& command = args[commandAt];
  // Commands also check their own -q, so quiet holds whether it is given before or after the
  // command.
  CommandContext ctx{out, err, global.Has("-q") || global.Has("--quiet"), answers};
  for (const CommandEntry& entry : kCommands) {
    if (command == entry.name) {
      // "pellarc --forks extfs list a.zip" gives commandAt 2, so list receives {"a.zip"}.
      return entry.run({args.begin() + static_cast<long>(commandAt) + 1, args.end()}, ctx);
    }
  }
  err << "pellarc: unknown command \"" << command << "\"\n" << kUsageText;
  return kUsage;
}

}  // namespace cli
