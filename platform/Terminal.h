#pragma once
// What the process's standard streams are connected to.

namespace terminal {

// Whether standard input is a terminal, where someone can answer a question.
// False for a pipe, a file or a closed input, as in scripts and CI.
bool StandardInputIsTerminal();

}  // namespace terminal
