/*
 * Runs one ZipConvert and copies what it reports into a ConvertOutcome. Summary then puts the two
 * counts into words, each with its singular or plural noun.
 */
#include "app/core/ArchiveConvert.h"

#include "engine/ZipConvert.h"

namespace {
std::string counted(int32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
}  // namespace

std::string ConvertOutcome::Summary() const {
  return counted(converted, "file", "files") + " converted, " +
         counted(copied, "entry", "entries") + " copied";
}

ConvertOutcome ConvertArchive(const FolderItem& archive, const FolderItem& out,
                              ZipArchive::ForkForm to) {
  ZipConvert convert;
  ConvertOutcome outcome;
  outcome.written = convert.Convert(archive, out, to);
  // Not started means nothing was written and the engine never read the source. A write that fails
  // after the source was read leaves this false and is an error instead.
  outcome.notStarted = !outcome.written && !convert.ArchiveRead();
  if (!outcome.written) outcome.error = convert.ErrorMessage();
  outcome.converted = convert.ConvertedCount();
  outcome.copied = convert.CopiedCount();
  outcome.notes = convert.Notes();
  return outcome;
}
