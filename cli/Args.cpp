/*
 * Splits a command line into options and positional arguments, finds where the command name stands
 * among the global options, and turns option values into a fork store choice or a MacBinary mode.
 * ParseArguments fills both the last-value map that Has and Value read and the ordered list that
 * Values reads. CommandPosition lets Run parse only the prefix before the command with the global
 * options.
 */
#include "cli/Args.h"

#include "engine/ZipArchive.h"
#include "platform/ForkStore.h"

namespace cli {

// Gives "" both for an absent option and for one that takes no value, so Has is what tells them
// apart.
std::string Arguments::Value(const std::string& name) const {
  auto it = options.find(name);
  return it == options.end() ? std::string() : it->second;
}

std::vector<std::string> Arguments::Values(const std::string& name,
                                          const std::string& alias) const {
  std::vector<std::string> values;
  // Reads `given`, not `options`, so a repeated option keeps every value in order: "-x a --exclude
  // b" with alias "--exclude" yields {"a", "b"}.
  for (const auto& [option, value] : given) {
    if (option == name || (!alias.empty() && option == alias)) values.push_back(value);
  }
  return values;
}

bool ParseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& known,
                    Arguments& out, std::string& error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-", "" and everything after "--" are positional.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Only options starting with "--" split at '=': "--format=macosx" gives name "--format" and
    // value "macosx". "-x=y" is looked up whole and is reported as unknown.
    const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, eq);
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : known) {
      if (s.name == name) spec = &s;
    }
    if (!spec) {
      error = "unknown option \"" + name + "\"";
      return false;
    }
    std::string value;
    if (!spec->takesValue) {
      if (eq != std::string::npos) {
        error = "option " + name + " takes no value";
        return false;
      }
    } else if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken even when it starts with a dash, so "-x -v" makes "-v" the
      // pattern.
      value = args[++i];
    } else {
      error = "option " + name + " needs a value";
      return false;
    }
    out.options[name] = value;
    out.given.emplace_back(name, value);
  }
  return true;
}

size_t CommandPosition(const std::vector<std::string>& args,
                       const std::vector<OptionSpec>& global) {
  size_t i = 0;
  while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
    const std::string& arg = args[i++];
    // "--" is counted as part of the prefix; ParseArguments then reads it as the end of the
    // options.
    if (arg == "--") break;
    // "--forks=extfs" carries its own value, so no further argument is skipped.
    if (arg.find('=') != std::string::npos) continue;
    for (const OptionSpec& spec : global) {
      // A value-taking option as the last argument skips nothing, which leaves ParseArguments to
      // report the missing value.
      if (spec.name == arg && spec.takesValue && i < args.size()) ++i;
    }
  }
  return i;
}

bool ApplyForksOption(const Arguments& global, std::string& error) {
  if (!global.Has(kForksOption.name)) return true;
  const std::string name = global.Value(kForksOption.name);
  if (ForkStore::Select(name)) return true;
  std::string names;
  for (const std::string& n : ForkStore::Names()) names += (names.empty() ? "" : "|") + n;
  error = "unknown fork store \"" + name + "\" (use --forks=" + names + ")";
  return false;
}

bool MacBinaryModeFromName(const std::string& name, int32_t& mode) {
  if (name == "never") {
    mode = ZipArchive::MacBinaryNever();
  } else if (name == "smart") {
    mode = ZipArchive::MacBinarySmart();
  } else if (name == "always") {
    mode = ZipArchive::MacBinaryAlways();
  } else {
    return false;
  }
  return true;
}

}  // namespace cli
