/*
 * Progress keeps a running count of bytes done and draws a one-line bar only when it is enabled:
 * the user did not ask for quiet, the stream is std::cerr itself, and stderr is a terminal.
 * Advance always counts, but it draws only after the half-second delay and then at most every 100
 * ms. Clear, which the destructor also calls, erases the line. EntryProgress turns the engine's
 * running per-entry totals into the increments that Advance expects.
 */
#include "cli/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace cli {
namespace {

constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

Progress::Progress(std::ostream& err, bool quiet, uint64_t total, std::string label)
    : err_(err),
      enabled_(!quiet && &err == &std::cerr && ::isatty(STDERR_FILENO) == 1),
      total_(total),
      label_(std::move(label)),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

Progress::Progress(std::ostream& err, bool quiet, const std::function<uint64_t()>& total,
                   std::string label)
    : Progress(err, quiet, 0, std::move(label)) {
  // The total callback runs only for an enabled bar, so a command whose bar is never drawn does
  // not pay for working out the total.
  if (enabled_) total_ = total();
}

Progress::~Progress() { Clear(); }

void Progress::Advance(uint64_t bytes) {
  done_ += bytes;
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // Before the first draw only the delay counts; once a bar is shown, redraws are at least 100 ms
  // apart, so a burst of small advances costs no output.
  if (now - start_ < kDelay || (shown_ && now - lastDraw_ < kInterval)) return;
  lastDraw_ = now;
  draw();
}

void Progress::draw() {
  // Clamping keeps the bar from overfilling, and a zero total shows as full. For a total of 200 MB
  // with 50 MB done, the fraction is 0.25, which gives 7 of 30 cells (7.5 truncated) and 25%.
  const uint64_t done = std::min(done_, total_);
  const double fraction = total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
  const int filled = static_cast<int>(fraction * kBarWidth);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  // "\r" returns to the start of the line and the trailing erase-to-end-of-line removes what is
  // left of an earlier, longer draw.
  err_ << "\r" << label_ << " " << percent << " [" << std::string(filled, '#')
       << std::string(kBarWidth - filled, ' ') << "] " << megabytes(done) << " of "
       << megabytes(total_) << "\x1b[K" << std::flush;
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  err_ << "\r\x1b[K" << std::flush;
  shown_ = false;
}

void EntryProgress::ReportProgress(ZipEntry&, int32_t, int32_t done, bool&) {
  // Sizes come as the record's signed 32-bit values.
  const uint64_t now = static_cast<uint32_t>(done);
  // Only forward movement counts, so a repeated or smaller report adds nothing.
  if (now > entryDone_) {
    progress_.Advance(now - entryDone_);
    entryDone_ = now;
  }
}

void EntryProgress::EntryDone(uint64_t size) {
  // This adds whatever the reports did not cover and resets the count for the next entry.
  if (size > entryDone_) progress_.Advance(size - entryDone_);
  entryDone_ = 0;
}

}  // namespace cli
