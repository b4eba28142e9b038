#pragma once
// Splitting a command line into options and positional arguments. Every
// command and the global options go through here, so that all of them accept
// the same forms: "--name", "--name=value", "--name value" and "-x value" for
// options that take a value, and "--" to end the options.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cli {

struct OptionSpec {
  std::string name;  // with its dashes: "--json", "-d"
  bool takesValue = false;
};

struct Arguments {
  std::vector<std::string> positional;
  // Option name (as in its OptionSpec) to value; "" for an option without one.
  std::map<std::string, std::string> options;

  // Every option in the order given, for options that may come more than
  // once; `options` keeps the last value of each.
  std::vector<std::pair<std::string, std::string>> given;

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::string Value(const std::string& name) const;
  // Every value given to the option `name` or to its other spelling `alias`.
  std::vector<std::string> Values(const std::string& name, const std::string& alias = "") const;
};

// Parses `args` against the options in `known`. False with a message in
// `error` for an unknown option, a missing value or a value given to an
// option that takes none. A lone "-" is positional.
bool ParseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& known,
                    Arguments& out, std::string& error);

// Where the command name stands in a whole command line: the first argument
// that is neither a global option in `global` nor the value of one given as
// the next argument ("--forks extfs list ..."). An unknown option counts as
// a global one, so that ParseArguments reports it.
size_t CommandPosition(const std::vector<std::string>& args, const std::vector<OptionSpec>& global);

// --forks=appledouble|extfs chooses where resource forks and Finder
// information are kept on disk, for the whole process.
inline const OptionSpec kForksOption{"--forks", true};
// Selects the store that --forks names, when given. False with a message for
// a name that is no store; the store in use then stays.
bool ApplyForksOption(const Arguments& global, std::string& error);

// The commands that change an archive: wait while another program changes
// it, instead of failing at once.
inline const OptionSpec kWaitOption{"--wait"};

// pellarc add: how files are stored, and whether aliases met in folders are
// followed.
inline const OptionSpec kMacBinaryOption{"--macbinary", true};
inline const OptionSpec kFollowAliasesOption{"--follow-aliases"};
// pellarc add: MacBinary (the default) or the macOS form for forked files.
inline const OptionSpec kFormatOption{"--format", true};
// The MacBinary mode that a --macbinary value (never, smart, always) names;
// false for any other value.
bool MacBinaryModeFromName(const std::string& name, int32_t& mode);

// Entry selection: -x PATTERN leaves out what PATTERN selects (repeatable).
inline const OptionSpec kExcludeOption{"-x", true};
inline const OptionSpec kExcludeLongOption{"--exclude", true};
// Worker threads: --threads N (add, test, extract); -j N is its short form
// for add and test only (extract's -j junks paths).
inline const OptionSpec kThreadsOption{"--threads", true};
// One line per item on standard output.
inline const OptionSpec kVerboseOption{"-v"};
inline const OptionSpec kVerboseLongOption{"--verbose"};

}  // namespace cli
