// Adding a file in the macOS form: its data fork as a plain entry, then its
// Finder information and resource fork as the AppleDouble entry macOS tools
// look for. The two go in together or not at all: a data entry whose
// AppleDouble entry failed would be the file without its fork.
#include <algorithm>
#include <limits>

#include "engine/MacOSForm.h"
#include "engine/ZipArchive.h"
#include "engine/ZipFormat.h"
#include "engine/ZipWriteSupport.h"
#include "platform/TextCompare.h"
#include "streams/FileReader.h"
#include "streams/RsrcForkReader.h"

namespace central = zipformat::central;

namespace {
constexpr int32_t kCodeParam = -50;
const char kMsgForkTooLargeForAppleDouble[] =
    "The file has a resource fork of 4 GB or more, which no Macintosh form can hold; add its "
    "data fork alone (--macbinary=never)";
}  // namespace

int64_t ZipArchive::z_addMacOSForm(const FolderItem& item, const FolderItem::Status& status,
                                   const std::string& name, int64_t rsrcLength,
                                   const FinderInfo& info, BinaryStreamPtr opened, bool sizeOnly,
                                   std::shared_ptr<AddJob> job) {
  const int64_t dataLength = status.length;
  const bool paired = macosform::NeedsAppleDouble(rsrcLength, info, item.Name());
  std::string preamble;
  if (paired) {
    // Only a creation date the fork store keeps is one the file system
    // could not: the birth time of a Linux file is no Mac's creation date.
    std::optional<int64_t> created;
    ForkStore::Current()->GetCreationDate(item.Path(), created);
    preamble = macosform::Preamble(info, static_cast<uint32_t>(rsrcLength), created,
                                   status.modified.UnixTime());
  }
  const int64_t pairLength = paired ? static_cast<int64_t>(preamble.size()) + rsrcLength : 0;
  // AppleDouble keeps the resource fork's length in 32 bits; the data fork
  // is an entry of its own, as large as ZIP64 allows.
  if (rsrcLength > std::numeric_limits<uint32_t>::max()) {
    errmsg = kMsgForkTooLargeForAppleDouble;
    return sizeOnly ? -1 : kCodeParam;
  }
  if (sizeOnly) return dataLength + pairLength;

  SeqDataInputStreamPtr dataReader = opened ? std::make_shared<FileReader>(item, std::move(opened))
                                            : std::make_shared<FileReader>(item);
  const int32_t index =
      z_zip(std::move(dataReader), dataLength, nullptr, 0, nullptr, name,
            status.modified, MakeZipExtraField(info.Type(), info.Creator(), std::string()),
            std::move(job));
  if (index <= 0) return index;
  if (!paired) return z_dropStalePair(name, index);

  const ZipEntryPtr dataEntry = d->entries_1[static_cast<size_t>(index)];
  SeqDataInputStreamPtr rsrcReader;
  if (rsrcLength > 0) rsrcReader = std::make_shared<RsrcForkReader>(item);
  auto pair = std::make_shared<macosform::PrefixedStream>(std::move(preamble),
                                                          std::move(rsrcReader), rsrcLength);
  const int32_t pairIndex =
      z_zip(std::move(pair), pairLength, nullptr, 0, nullptr,
            macosform::AppleDoubleName(name), status.modified, nullptr);
  if (pairIndex <= 0) {
    const std::string why = errmsg;
    z_takeBackFrom(static_cast<int64_t>(dataEntry->LocalHeaderOffset()));
    errmsg = why;
    return pairIndex;
  }
  // The pair's entry may have taken the place of an older one before the
  // data entry; the data entry's own place is what the caller asked for.
  const auto at = std::find(d->entries_1.begin() + 1, d->entries_1.end(), dataEntry);
  return static_cast<int32_t>(at - d->entries_1.begin());
}

void ZipArchive::z_takeBackFrom(int64_t cut) {
  auto offsetOf = [](const ZipEntryPtr& e) {
    return static_cast<int64_t>(e->LocalHeaderOffset());
  };
  z_restoreReplaced(cut);
  auto& entries = d->entries_1;
  entries.erase(std::remove_if(entries.begin() + 1, entries.end(),
                               [&](const ZipEntryPtr& e) { return offsetOf(e) >= cut; }),
                entries.end());
  startOfDirInArchive = std::min(startOfDirInArchive, cut);
  dirSizeCache = -1;
  d->forgetEntryOffsets();
  d->dirty = true;
}

int32_t ZipArchive::z_dropStalePair(const std::string& name, int32_t index) {
  // The counts z_listEntry keeps tell without a look at every entry.
  const bool counted = nameCountsVersion == d->listVersion();
  if (counted && !nameCounts.AnyAppleDouble()) return index;
  const std::string pairName = macosform::AppleDoubleName(name);
  if (pairName.empty()) return index;
  auto& entries = d->entries_1;
  const std::string folded = counted ? FoldCase(pairName) : std::string();
  if (counted && nameCounts.Count(folded) == 0) return index;
  const ZipEntryPtr by = entries[static_cast<size_t>(index)];
  std::vector<std::pair<size_t, ZipEntryPtr>> gone;
  size_t erased = 0;
  for (size_t i = 1; i < entries.size();) {
    if (entries[i]->SameRawPath(pairName)) {
      gone.emplace_back(i + erased, entries[i]);
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      ++erased;
    } else {
      ++i;
    }
  }
  if (gone.empty()) return index;
  // Taking the add back puts them back: beside what the file replaced, or
  // in the file's own place when it replaced nothing.
  const auto record = std::find_if(replaced.begin(), replaced.end(),
                                   [&](const Replaced& r) { return r.by == by; });
  const auto dropped = static_cast<int32_t>(gone.size());
  if (record != replaced.end()) {
    record->entries.insert(record->entries.end(), gone.begin(), gone.end());
  } else {
    replaced.push_back({by, std::move(gone)});
  }
  dirSizeCache = -1;
  d->forgetEntryOffsets();
  // Counts that were out of date stay so: the next add counts afresh.
  if (counted) {
    nameCounts.Add(folded, -dropped);
    nameCountsVersion = d->listVersion();
  }
  const auto at = std::find(entries.begin() + 1, entries.end(), by);
  return static_cast<int32_t>(at - entries.begin());
}
