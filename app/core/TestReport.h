#pragma once
// What testing an archive found: how many file entries were decompressed and
// checked, and each one that failed or could not be tested, with the reason.
#include <cstdint>
#include <string>
#include <vector>

struct TestReport {
  struct Problem {
    std::string path;    // the entry's raw path
    std::string reason;  // the engine's message
  };
  int32_t tested = 0;
  std::vector<Problem> failed;
  // Entries that can't be tested here (encrypted, an unknown method).
  std::vector<Problem> skipped;
  // The user stopped the test: what is above covers only part of the archive.
  bool stopped = false;

  bool Passed() const { return failed.empty() && skipped.empty() && !stopped; }
  // "3 entries tested, no errors", "3 entries tested, 1 failed, 1 skipped",
  // with ", stopped" when the test did not finish.
  std::string Summary() const;
  // One line a problem: "Test of "docs/a" failed: Data appears to be
  // corrupted", "Skipped "b": <reason>".
  std::vector<std::string> Lines() const;
};
