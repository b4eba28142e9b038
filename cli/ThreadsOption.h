#pragma once
// The number of worker threads a command was given.
#include <string>

#include "cli/Args.h"

namespace cli {

// The short form of --threads on test (and add).
inline const OptionSpec kThreadsShortOption{"-j", true};

// The threads that --threads N (or, with `shortForm`, -j N) asks for; 0
// when neither was given, which leaves the choice to the work. False with a
// message for a value that is no whole number from 1 to 256.
bool ThreadsFromArguments(const Arguments& parsed, bool shortForm, int& threads,
                          std::string& error);

}  // namespace cli
