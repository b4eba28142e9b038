/*
 * isatty returns 1 only for a terminal, and 0 for anything else, a closed descriptor included.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace terminal {

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace terminal
