#pragma once
// The pellarc command-line tool, callable in-process so that tests can run it.
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

enum ExitStatus { kOk = 0, kSomeFailed = 1, kUsage = 2 };

// Runs one command line (without the program name); output goes to `out`,
// messages to `err`. Returns the exit status. Nothing is asked.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same, with someone to answer questions on `answers` (the terminal).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::istream* answers);
// The same, with standard input for an ARCHIVE "-" on `input`.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::istream* answers, std::istream* input);

}  // namespace cli
