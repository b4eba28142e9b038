#include "app/core/EntryTests.h"

#include <mutex>
#include <optional>
#include <unordered_map>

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
  // Only an entry whose name reads as a companion's can be one. The pairing
  // of the whole archive is made when the first such entry comes up, on
  // whichever thread that is, from its own archive, and shared from then on:
  // most archives have no companion and never need it.
  std::once_flag pairsMade;
  std::optional<ZipMacPairs> pairs;
  // Each job's kind; the few that have something to say put it in `whys`.
  std::vector<EntryTestResult::Kind> kinds(indices.size(), EntryTestResult::Kind::kPassed);
  std::mutex whysMutex;
  std::unordered_map<size_t, std::string> whys;
  const auto work = [&](ZipArchive& own, size_t job) {
    const int32_t index = indices[job];
    const ZipEntryPtr entry = own.Entry(index);
    std::string why;
    EntryTestResult::Kind& kind = kinds[job];
    if (entry->IsDirectory()) {
      kind = EntryTestResult::Kind::kFolder;
    } else if (!entry->CanExtract()) {
      kind = EntryTestResult::Kind::kSkipped;
      why = entry->ExtractProblem();
    } else {
      bool companion = false;
      if (ZipMacPairs::ParseCompanionPath(entry->RawPathView())) {
        std::call_once(pairsMade, [&] { pairs.emplace(own); });
        companion = pairs->IsCompanion(index);
      }
      if (!zipmac::VerifyEntry(*entry, companion, why)) kind = EntryTestResult::Kind::kFailed;
    }
    if (!why.empty()) {
      std::lock_guard lock(whysMutex);
      whys[job] = std::move(why);
    }
  };
  const auto deliver = [&](size_t job) {
    EntryTestResult result;
    result.kind = kinds[job];
    if (result.kind != EntryTestResult::Kind::kPassed && result.kind != EntryTestResult::Kind::kFolder) {
      std::lock_guard lock(whysMutex);
      if (auto found = whys.find(job); found != whys.end()) {
        result.why = std::move(found->second);
        whys.erase(found);
      }
    }
    report(indices[job], result);
  };
  EntryWorkers::Plan plan;
  plan.threads = threads;
  plan.jobCost = kCostPerEntry;
  return EntryWorkers::Run(archive, file, plan, sizes, work, deliver, poll);
}
