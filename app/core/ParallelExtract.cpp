#include "app/core/ParallelExtract.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <unordered_map>
#include <system_error>

#include "engine/ZipArchive.h"
#include "engine/ZipMacCompanion.h"

namespace {

// Files of a large folder where nothing renames itself go out in runs of
// this many, so that the workers share it.
constexpr size_t kRunLength = 64;
// What making a file costs besides its data, in bytes of inflating that take
// as long: for weighing folders against each other.
constexpr uint64_t kCostPerFile = 8192;

struct Job {
  std::vector<size_t> items;
  uint64_t size = 0;
  // Whether an entry of it may rename itself onto a later one's name.
  bool renames = false;
};

// What became of an item.
enum class State : char { kWaiting, kExtracted, kForCaller };

}  // namespace

std::string ParallelExtract::FolderKey(const FolderItem& destination) {
  const std::string& path = destination.Path().native();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool ParallelExtract::Run(ZipArchive& archive, const FolderItem& file, int threads,
                          bool macBinary, const std::vector<Item>& items,
                          const std::function<void(size_t, const Outcome*)>& deliver,
                          const EntryWorkers::Poll& poll) {
  // The workers' share, folder by folder: up to the folder's first item that
  // stays with the caller, since what that item decides (a rename to a free
  // name, say) must come before anything after it in its folder.
  struct Folder {
    std::vector<size_t> items;
    bool renames = false;
    bool closed = false;
  };
  std::unordered_map<std::string, Folder> folders;
  std::vector<std::string> folderOrder;
  for (size_t k = 0; k < items.size(); ++k) {
    const Item& item = items[k];
    if (item.mode == Mode::kDone || !item.destination) continue;
    const std::string key = FolderKey(*item.destination);
    auto [it, added] = folders.try_emplace(key);
    if (added) folderOrder.push_back(key);
    Folder& folder = it->second;
    if (folder.closed) continue;
    if (item.mode == Mode::kCaller) {
      folder.closed = true;
      continue;
    }
    folder.items.push_back(k);
    folder.renames = folder.renames || item.mayRename;
  }
  // A folder is one job, so that each thread makes files in folders of its
  // own (making files in one folder from two threads makes them wait for each
  // other in the file system); a folder that holds a large share of the work
  // goes out in runs, unless an entry in it may rename itself.
  const auto weight = [&](size_t k) {
    return archive.Entry(items[k].index)->Size64() + kCostPerFile;
  };
  uint64_t total = 0;
  for (const auto& [key, folder] : folders) {
    for (size_t k : folder.items) total += weight(k);
  }
  const uint64_t largeFolder = total / (4 * static_cast<uint64_t>(std::max(threads, 1)));
  std::vector<Job> jobs;
  std::vector<size_t> jobOf(items.size(), SIZE_MAX);
  for (const std::string& key : folderOrder) {
    const Folder& folder = folders[key];
    uint64_t work = 0;
    for (size_t k : folder.items) work += weight(k);
    const bool whole = folder.renames || work <= largeFolder;
    for (size_t at = 0; at < folder.items.size();) {
      const size_t length = whole ? folder.items.size() : kRunLength;
      Job job;
      job.renames = folder.renames;
      for (size_t n = 0; n < length && at < folder.items.size(); ++n, ++at) {
        job.items.push_back(folder.items[at]);
      }
      jobs.push_back(std::move(job));
    }
  }
  // Jobs numbered by their first item, so that the one the caller waits for
  // next is the first one handed back.
  std::sort(jobs.begin(), jobs.end(),
            [](const Job& a, const Job& b) { return a.items.front() < b.items.front(); });
  std::vector<uint64_t> sizes;
  sizes.reserve(jobs.size());
  for (size_t j = 0; j < jobs.size(); ++j) {
    for (size_t k : jobs[j].items) {
      jobOf[k] = j;
      jobs[j].size += archive.Entry(items[k].index)->Size64();
    }
    sizes.push_back(jobs[j].size);
  }

  std::vector<Outcome> outcomes(items.size());
  std::vector<State> states(items.size(), State::kWaiting);
  const auto work = [&](ZipArchive& own, size_t j) {
    bool stopped = false;
    for (size_t k : jobs[j].items) {
      const Item& item = items[k];
      if (!stopped && jobs[j].renames) {
        // Taken since it was planned: an entry before it in the folder got
        // this name back. The caller asks, as it would have.
        std::error_code ec;
        stopped = std::filesystem::exists(
            std::filesystem::symlink_status(item.destination->Path(), ec));
      }
      if (stopped) {
        states[k] = State::kForCaller;
        continue;
      }
      const ZipEntryPtr entry = own.Entry(item.index);
      Outcome& outcome = outcomes[k];
      outcome.ok = entry->Extract(item.destination, macBinary, outcome.extracted);
      if (!outcome.ok) {
        outcome.error = entry->ErrorMessage();
      } else if (item.companion != 0) {
        std::string why;
        if (!zipmac::ApplyCompanion(*own.Entry(item.companion), outcome.extracted, why)) {
          outcome.companionError = why;
        }
      }
      states[k] = State::kExtracted;
    }
  };

  // Items go back in order, each once its job is back (or when it has none).
  size_t next = 0;
  std::vector<char> jobBack(jobs.size(), 0);
  bool stopped = false;
  const auto handBack = [&] {
    while (next < items.size() && !stopped) {
      const size_t j = jobOf[next];
      if (j != SIZE_MAX && !jobBack[j]) return;
      const bool fromWorker = j != SIZE_MAX && states[next] == State::kExtracted;
      deliver(next, fromWorker ? &outcomes[next] : nullptr);
      if (fromWorker) outcomes[next] = Outcome();
      ++next;
    }
  };
  const auto jobDone = [&](size_t j) {
    jobBack[j] = 1;
    handBack();
  };
  EntryWorkers::Plan plan;
  plan.threads = threads;
  const bool finished = EntryWorkers::Run(archive, file, plan, sizes, work, jobDone,
                                          [&](uint64_t bytes) {
                                            if (!stopped && poll(bytes)) stopped = true;
                                            return stopped;
                                          });
  if (!finished || stopped) return false;
  handBack();
  return !stopped;
}
