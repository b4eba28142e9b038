/*
 * The value of the last --threads given (or -j, when shortForm allows it) is parsed into a count
 * from 1 to 256; when neither option is given, the count stays 0.
 */
#include "cli/ThreadsOption.h"

#include <charconv>

namespace cli {
namespace {

constexpr int kMostThreads = 256;

}  // namespace

bool ThreadsFromArguments(const Arguments& parsed, bool shortForm, int& threads,
                          std::string& error) {
  // Set before any check, so a call that fails still leaves threads at 0.
  threads = 0;
  // The last one given counts, whichever spelling it had.
  std::string value;
  bool given = false;
  for (const auto& [name, text] : parsed.given) {
    if (name == kThreadsOption.name || (shortForm && name == kThreadsShortOption.name)) {
      value = text;
      given = true;
    }
  }
  if (!given) return true;
  int n = 0;
  const auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars must consume the whole text: "4x", " 4", "+4" and values beyond int all fail, and
  // so do 0 and 257.
  if (problem != std::errc() || end != value.data() + value.size() || n < 1 || n > kMostThreads) {
    error = "--threads needs a number from 1 to " + std::to_string(kMostThreads) + ", not \"" +
            value + "\"";
    return false;
  }
  threads = n;
  return true;
}

}  // namespace cli
