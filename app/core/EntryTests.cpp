#include "app/core/EntryTests.h"

#include "engine/ZipArchive.h"
#include "engine/ZipMacCompanion.h"
#include "engine/ZipMacPairs.h"

namespace {

// A tested entry costs about as much as inflating this many bytes besides
// its data: its local header read and checked, a stream set up.
constexpr uint64_t kCostPerEntry = 128;

}  // namespace

bool TestEntries(ZipArchive& archive, const FolderItem& file, const std::vector<int32_t>& indices,
                 int threads, const std::function<void(int32_t, const EntryTestResult&)>& report,
                 const EntryWorkers::Poll& poll) {
  std::vector<uint64_t> sizes;
  sizes.reserve(indices.size());
  for (int32_t i : indices) sizes.push_back(archive.EntrySize64(i));
  // Which entries are companions is known before any entry is tested.
  std::vector<char> companion;
  const auto findCompanions = [&] {
    const ZipMacPairs pairs(archive);
    companion.reserve(indices.size());
    for (int32_t i : indices) companion.push_back(pairs.IsCompanion(i) ? 1 : 0);
  };
  std::vector<EntryTestResult> results(indices.size());
  const auto work = [&](ZipArchive& own, size_t job) {
    const ZipEntryPtr entry = own.Entry(indices[job]);
    EntryTestResult& result = results[job];
    if (!entry->CanExtract()) {
      result = {EntryTestResult::Kind::kSkipped, entry->ExtractProblem()};
    } else if (!zipmac::VerifyEntry(*entry, companion[job] != 0, result.why)) {
      result.kind = EntryTestResult::Kind::kFailed;
    }
  };
  const auto deliver = [&](size_t job) {
    report(indices[job], results[job]);
    // Delivered once: its text is not needed any more.
    results[job] = EntryTestResult();
  };
  EntryWorkers::Plan plan;
  plan.threads = threads;
  plan.jobCost = kCostPerEntry;
  plan.prepare = findCompanions;
  return EntryWorkers::Run(archive, file, plan, sizes, work, deliver, poll);
}
