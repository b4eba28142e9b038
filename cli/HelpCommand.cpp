// pellarc help [COMMAND|TOPIC]
#include <ostream>

#include "cli/CommandSupport.h"
#include "cli/HelpText.h"
#include "cli/TextEscape.h"

namespace cli {

// Prints help to the context's output and returns 0. With no argument it prints the general help.
// With one argument it looks for a command of that name first, then a topic, so a name that is
// both shows the command. More than one argument, or an unknown name, is a usage error.
int HelpCommand(const std::vector<std::string>& args, CommandContext& ctx) {
  if (args.empty()) {
    ctx.out << GeneralHelpText();
    return 0;
  }
  if (args.size() > 1) return UsageError(ctx, "too many arguments", "pellarc help [COMMAND]");
  if (const CommandHelp* command = FindCommandHelp(args[0])) {
    ctx.out << CommandHelpText(*command);
    return 0;
  }
  if (const TopicHelp* topic = FindTopicHelp(args[0])) {
    ctx.out << TopicHelpText(*topic);
    return 0;
  }
  return UsageError(ctx, "no command or topic \"" + EscapeForTerminal(args[0]) + "\"",
                    "pellarc help [COMMAND]");
}

}  // namespace cli
