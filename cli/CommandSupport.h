#pragma once
// What the commands share: where they write, opening the archive they work
// on, finding an entry by its path, and reporting errors with the exit
// status the tool promises (2 for usage errors and archives that can't be
// opened, 1 when some entries failed).
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "engine/ZipArchive.h"

class TemporaryFile;

namespace cli {

struct CommandContext {
  std::ostream& out;
  std::ostream& err;
  // -q/--quiet: no progress bar, no summary.
  bool quiet = false;
  // Where the user's answers to questions come from; none when nobody can
  // answer (no terminal), and nothing is asked then.
  std::istream* answers = nullptr;
  // Standard input, where an ARCHIVE "-" comes from; none when it can't.
  std::istream* input = nullptr;
  // The copy of standard input that an ARCHIVE "-" was read into; it goes
  // when the command is over.
  std::shared_ptr<TemporaryFile> inputCopy;
};

// A command: its arguments after the command name.
using CommandFunction = int (*)(const std::vector<std::string>& args, CommandContext& ctx);

int ListCommand(const std::vector<std::string>& args, CommandContext& ctx);
int InfoCommand(const std::vector<std::string>& args, CommandContext& ctx);
int ExtractCommand(const std::vector<std::string>& args, CommandContext& ctx);
int TestCommand(const std::vector<std::string>& args, CommandContext& ctx);

// Prints "pellarc: MESSAGE" and the command's usage line; returns the usage
// exit status.
int UsageError(CommandContext& ctx, const std::string& message, const std::string& usage);

// Whether the compression plug-in is loaded; if not, prints the loader's
// error. Commands that compress or decompress call it first.
bool PluginReady(CommandContext& ctx);

// Commands that change or make an archive can't work on standard input:
// for ARCHIVE "-" prints so and answers true.
bool RefuseStandardInput(const std::string& path, CommandContext& ctx);

// How an ARCHIVE argument is named in messages: "-" is standard input.
std::string ShownArchive(const std::string& path);

// The engine's message for a failed open of the archive at `path`, with the
// system's reason when the file itself can't be opened.
std::string OpenFailure(const ZipArchive& archive, const std::string& path, bool writable);

// Opens the archive at `path` read-only; "-" reads it from standard input
// (through a temporary copy, since an archive is read from its end). On
// failure prints the engine's message, naming the archive, and returns
// false. Bytes before the first entry get a warning.
bool OpenForReading(ZipArchive& archive, const std::string& path, CommandContext& ctx);
// Opens the archive at `path` for changes; unlike an engine open for
// writing, a missing archive is an error here, not a new one.
// With `wait`, waits while another program changes the archive.
bool OpenExistingForWriting(ZipArchive& archive, const std::string& path, CommandContext& ctx,
                            bool wait = false);

// The index of the entry whose raw path is `path`; failing an exact match,
// the first whose stored name matches it regardless of case. 0 when none.
int32_t FindEntry(const ZipArchive& archive, const std::string& path);

}  // namespace cli
