// Adding a path that the archive holds already replaces the entry there, as
// zip and 7-Zip update: the new entry takes the old one's place in the list,
// and the old one's bytes become free space, reclaimed by the next Compact.
// Nothing changes on disk but the directory, which is written once at the
// end, so the replacement is part of the same change as the add.
//
// An add's bytes may still sit in the stream's buffer when it is listed; if
// writing them fails later, the add is taken back (z_takeBackUnwritten) and
// what it replaced must come back, or the failure would cost an entry that
// was safe before the change began.
#include <algorithm>

#include "engine/ZipArchive.h"
#include "engine/ZipFormat.h"
#include "platform/TextCompare.h"

namespace central = zipformat::central;

int32_t ZipArchive::z_listEntry(const ZipEntryPtr& entry) {
  auto& entries = d->entries_1;
  if (nameCountsVersion != d->listVersion()) {
    nameCounts.Clear();
    for (size_t i = 1; i < entries.size(); ++i) nameCounts.Add(FoldCase(entries[i]->RawPath()), 1);
  }
  const std::string path = entry->RawPath();
  const std::string folded = FoldCase(path);
  size_t place = 0;
  if (nameCounts.Count(folded) > 0) {
    Replaced gone{entry, {}};
    size_t erased = 0;
    for (size_t i = 1; i < entries.size();) {
      if (!entries[i]->SameRawPath(path)) {
        ++i;
        continue;
      }
      gone.entries.emplace_back(i + erased, entries[i]);
      if (place == 0) {
        place = i;
        entries[i] = entry;
        ++i;
      } else {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        ++erased;
      }
    }
    if (place != 0) {
      nameCounts.Add(folded, -static_cast<int32_t>(gone.entries.size()));
      replaced.push_back(std::move(gone));
      dirSizeCache = -1;
    }
  }
  if (place == 0) {
    entries.push_back(entry);
    place = entries.size() - 1;
  }
  nameCounts.Add(folded, 1);
  d->forgetEntryOffsets();
  nameCountsVersion = d->listVersion();
  return static_cast<int32_t>(place);
}

void ZipArchive::z_restoreReplaced(int64_t cut) {
  auto& entries = d->entries_1;
  bool restored = false;
  // Latest first: an entry that replaced another may itself have been
  // replaced since.
  for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
    if (static_cast<int64_t>(it->by->LocalHeaderOffset()) < cut) continue;
    const auto at = std::find(entries.begin() + 1, entries.end(), it->by);
    if (at == entries.end()) continue;
    *at = it->entries.front().second;
    for (size_t k = 1; k < it->entries.size(); ++k) {
      const size_t index = std::min(it->entries[k].first, entries.size());
      entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(index), it->entries[k].second);
    }
    restored = true;
  }
  replaced.erase(std::remove_if(replaced.begin(), replaced.end(),
                                [&](const Replaced& r) {
                                  return static_cast<int64_t>(r.by->LocalHeaderOffset()) >= cut;
                                }),
                 replaced.end());
  if (restored) {
    dirSizeCache = -1;
    d->forgetEntryOffsets();
  }
}
