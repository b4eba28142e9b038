/*
 * Runs the caller's ZipRepair and sums up its result in a RepairOutcome. The engine object stays
 * with the caller, so its findings can still be read after this returns.
 */
#include "app/core/ArchiveRepair.h"

namespace {
std::string entries(int32_t n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries");
}
}  // namespace

std::string RepairOutcome::Summary() const {
  return entries(recovered) + " recovered, " + std::to_string(lost) + " lost";
}

RepairOutcome RepairArchive(const FolderItem& archive, const FolderItem& out, ZipRepair& repair) {
  RepairOutcome outcome;
  outcome.written = repair.Repair(archive, out);
  outcome.notStarted = !outcome.written && !repair.ArchiveRead();
  if (!outcome.written) outcome.error = repair.ErrorMessage();
  outcome.recovered = outcome.written ? repair.RecoveredCount() : 0;
  // When nothing was written, nothing counts as recovered and every finding the engine made counts
  // as lost.
  outcome.lost = outcome.written ? repair.LostCount()
                                 : static_cast<int32_t>(repair.Findings().size());
  return outcome;
}
