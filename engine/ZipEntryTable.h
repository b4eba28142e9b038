#pragma once
// The entries of an archive opened for reading, held compactly: the central
// directory's bytes in one block and, for each entry, where its record starts
// in it. Listing or testing a large archive then costs a few bytes per entry
// beyond the directory itself, instead of an object with its own blocks for
// every entry.
//
// An entry object is made when asked for and not kept once nobody holds it:
// a listing has one entry in memory at a time. While someone holds an entry,
// asking again gives that same object. An entry that was changed is held
// until the table is cleared, so that its changes stay; the message of an
// entry's last failure outlives the object as well. Nothing here is changed
// by the records' own bytes: what an entry changes lives in the entry.
//
// The table holds the entries it keeps and they hold the archive's shared
// state, which holds the table: Clear breaks the circle (ZipArchive::Close).
// Entries are numbered from 0 here; ZipArchive numbers them from 1.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class ZipEntry;
class ZipArchiveData;

class ZipEntryTable {
 public:
  // `records` are the offsets in `directory` of the central records, each
  // complete (46 bytes, name, extra field and comment) and checked by the
  // caller.
  void Assign(std::shared_ptr<const std::string> directory, std::vector<uint32_t> records);
  // Forgets every entry. Entries held elsewhere stay valid objects.
  void Clear();
  bool Empty() const { return records_.empty(); }
  // What Assign was given.
  const std::shared_ptr<const std::string>& Directory() const { return directory_; }
  const std::vector<uint32_t>& Records() const { return records_; }
  size_t Count() const { return records_.size(); }

  // The entry at `index`, made now unless someone holds it already.
  std::shared_ptr<ZipEntry> Entry(const std::shared_ptr<ZipArchiveData>& d, size_t index);
  // Calls `look` with the entry at `index`: the object someone holds, or
  // one that lives for the call only.
  void LookAt(const std::shared_ptr<ZipArchiveData>& d, size_t index,
              const std::function<void(const ZipEntry&)>& look) const;
  // The entry's local header offset without making the entry (see
  // ZipEntry::LocalHeaderOffset).
  uint64_t LocalHeaderOffset(size_t index, int64_t extraBytes) const;
  // The entry's uncompressed size without making the entry (see
  // ZipEntry::Size64).
  uint64_t Size64(size_t index) const;

  // For the entries this table made: `entry` departs from its record and
  // must be kept.
  void Hold(size_t index, std::shared_ptr<ZipEntry> entry);
  // `entry` is going away; `message` is its last failure's.
  void Released(size_t index, const ZipEntry* entry, std::string message);

 private:
  std::shared_ptr<const std::string> directory_;
  std::vector<uint32_t> records_;
  // The entry object of each index while one exists; sized on first use.
  std::vector<ZipEntry*> made_;
  std::unordered_map<size_t, std::shared_ptr<ZipEntry>> held_;
  std::unordered_map<size_t, std::string> messages_;
};
