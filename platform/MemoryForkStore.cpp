/*
 * Keeps each item's fork bytes, Finder info and creation date in one record, keyed by the item's
 * path with its folder normalized. tidy drops any record left holding nothing, so ItemCount counts
 * only items with data. Opening a fork copies the stored bytes into a Fork. Writes change that
 * copy, and only Commit on a fork opened for writing stores it back, so Discard leaves the record
 * as it was. Most operations first ask fault, which counts down that operation's skip and then
 * returns the injected code once. Deletes, renames and replacements erase or move records to
 * follow the real files.
 */
#include "platform/MemoryForkStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/ForkFiles.h"

namespace fs = std::filesystem;

// Holds its own copy of the bytes and a reference to the store, which must outlive it.
class MemoryForkStore::Fork : public ForkStore::OpenFork {
 public:
  Fork(MemoryForkStore& store, std::string key, std::string bytes, bool writing)
      : store_(store), key_(std::move(key)), bytes_(std::move(bytes)), writing_(writing) {}

  int64_t Length() override { return static_cast<int64_t>(bytes_.size()); }

  // Growing pads with zero bytes.
  OSErr SetLength(int64_t length) override {
    if (OSErr err = store_.fault(Op::SetEOF)) return Fail(err, "injected SetEOF failure");
    bytes_.resize(static_cast<size_t>(length));
    return ForkErr::noErr;
  }

  // Copies count bytes without checking the range, so the caller keeps position plus count within
  // Length. On an injected fault, count becomes 0.
  OSErr ReadAt(int64_t position, int32_t& count, void* buffer) override {
    if (OSErr err = store_.fault(Op::Read)) {
      count = 0;
      return Fail(err, "injected read failure");
    }
    std::memcpy(buffer, bytes_.data() + position, static_cast<size_t>(count));
    return ForkErr::noErr;
  }

  OSErr WriteAt(int64_t position, int32_t& count, const void* buffer) override {
    if (OSErr err = store_.fault(Op::Write)) {
      count = 0;
      return Fail(err, "injected write failure");
    }
    OSErr result = ForkErr::noErr;
    // With a limit of 100, a write of 20 at position 90 becomes 10 bytes and returns dskFulErr. At
    // or past the limit, count becomes 0 and nothing is copied.
    if (store_.writeLimit_ && position + count > *store_.writeLimit_) {
      count = static_cast<int32_t>(std::max<int64_t>(0, *store_.writeLimit_ - position));
      result = Fail(ForkErr::dskFulErr, "disk full (write limit)");
    }
    // A write beyond the end first grows the copy, filling any gap with zeros.
    size_t end = static_cast<size_t>(position + count);
    if (bytes_.size() < end) bytes_.resize(end);
    std::memcpy(bytes_.data() + position, buffer, static_cast<size_t>(count));
    return result;
  }

  // A reading fork commits nothing and cannot fail. A writer's bytes replace the record's fork,
  // creating the record if needed. tidy then drops the record if the fork is empty and nothing
  // else is stored.
  OSErr Commit() override {
    if (!writing_) return ForkErr::noErr;
    if (OSErr err = store_.fault(Op::Commit)) return Fail(err, "injected commit failure");
    store_.records_[key_].fork = std::move(bytes_);
    store_.tidy(key_);
    return ForkErr::noErr;
  }

  void Discard() override {}

 private:
  MemoryForkStore& store_;
  std::string key_;
  std::string bytes_;
  bool writing_;
};

// Only the folder is normalized, lexically, so a/./b/f and a/b/f give one key. Symbolic links are
// not resolved.
std::string MemoryForkStore::key(const fs::path& item) {
  fs::path folder;
  std::string name;
  forkfiles::Split(item, folder, name);
  return (folder.lexically_normal() / name).string();
}

// Replaces any earlier fault for the same operation.
void MemoryForkStore::InjectFault(Op op, OSErr code, int skip) { faults_[op] = {skip, code}; }

void MemoryForkStore::ClearFaults() {
  faults_.clear();
  writeLimit_.reset();
}

// With skip 2, the first two calls return noErr and the third returns the code and removes the
// fault.
OSErr MemoryForkStore::fault(Op op) {
  auto it = faults_.find(op);
  if (it == faults_.end()) return ForkErr::noErr;
  if (it->second.first > 0) {
    --it->second.first;
    return ForkErr::noErr;
  }
  OSErr code = it->second.second;
  faults_.erase(it);
  return code;
}

void MemoryForkStore::tidy(const std::string& k) {
  auto it = records_.find(k);
  if (it != records_.end() && it->second.Empty()) records_.erase(it);
}

// The fault is checked before anything else, so an injected open failure leaves fork unset. A
// writer also starts from the stored bytes.
OSErr MemoryForkStore::MakeFork(const fs::path& file, bool forWriting, std::unique_ptr<OpenFork>& fork) {
  if (OSErr err = fault(forWriting ? Op::OpenForWriting : Op::OpenForReading)) {
    return Fail(err, "injected open failure");
  }
  std::string k = key(file);
  auto it = records_.find(k);
  std::string bytes = it == records_.end() ? std::string() : it->second.fork;
  // A reader works on what the fork was when it was opened, as one reading
  // a file that gets replaced does.
  fork = std::make_unique<Fork>(*this, k, std::move(bytes), forWriting);
  return ForkErr::noErr;
}

int64_t MemoryForkStore::ResourceForkLength(const fs::path& file) {
  auto it = records_.find(key(file));
  return it == records_.end() ? 0 : static_cast<int64_t>(it->second.fork.size());
}

// An item with no record gets a default FinderInfo. This never fails.
OSErr MemoryForkStore::GetFinderInfo(const fs::path& item, FinderInfo& info) {
  auto it = records_.find(key(item));
  info = it == records_.end() ? FinderInfo() : it->second.info;
  return ForkErr::noErr;
}

// CheckItem runs before fault, so an item it rejects fails without using up an injected fault.
OSErr MemoryForkStore::SetFinderInfo(const fs::path& item, const FinderInfo& info) {
  bool isFolder = false;
  if (OSErr err = CheckItem(item, true, ForkErr::fLckdErr, isFolder)) return err;
  if (OSErr err = fault(Op::SetFinderInfo)) return Fail(err, "injected Finder info failure");
  std::string k = key(item);
  records_[k].info = info;
  tidy(k);
  return ForkErr::noErr;
}

OSErr MemoryForkStore::GetCreationDate(const fs::path& item, std::optional<int64_t>& unixTime) {
  auto it = records_.find(key(item));
  unixTime = it == records_.end() ? std::nullopt : it->second.created;
  return ForkErr::noErr;
}

OSErr MemoryForkStore::SetCreationDate(const fs::path& item, std::optional<int64_t> unixTime) {
  bool isFolder = false;
  if (OSErr err = CheckItem(item, false, ForkErr::noErr, isFolder)) return err;
  if (OSErr err = fault(Op::SetCreationDate)) return Fail(err, "injected date failure");
  std::string k = key(item);
  records_[k].created = unixTime;
  tidy(k);
  return ForkErr::noErr;
}

OSErr MemoryForkStore::ItemDeleted(const fs::path& item) {
  records_.erase(key(item));
  return ForkErr::noErr;
}

// A record at the target's own key is replaced, but records below it are not erased. Keys are
// matched on whole path parts: with a as x/d, x/d/f moves to b plus /f, while x/de stays. Moved
// records are collected apart and inserted after the loop, so the loop never meets keys it has
// just made.
OSErr MemoryForkStore::ItemRenamed(const fs::path& from, const fs::path& to) {
  std::string a = key(from);
  std::string b = key(to);
  records_.erase(b);
  // A folder's contents move with it.
  std::map<std::string, Record> moved;
  for (auto it = records_.begin(); it != records_.end();) {
    const std::string& k = it->first;
    if (k == a || (k.size() > a.size() && k.compare(0, a.size(), a) == 0 && k[a.size()] == '/')) {
      moved.emplace(b + k.substr(a.size()), std::move(it->second));
      it = records_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& entry : moved) records_[entry.first] = std::move(entry.second);
  return ForkErr::noErr;
}

// moveItem runs first; if it fails, no record changes. Only the source's own record moves, unlike
// ItemRenamed.
OSErr MemoryForkStore::ItemReplaced(const fs::path& from, const fs::path& to,
                                    const std::function<int()>& moveItem) {
  const std::string a = key(from);
  const std::string b = key(to);
  if (int error = moveItem()) return FailErrno(error, "cannot replace", to);
  records_.erase(b);
  auto it = records_.find(a);
  if (it != records_.end()) {
    records_[b] = std::move(it->second);
    records_.erase(a);
  }
  return ForkErr::noErr;
}

// Checks records at any depth below folder, but not folder itself. lstat is used so that a
// symbolic link whose target is gone still counts as present.
void MemoryForkStore::RemoveOrphans(const fs::path& folder) {
  std::string prefix = key(folder) + "/";
  for (auto it = records_.begin(); it != records_.end();) {
    struct stat st {};
    bool inside = it->first.compare(0, prefix.size(), prefix) == 0;
    if (inside && ::lstat(it->first.c_str(), &st) != 0) {
      it = records_.erase(it);
    } else {
      ++it;
    }
  }
}
