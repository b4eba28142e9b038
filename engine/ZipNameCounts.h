#pragma once
// How many entries of an archive's list have each case-folded raw path, so
// that an add into a large archive looks for namesakes only when there are
// some.
//
// A path is known by a 64-bit hash of its folded form, in one flat table:
// adding tens of thousands of small files looks a path up twice a file, and
// a table of strings cost more than compressing such a file. Two paths that
// share a hash share a count; the count then says "maybe" for a path that has
// no namesake, which costs the caller one look through the list, never a
// namesake missed. For that the counts are kept exact: whoever takes entries
// off the list takes their counts back.
#include <cstdint>
#include <string_view>
#include <vector>

class ZipNameCounts {
 public:
  void Clear();
  // The count for a folded path; 0 when it was never counted.
  int32_t Count(std::string_view folded) const;
  // Changes the count for a folded path by `delta`.
  void Add(std::string_view folded, int32_t delta);
  // Whether any counted path names an AppleDouble file ("._" name): most
  // archives hold none, and then no file has a stale one to drop.
  bool AnyAppleDouble() const { return appleDouble_ > 0; }

 private:
  struct Slot {
    uint64_t key = 0;  // 0: empty
    int32_t count = 0;
  };
  static uint64_t KeyOf(std::string_view folded);
  size_t Find(uint64_t key) const;
  void Grow();

  std::vector<Slot> slots_;
  size_t used_ = 0;
  int64_t appleDouble_ = 0;
};
