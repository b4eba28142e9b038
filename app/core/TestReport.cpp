/*
 * Renders a TestReport as text: a one-line count summary, and one line for each failed entry
 * followed by one for each skipped entry.
 */
#include "app/core/TestReport.h"

std::string TestReport::Summary() const {
  // Only a count of exactly one reads "entry"; any other count, zero included, reads "entries".
  std::string text = std::to_string(tested) + (tested == 1 ? " entry" : " entries") + " tested, " +
                     (failed.empty() ? std::string("no errors")
                                     : std::to_string(failed.size()) + " failed");
  if (!skipped.empty()) text += ", " + std::to_string(skipped.size()) + " skipped";
  if (stopped) text += ", stopped";
  return text;
}

std::vector<std::string> TestReport::Lines() const {
  std::vector<std::string> lines;
  for (const Problem& p : failed) lines.push_back("Test of \"" + p.path + "\" failed: " + p.reason);
  for (const Problem& p : skipped) lines.push_back("Skipped \"" + p.path + "\": " + p.reason);
  return lines;
}
