#pragma once
// Everything pellarc says about how to use it, kept in one table: `pellarc
// help`, `pellarc COMMAND --help`, the manual page and the shell completions
// are all made from it, so that they can't drift apart. A new option is one
// line in the table (HelpText.cpp).
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct OptionHelp {
  // Its spellings, comma separated, as typed: "-o, --overwrite".
  const char* names;
  // The value it takes, "" for none; alternatives separated by "|" are the
  // only values allowed ("never|smart|always"), anything else names a kind
  // of value ("DIR").
  const char* value;
  const char* text;
};

struct ExampleHelp {
  const char* command;
  const char* text;
};

struct CommandHelp {
  const char* name;
  // What follows "pellarc NAME" in the synopsis.
  const char* synopsis;
  // One line for the list of commands.
  const char* summary;
  // A paragraph or two.
  const char* description;
  std::vector<OptionHelp> options;
  std::vector<ExampleHelp> examples;
};

// A subject that concerns several commands: entry patterns, fork stores...
struct TopicHelp {
  const char* name;
  const char* title;
  const char* text;
};

const std::vector<CommandHelp>& CommandHelps();
const std::vector<OptionHelp>& GlobalOptionHelps();
const std::vector<TopicHelp>& TopicHelps();
// Null when there is no command of that name.
const CommandHelp* FindCommandHelp(std::string_view name);
const TopicHelp* FindTopicHelp(std::string_view name);

// For the terminal, wrapped to 79 columns.
std::string GeneralHelpText();
std::string CommandHelpText(const CommandHelp& command);
std::string TopicHelpText(const TopicHelp& topic);

// The manual page pellarc(1), in roff.
std::string ManPage();
// Completion scripts for bash and zsh.
std::string BashCompletion();
std::string ZshCompletion();

}  // namespace cli
