#include "engine/ZipEntryTable.h"

#include "engine/ZipArchiveData.h"
#include "engine/ZipEntry.h"
#include "engine/ZipFormat.h"

void ZipEntryTable::Assign(std::shared_ptr<const std::string> directory,
                           std::vector<uint32_t> records) {
  Clear();
  // Every entry made here counts a reference to the directory. The count is
  // this table's own, apart from the block that holds the directory's
  // string: other threads' tables read that string with every entry they
  // make, and a count changing beside it on another core would make each of
  // those reads wait for the cache line.
  const auto holder = std::make_shared<std::shared_ptr<const std::string>>(std::move(directory));
  directory_ = std::shared_ptr<const std::string>(holder, holder->get());
  records_ = std::move(records);
}

void ZipEntryTable::Clear() {
  // The entries let go here may call Released while they go: the table is
  // empty by then.
  auto held = std::move(held_);
  held_.clear();
  records_.clear();
  made_.clear();
  messages_.clear();
  directory_.reset();
  held.clear();
}

std::shared_ptr<ZipEntry> ZipEntryTable::Entry(const std::shared_ptr<ZipArchiveData>& d,
                                               size_t index) {
  if (made_.empty()) made_.assign(records_.size(), nullptr);
  if (ZipEntry* entry = made_[index]) return entry->shared_from_this();
  auto entry = std::make_shared<ZipEntry>(d, directory_, records_[index], index + 1);
  if (!messages_.empty()) {
    if (auto message = messages_.find(index); message != messages_.end()) {
      entry->errmsg = message->second;
    }
  }
  made_[index] = entry.get();
  return entry;
}

void ZipEntryTable::LookAt(const std::shared_ptr<ZipArchiveData>& d, size_t index,
                           const std::function<void(const ZipEntry&)>& look) const {
  if (!made_.empty() && made_[index]) {
    look(*made_[index]);
    return;
  }
  const ZipEntry entry(d, directory_, records_[index], 0);
  look(entry);
}

uint64_t ZipEntryTable::LocalHeaderOffset(size_t index, int64_t extraBytes) const {
  if (!made_.empty() && made_[index]) return made_[index]->LocalHeaderOffset();
  const std::string_view record = std::string_view(*directory_).substr(records_[index]);
  return ZipEntry::z_wideOf(record).offset + static_cast<uint64_t>(extraBytes);
}

uint64_t ZipEntryTable::Size64(size_t index) const {
  if (!made_.empty() && made_[index]) return made_[index]->Size64();
  return ZipEntry::z_wideOf(std::string_view(*directory_).substr(records_[index])).size;
}

void ZipEntryTable::Hold(size_t index, std::shared_ptr<ZipEntry> entry) {
  if (index < made_.size() && made_[index] == entry.get()) held_[index] = std::move(entry);
}

void ZipEntryTable::Released(size_t index, const ZipEntry* entry, std::string message) {
  if (index >= made_.size() || made_[index] != entry) return;
  made_[index] = nullptr;
  if (!message.empty()) {
    messages_[index] = std::move(message);
  } else if (!messages_.empty()) {
    messages_.erase(index);
  }
}
