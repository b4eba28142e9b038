#include "engine/ZipNameCounts.h"

#include <algorithm>
#include <functional>

uint64_t ZipNameCounts::KeyOf(std::string_view folded) {
  const uint64_t key = std::hash<std::string_view>{}(folded);
  // 0 marks an empty slot.
  return key != 0 ? key : 1;
}

void ZipNameCounts::Clear() {
  slots_.clear();
  used_ = 0;
  appleDouble_ = 0;
}

size_t ZipNameCounts::Find(uint64_t key) const {
  // The table's size is a power of two and never full: a probe ends at the
  // key or at an empty slot.
  const size_t mask = slots_.size() - 1;
  // The hash's high bits mix better than its low ones.
  size_t i = static_cast<size_t>(key ^ (key >> 29)) & mask;
  while (slots_[i].key != key && slots_[i].key != 0) i = (i + 1) & mask;
  return i;
}

int32_t ZipNameCounts::Count(std::string_view folded) const {
  if (slots_.empty()) return 0;
  return slots_[Find(KeyOf(folded))].count;
}

void ZipNameCounts::Add(std::string_view folded, int32_t delta) {
  // At most half full, so that probes stay short.
  if (2 * (used_ + 1) > slots_.size()) Grow();
  const uint64_t key = KeyOf(folded);
  Slot& slot = slots_[Find(key)];
  if (slot.key == 0) {
    slot.key = key;
    ++used_;
  }
  slot.count += delta;
  const size_t slash = folded.find_last_of('/');
  if (folded.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with("._")) {
    appleDouble_ += delta;
  }
}

void ZipNameCounts::Grow() {
  std::vector<Slot> old(std::max<size_t>(64, 2 * slots_.size()));
  old.swap(slots_);
  for (const Slot& s : old) {
    if (s.key != 0) slots_[Find(s.key)] = s;
  }
}
