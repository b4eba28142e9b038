#include "cli/Cli.h"

#include <fstream>
#include <ostream>

#include "cli/Args.h"
#include "cli/CommandSupport.h"
#include "cli/HelpText.h"

namespace cli {

int CreateCommand(const std::vector<std::string>& args, CommandContext& ctx);
int CommentCommand(const std::vector<std::string>& args, CommandContext& ctx);
int DeleteCommand(const std::vector<std::string>& args, CommandContext& ctx);
int AddCommand(const std::vector<std::string>& args, CommandContext& ctx);
int RepairCommand(const std::vector<std::string>& args, CommandContext& ctx);
int HelpCommand(const std::vector<std::string>& args, CommandContext& ctx);
int ConvertCommand(const std::vector<std::string>& args, CommandContext& ctx);

namespace {

const char kShortUsage[] =
    "usage: pellarc [global options] COMMAND ARCHIVE [ARGS...]\n"
    "'pellarc help' lists the commands, 'pellarc help COMMAND' explains one\n";

struct CommandEntry {
  const char* name;
  CommandFunction run;
};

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
    {"help", HelpCommand},
    {"convert", ConvertCommand},
};

// Options that stand before the command name.
const std::vector<OptionSpec> kGlobalOptions = {{"--help"}, {"-h"}, {"--version"},
                                                {"-q"},     {"--quiet"}, kForksOption};

// The manual page and the shell completions, written into `dir` by the
// build, from the same table as the help.
int generateDocs(const std::string& dir, std::ostream& err) {
  const std::pair<const char*, std::string> files[] = {
      {"pellarc.1", ManPage()}, {"pellarc.bash", BashCompletion()}, {"_pellarc", ZshCompletion()}};
  for (const auto& [name, text] : files) {
    std::ofstream file(dir + "/" + name, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
      err << "pellarc: " << dir << "/" << name << ": can't write\n";
      return kUsage;
    }
  }
  return kOk;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return Run(args, out, err, nullptr);
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::istream* answers) {
  return Run(args, out, err, answers, nullptr);
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::istream* answers, std::istream* input) {
  const std::string usageText = GeneralHelpText();
  if (args.empty()) {
    err << usageText;
    return kUsage;
  }
  if (args.size() == 2 && args[0] == "--generate-docs") return generateDocs(args[1], err);
  // Help and version win wherever they stand; help explains the command
  // when there is one.
  for (const auto& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      const size_t at = CommandPosition(args, kGlobalOptions);
      const CommandHelp* command = at < args.size() ? FindCommandHelp(args[at]) : nullptr;
      out << (command ? CommandHelpText(*command) : usageText);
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
  if (!ParseArguments({args.begin(), args.begin() + static_cast<long>(commandAt)}, kGlobalOptions,
                      global, error)) {
    err << "pellarc: " << error << "\n" << kShortUsage;
    return kUsage;
  }
  if (!ApplyForksOption(global, error)) {
    err << "pellarc: " << error << "\n";
    return kUsage;
  }
  if (commandAt == args.size()) {
    err << usageText;
    return kUsage;
  }

  const std::string& command = args[commandAt];
  CommandContext ctx{out, err, global.Has("-q") || global.Has("--quiet"), answers};
  ctx.input = input;
  for (const CommandEntry& entry : kCommands) {
    if (command == entry.name) {
      return entry.run({args.begin() + static_cast<long>(commandAt) + 1, args.end()}, ctx);
    }
  }
  err << "pellarc: unknown command \"" << command << "\"\n" << kShortUsage;
  return kUsage;
}

}  // namespace cli
