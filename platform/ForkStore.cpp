/*
 * Implements the shared parts of the fork stores: Finder information accessors, the process-wide
 * current store behind a mutex, a per-thread text for the last failure, the mapping from errno
 * values to File Manager codes, the default hooks subclasses may override, the set-aside steps of
 * ItemReplaced, and the table of open resource forks. OpenRF asks the subclass's MakeFork for an
 * OpenFork and files it in open_ under a reference number, with its mark, write permission and any
 * failure; the other calls look the entry up, keep the mark themselves and leave the bytes to the
 * OpenFork, and FSClose takes the entry out and commits or discards it.
 */
#include "platform/ForkStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/AppleDoubleStore.h"
#include "platform/ExtfsStore.h"
#include "platform/ForkFiles.h"

namespace fs = std::filesystem;

// --- FinderInfo ----------------------------------------------------------

namespace {
std::string fourBytes(const std::array<uint8_t, 32>& bytes, size_t at) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + at, 4);
}

void setFourBytes(std::array<uint8_t, 32>& bytes, size_t at, const std::string& value) {
  for (size_t i = 0; i < 4; ++i) {
    // "TXT" becomes "TXT ", an empty value four zero bytes, and a value longer than four
    // characters loses the rest.
    char c = i < value.size() ? value[i] : value.empty() ? '\0' : ' ';
    bytes[at + i] = static_cast<uint8_t>(c);
  }
}
}  // namespace

std::string FinderInfo::Type() const { return fourBytes(bytes, 0); }
std::string FinderInfo::Creator() const { return fourBytes(bytes, 4); }
void FinderInfo::SetType(const std::string& type) { setFourBytes(bytes, 0, type); }
void FinderInfo::SetCreator(const std::string& creator) { setFourBytes(bytes, 4, creator); }
// The flags are the big-endian word at offsets 8 and 9: bytes 0x01 and 0x00 give 0x0100,
// kHasBeenInited.
uint16_t FinderInfo::Flags() const { return static_cast<uint16_t>(bytes[8] << 8 | bytes[9]); }

void FinderInfo::SetFlags(uint16_t flags) {
  bytes[8] = static_cast<uint8_t>(flags >> 8);
  bytes[9] = static_cast<uint8_t>(flags);
}

bool FinderInfo::IsZero() const {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// --- The process-wide store --------------------------------------------------

namespace {
std::mutex& currentMutex() {
  // Function-local statics are built on first use, so the mutex and the store exist whenever
  // Current or Install is first called.
  static std::mutex m;
  return m;
}

ForkStorePtr& currentStore() {
  static ForkStorePtr store;
  return store;
}

std::string& lastErrorText() {
  // thread_local, so each thread reads only the text of its own failures.
  thread_local std::string text;
  return text;
}
}  // namespace

ForkStore::~ForkStore() = default;

ForkStorePtr ForkStore::Current() {
  std::lock_guard<std::mutex> lock(currentMutex());
  ForkStorePtr& store = currentStore();
  // Also after Install(nullptr): the next call builds a fresh AppleDouble store.
  if (!store) store = std::make_shared<AppleDoubleStore>();
  // A caller holding the returned pointer keeps this store alive even after Install puts in
  // another.
  return store;
}

bool ForkStore::Select(const std::string& name) {
  // The store is built before Install is called, so an unknown name returns early and the current
  // store stays.
  ForkStorePtr store;
  if (name == "appledouble") {
    store = std::make_shared<AppleDoubleStore>();
  } else if (name == "extfs") {
    store = std::make_shared<ExtfsStore>();
  } else {
    return false;
  }
  Install(std::move(store));
  return true;
}

void ForkStore::Install(ForkStorePtr store) {
  std::lock_guard<std::mutex> lock(currentMutex());
  currentStore() = std::move(store);
}

const std::string& ForkStore::LastErrorText() { return lastErrorText(); }

OSErr ForkStore::Fail(OSErr code, const std::string& text) {
  lastErrorText() = text;
  return code;
}

OSErr ForkStore::ErrFromErrno(int error) {
  switch (error) {
    case 0: return ForkErr::noErr;
    case ENOENT: return ForkErr::fnfErr;
    case ENOTDIR: return ForkErr::dirNFErr;
    case EISDIR: return ForkErr::notAFileErr;
    case EACCES:
    case EPERM: return ForkErr::permErr;
    case EROFS: return ForkErr::wPrErr;
    case ENOSPC:
    case EDQUOT: return ForkErr::dskFulErr;
    case EFBIG: return ForkErr::fsDataTooBigErr;
    case ENAMETOOLONG: return ForkErr::bdNamErr;
    case EMFILE:
    case ENFILE: return ForkErr::tmfoErr;
    // Any errno value not listed, EXDEV for one, becomes a plain ioErr.
    default: return ForkErr::ioErr;
  }
}

OSErr ForkStore::FailErrno(int error, const std::string& what, const fs::path& path) {
  return Fail(ErrFromErrno(error), what + " " + path.string() + ": " + std::strerror(error));
}

OSErr ForkStore::CheckItem(const fs::path& item, bool forWriting, OSErr lockedCode, bool& isFolder) {
  struct stat st {};
  isFolder = false;
  // lstat examines a symbolic link itself: a link whose target is missing still exists here, and
  // it is neither a folder nor a regular file.
  if (item.empty() || ::lstat(item.c_str(), &st) != 0) {
    return Fail(ForkErr::fnfErr, "no such file: " + item.string());
  }
  isFolder = S_ISDIR(st.st_mode);
  // Locked means a regular file with the owner write bit clear: mode 0444 fails, 0644 passes;
  // folders and links never count as locked.
  if (forWriting && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    return Fail(lockedCode, "file is locked: " + item.string());
  }
  return ForkErr::noErr;
}

OSErr ForkStore::FailLink(const fs::path& path) {
  return Fail(ForkErr::ioErr, "won't write through the symbolic link " + path.string());
}

OSErr ForkStore::RefuseLink(const fs::path& path) {
  struct stat st {};
  // A missing path, like any lstat failure, answers noErr; only an existing link is refused.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return FailLink(path);
  return ForkErr::noErr;
}

OSErr ForkStore::GetForkInfo(const fs::path& file, int64_t& rsrcLength, FinderInfo& info) {
  // Two separate lookups; a store that can answer both in one look overrides this.
  rsrcLength = ResourceForkLength(file);
  return GetFinderInfo(file, info);
}

std::optional<std::unordered_set<std::string>> ForkStore::ItemsWithStoreFiles(
    const fs::path&, const std::vector<std::string>&) {
  return std::nullopt;
}

std::vector<fs::path> ForkStore::StoreFilePaths(const fs::path&) { return {}; }

OSErr ForkStore::ModificationDateChanged(const fs::path&, int64_t) { return ForkErr::noErr; }

OSErr ForkStore::CheckStoreFolders(const fs::path&) { return ForkErr::noErr; }

OSErr ForkStore::ItemReplaced(const fs::path& from, const fs::path& to,
                              const std::function<int()>& moveItem) {
  // Checked before anything moves, so a store folder that is a link fails with nothing to undo.
  if (OSErr err = CheckStoreFolders(to)) return err;
  // Aside names start with "._": listings never show them, and an orphan
  // that a crash leaves is taken by RemoveOrphans.
  std::vector<std::pair<fs::path, fs::path>> aside;
  auto putBack = [&aside] {
    // Each set-aside store file is renamed back to the name it had.
    for (const auto& [original, moved] : aside) ::rename(moved.c_str(), original.c_str());
  };
  for (const fs::path& path : StoreFilePaths(to)) {
    struct stat st {};
    // A store file that isn't there has nothing to set aside; lstat makes a link store file move
    // as the link itself.
    if (::lstat(path.c_str(), &st) != 0) continue;
    fs::path moved;
    if (int error = forkfiles::MoveAside(path, "._pellarc-old-", moved)) {
      putBack();
      return FailErrno(error, "cannot move aside", path);
    }
    aside.emplace_back(path, moved);
  }
  // The replaced item's store files are already out of the way, so moving `from`'s store files to
  // `to` can't overwrite them.
  if (OSErr err = ItemRenamed(from, to)) {
    putBack();
    return err;
  }
  if (int error = moveItem()) {
    // `from`'s store files go back before the old ones return; this call's result is ignored
    // because the failed move of the item is what is reported.
    ItemRenamed(to, from);
    putBack();
    return FailErrno(error, "cannot replace", to);
  }
  // The old store files are unlinked only after the item itself has moved, the last step that can
  // fail.
  for (const auto& entry : aside) ::unlink(entry.second.c_str());
  return ForkErr::noErr;
}

// --- File Manager style access ----------------------------------------------

ForkStore::Open* ForkStore::find(int16_t refNum) {
  auto it = open_.find(refNum);
  // A pointer into the std::map stays valid until that entry is erased, which only FSClose does.
  return it == open_.end() ? nullptr : &it->second;
}

OSErr ForkStore::OpenRF(const fs::path& file, int8_t permission, int16_t& refNum) {
  refNum = 0;
  if (permission < fsCurPerm || permission > fsRdWrShPerm) {
    return Fail(ForkErr::paramErr, "bad permission for " + file.string());
  }
  // fsWrPerm, fsRdWrPerm and fsRdWrShPerm open for writing; fsCurPerm and fsRdPerm for reading
  // only.
  bool writing = permission >= fsWrPerm;
  bool isFolder = false;
  if (OSErr err = CheckItem(file, writing, ForkErr::permErr, isFolder)) return err;
  if (isFolder) return Fail(ForkErr::notAFileErr, "a folder has no resource fork: " + file.string());
  // Numbers run from 2 to 32767, 32766 in all, so with at most 30000 in use the search below
  // always finds a free one.
  if (open_.size() >= 30000) return Fail(ForkErr::tmfoErr, "too many forks open");

  Open entry;
  entry.writable = writing;
  if (OSErr err = MakeFork(file, writing, entry.fork)) return err;
  // Skips numbers in use and wraps from 32767 back to 2: with 32767 taken the next tried is 2, so
  // 0 and 1 and negative numbers are never handed out.
  while (open_.count(nextRefNum_) != 0 || nextRefNum_ <= 0) {
    nextRefNum_ = nextRefNum_ >= std::numeric_limits<int16_t>::max() ? 2 : nextRefNum_ + 1;
  }
  refNum = nextRefNum_;
  open_.emplace(refNum, std::move(entry));
  // The next search starts after the number just given, wrapping to 2 after 32767, so a closed
  // number is not reused at once.
  nextRefNum_ = refNum >= std::numeric_limits<int16_t>::max() ? 2 : static_cast<int16_t>(refNum + 1);
  return ForkErr::noErr;
}

OSErr ForkStore::GetEOF(int16_t refNum, int32_t& logicalEOF) {
  logicalEOF = 0;
  Open* o = find(refNum);
  if (!o) return Fail(ForkErr::rfNumErr, "no fork open as " + std::to_string(refNum));
  int64_t length = o->fork->Length();
  // The File Manager end of file is 32 bits, so a fork of 2 GB or more can't be reported.
  if (length > std::numeric_limits<int32_t>::max()) {
    return Fail(ForkErr::fsDataTooBigErr, "resource fork larger than 2 GB");
  }
  logicalEOF = static_cast<int32_t>(length);
  return ForkErr::noErr;
}

OSErr ForkStore::SetEOF(int16_t refNum, int32_t logicalEOF) {
  Open* o = find(refNum);
  if (!o) return Fail(ForkErr::rfNumErr, "no fork open as " + std::to_string(refNum));
  if (!o->writable) return Fail(ForkErr::wrPermErr, "fork is open for reading only");
  if (logicalEOF < 0) return Fail(ForkErr::paramErr, "negative end of file");
  OSErr err = o->fork->SetLength(logicalEOF);
  if (err != ForkErr::noErr) {
    // A fork whose length could not be set is marked failed, so FSClose discards it instead of
    // committing.
    o->failed = err;
    return err;
  }
  // Cutting pulls the mark back to the new end: mark 100 and SetEOF 40 leave the mark at 40;
  // extending leaves it where it was.
  o->mark = std::min<int64_t>(o->mark, logicalEOF);
  return ForkErr::noErr;
}

OSErr ForkStore::FSRead(int16_t refNum, int32_t& count, void* buffer) {
  int32_t wanted = count;
  count = 0;
  Open* o = find(refNum);
  if (!o) return Fail(ForkErr::rfNumErr, "no fork open as " + std::to_string(refNum));
  if (wanted < 0) return Fail(ForkErr::paramErr, "negative read count");
  // Clamped at zero, so a mark at or past the end reads nothing.
  int64_t available = std::max<int64_t>(0, o->fork->Length() - o->mark);
  // With length 100, mark 90 and count 20, n is 10: ten bytes come back with eofErr.
  int32_t n = static_cast<int32_t>(std::min<int64_t>(wanted, available));
  if (n > 0) {
    int32_t got = n;
    OSErr err = o->fork->ReadAt(o->mark, got, buffer);
    // The mark and count move by the bytes actually read, also when ReadAt fails part-way.
    o->mark += got;
    count = got;
    if (err != ForkErr::noErr) return err;
    n = got;
  }
  return n < wanted ? ForkErr::eofErr : ForkErr::noErr;
}

OSErr ForkStore::FSWrite(int16_t refNum, int32_t& count, const void* buffer) {
  int32_t wanted = count;
  count = 0;
  Open* o = find(refNum);
  if (!o) return Fail(ForkErr::rfNumErr, "no fork open as " + std::to_string(refNum));
  if (!o->writable) return Fail(ForkErr::wrPermErr, "fork is open for reading only");
  if (wanted < 0) return Fail(ForkErr::paramErr, "negative write count");
  // The sum is taken in 64 bits and checked before any byte is written; the fork is also marked
  // failed, so FSClose drops it.
  if (o->mark + wanted > std::numeric_limits<int32_t>::max()) {
    o->failed = ForkErr::fsDataTooBigErr;
    return Fail(ForkErr::fsDataTooBigErr, "resource fork would pass 2 GB");
  }
  int32_t done = wanted;
  // A count of zero writes nothing and succeeds.
  OSErr err = wanted > 0 ? o->fork->WriteAt(o->mark, done, buffer) : ForkErr::noErr;
  o->mark += done;
  count = done;
  // A fork that missed some bytes must not replace the old one at close.
  if (err == ForkErr::noErr && done < wanted) err = Fail(ForkErr::ioErr, "short write");
  if (err != ForkErr::noErr) o->failed = err;
  return err;
}

OSErr ForkStore::GetFPos(int16_t refNum, int32_t& position) {
  position = 0;
  Open* o = find(refNum);
  if (!o) return Fail(ForkErr::rfNumErr, "no fork open as " + std::to_string(refNum));
  position = static_cast<int32_t>(o->mark);
  return ForkErr::noErr;
}

OSErr ForkStore::SetFPos(int16_t refNum, int16_t posMode, int32_t offset) {
  Open* o = find(refNum);
  if (!o) return Fail(ForkErr::rfNumErr, "no fork open as " + std::to_string(refNum));
  int64_t length = o->fork->Length();
  int64_t target = 0;
  switch (posMode) {
    // fsAtMark ignores the offset and makes no checks.
    case fsAtMark: return ForkErr::noErr;
    case fsFromStart: target = offset; break;
    // From the end the offset is usually negative: length 100 and offset -10 give 90.
    case fsFromLEOF: target = length + offset; break;
    case fsFromMark: target = o->mark + offset; break;
    default: return Fail(ForkErr::paramErr, "bad positioning mode");
  }
  if (target < 0) return Fail(ForkErr::posErr, "position before the start of the fork");
  // On either error the mark is left where it was.
  if (target > length) return Fail(ForkErr::eofErr, "position past the end of the fork");
  o->mark = target;
  return ForkErr::noErr;
}

OSErr ForkStore::FSClose(int16_t refNum) {
  auto it = open_.find(refNum);
  if (it == open_.end()) return Fail(ForkErr::rfNumErr, "no fork open as " + std::to_string(refNum));
  // The entry is moved out and erased first, so the reference number is free whatever Commit or
  // Discard then does.
  Open entry = std::move(it->second);
  open_.erase(it);
  // A fork open for reading is simply destroyed with the entry.
  if (!entry.writable) return ForkErr::noErr;
  if (entry.failed != ForkErr::noErr) {
    entry.fork->Discard();
    // The code of the last failed write or SetEOF comes back instead of Commit's.
    return entry.failed;
  }
  return entry.fork->Commit();
}
