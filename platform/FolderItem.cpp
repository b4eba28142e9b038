/*
 * Wraps a path with POSIX calls for what the file system itself answers: existence, kind, length,
 * dates, permissions and listings. Resource forks, Finder information and kept creation dates go
 * to the fork store that ForkStore::Current returns at each call. Count reads a folder once into a
 * shared Listing. Item, Items, ListedKindOf and ItemsWithStoreFiles index that Listing, and
 * Rename, ReplaceItem and Refresh drop it. Finder information falls back to what TypeCreatorTable
 * implies for the name, and SetFinderInfo stores nothing when the two agree. OpenFolder keeps a
 * descriptor so that GetStatus and ReadSmallFile can reach a direct child by name through within.
 */
#include "platform/FolderItem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/ForkFiles.h"
#include "platform/TextEncoding.h"
#include "platform/TypeCreatorTable.h"

namespace fs = std::filesystem;

namespace {
// A function-local static, built on first use. An empty function hides nothing, because Count
// tests it before calling it.
std::function<bool(const std::string&)>& listingFilter() {
  static std::function<bool(const std::string&)> hide;
  return hide;
}

// lstatOf describes a symbolic link itself, so it succeeds for a dangling one. statOf follows the
// link and fails there.
bool lstatOf(const fs::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }
bool statOf(const fs::path& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }

// What a look at an item found, as GetStatus tells it.
FolderItem::Status statusOf(const struct stat& st) {
  FolderItem::Status status;
  status.exists = true;
  status.alias = S_ISLNK(st.st_mode);
  status.directory = S_ISDIR(st.st_mode);
  status.file = S_ISREG(st.st_mode);
  // Only regular files carry a length, so a folder reports 0, as Length does.
  status.length = status.file ? static_cast<int64_t>(st.st_size) : 0;
  // Whole seconds only: the nanoseconds are dropped here, unlike in ChangeStamp.
  status.modified = Date::FromUnixTime(st.st_mtim.tv_sec);
  status.fileID = static_cast<uint64_t>(st.st_ino);
  status.volumeID = static_cast<uint64_t>(st.st_dev);
  return status;
}

// A look at `path`, relative to folder descriptor `at`.
FolderItem::Status statusAt(int at, const char* path, bool followAlias) {
  struct stat st {};
  // An empty path and any failed look, a missing item included, give the same all-false Status.
  // Callers therefore can't tell missing from unreadable.
  if (*path == '\0' || ::fstatat(at, path, &st, followAlias ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return FolderItem::Status();
  }
  return statusOf(st);
}

// The classic form of a name: Mac Roman, with ':' (the classic separator)
// shown as '/', as macOS maps them. Empty when a character has no Mac Roman
// form or the result is longer than `maxBytes`.
std::string classicName(const std::string& name, size_t maxBytes) {
  if (name.empty()) return {};
  // A converter serves one thread at a time; extraction runs on several.
  thread_local const TextConverterPtr toMac =
      GetTextConverter(Encodings::UTF8(), Encodings::MacRoman());
  if (!toMac) return {};
  std::string mac = toMac->Convert(name);
  // The limit counts bytes after conversion. MacFSSpec passes 63 and MacClassicName 31.
  if (mac.empty() || mac.size() > maxBytes) return {};
  // Done after conversion, so a name "a:b" becomes "a/b".
  std::replace(mac.begin(), mac.end(), ':', '/');
  return mac;
}
}  // namespace

FolderItem::FolderItem(fs::path path) : path_(std::move(path)) {}

void FolderItem::SetListingFilter(std::function<bool(const std::string&)> hide) {
  listingFilter() = std::move(hide);
}

std::string FolderItem::Name() const {
  // The last component, also of a path that ends in separators; a root has
  // no name. Folder walks ask this for every file, so without path objects.
  const std::string& p = path_.native();
  // For "/a/b//", end lands on 'b' and slash on the '/' before it, giving "b". For "/" or "", end
  // is npos and the name is empty. For "c" there is no slash, so start is 0.
  const size_t end = p.find_last_not_of('/');
  if (end == std::string::npos) return std::string();
  const size_t slash = p.rfind('/', end);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return p.substr(start, end + 1 - start);
}

// lstat is used, so a dangling link counts as existing.
bool FolderItem::Exists() const {
  struct stat st {};
  return !path_.empty() && lstatOf(path_, st);
}

// stat follows links, so a link to a folder is a directory.
bool FolderItem::Directory() const {
  struct stat st {};
  return !path_.empty() && statOf(path_, st) && S_ISDIR(st.st_mode);
}

bool FolderItem::Alias() const {
  struct stat st {};
  return !path_.empty() && lstatOf(path_, st) && S_ISLNK(st.st_mode);
}

bool FolderItem::Locked() const {
  struct stat st {};
  // Only the owner write bit decides. A missing item, or an empty path that stat refuses, is not
  // locked.
  return statOf(path_, st) && (st.st_mode & S_IWUSR) == 0;
}

bool FolderItem::SetLocked(bool locked) const {
  struct stat st {};
  if (!statOf(path_, st)) return false;
  // Keeps the permission, set-id and sticky bits and drops the file-type bits of st_mode.
  mode_t mode = st.st_mode & 07777;
  // Locking clears every write bit, but unlocking restores only the owner's. A lock then an unlock
  // turns 0664 into 0644.
  mode = locked ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  // chmod follows links, so locking an alias changes its target.
  return ::chmod(path_.c_str(), mode) == 0;
}

bool FolderItem::Visible() const {
  std::string name = Name();
  // Dot names are judged invisible before the store is asked, so SetVisible(true) can't show them.
  if (name.empty() || name[0] == '.') return false;
  // The name implies no flags, so only stored information can hide it.
  FinderInfo info;
  ForkStore::Current()->GetFinderInfo(path_, info);
  return (info.Flags() & FinderInfo::kIsInvisible) == 0;
}

bool FolderItem::SetVisible(bool visible) const {
  // Reads the flags in effect, so SetFinderFlags writes the other Finder fields back unchanged
  // along with the new flag.
  uint16_t flags = FinderFlags();
  flags = visible ? flags & ~FinderInfo::kIsInvisible : flags | FinderInfo::kIsInvisible;
  return SetFinderFlags(flags);
}

std::optional<FolderItem> FolderItem::Parent() const {
  fs::path p = path_;
  // A path ending in a separator, such as "/a/b/", has an empty filename. Stepping up once makes
  // it "/a/b", so its parent becomes "/a" rather than "/a/b".
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
  // "/" is its own parent path and a lone name such as "x" has none, so both give no parent.
  if (!p.has_parent_path() || p.parent_path() == p) return std::nullopt;
  return FolderItem(p.parent_path());
}

FolderItem FolderItem::Child(const std::string& name) const { return FolderItem(path_ / name); }

FolderItem FolderItem::ResolvedAlias() const {
  // Only links resolve. canonical follows every link on the way and makes the path absolute. A
  // dangling link or any other error gives back the item unchanged.
  if (!Alias()) return *this;
  std::error_code ec;
  fs::path target = fs::canonical(path_, ec);
  return ec ? *this : FolderItem(target);
}

FolderItem::Status FolderItem::GetStatus(bool followAlias) const {
  // With AT_FDCWD, fstatat resolves the path as stat or lstat would.
  return statusAt(AT_FDCWD, path_.c_str(), followAlias);
}

std::vector<int64_t> FolderItem::ChangeStamp() const {
  struct stat st {};
  // Follows links. There are six numbers in a fixed order: device, inode, mtime seconds and
  // nanoseconds, ctime seconds and nanoseconds.
  if (path_.empty() || !statOf(path_, st)) return {};
  return {static_cast<int64_t>(st.st_dev),       static_cast<int64_t>(st.st_ino),
          static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec),
          static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

FolderItem::Status FolderItem::GetStatus(bool followAlias, const OpenFolder& folder) const {
  const auto [at, path] = within(folder);
  return statusAt(at, path, followAlias);
}

std::pair<int, const char*> FolderItem::within(const OpenFolder& folder) const {
  const std::string& path = path_.native();
  const std::string& dir = folder.path_;
  // Only a direct child qualifies. With folder "/a", "/a/b" gives the descriptor and "b". "/a"
  // itself fails the size test, "/ab" fails the '/' check and "/a/b/c" has a further '/'. A folder
  // that didn't open (fd_ -1) falls back too.
  if (folder.fd_ >= 0 && path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
      path[dir.size()] == '/' && path.find('/', dir.size() + 1) == std::string::npos) {
    // The pointer points into this item's own path storage, so it is valid only while the item is
    // unchanged. Both callers use it at once.
    return {folder.fd_, path.c_str() + dir.size() + 1};
  }
  return {AT_FDCWD, path.c_str()};
}

OpenFolder::OpenFolder(const FolderItem& folder) : path_(folder.Path().native()) {
  // A folder named with a slash at its end has items named with one.
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  // O_PATH gives a descriptor to serve as the base of the *at calls. A failure leaves fd_ at -1,
  // and every item is then found by its path.
  if (!path_.empty()) fd_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

int32_t FolderItem::Count() const {
  // Built once and never edited. Copies of the item share it through the shared_ptr, so Refresh on
  // one copy leaves the others' listing in place.
  if (!listing_) {
    auto listing = std::make_shared<Listing>();
    // A file, a missing item or a link to no folder gets an empty listing. That listing is kept,
    // so Count stays 0 until Refresh even if a folder appears.
    if (Directory()) {
      const auto& hide = listingFilter();
      ForkStorePtr store = ForkStore::Current();
      // Records which store claimed the names, so ItemsWithStoreFiles can tell when Current has
      // changed since.
      listing->store = store.get();
      // readdir rather than a directory iterator: the kind of each item and
      // its inode come with the names, which spares a folder walk a look at
      // every file.
      if (DIR* dir = ::opendir(path_.c_str())) {
        // A folder that can't be opened lists as empty, like a file.
        while (const dirent* e = ::readdir(dir)) {
          std::string name = e->d_name;
          if (name == "." || name == "..") continue;
          // Store files are set aside before the filter runs. They are therefore always left out
          // and always recorded, whatever the filter says.
          if (store->IsStoreFile(name)) {
            listing->storeNames.push_back(std::move(name));
            continue;
          }
          if (hide && hide(name)) continue;
          // d_type can be DT_UNKNOWN on some file systems. ListedKindOf then answers none.
          listing->entries.push_back({std::move(name), e->d_type, static_cast<uint64_t>(e->d_ino)});
        }
        ::closedir(dir);
      }
      // std::string compares in byte order, so "B" sorts before "a".
      std::sort(listing->entries.begin(), listing->entries.end(),
                [](const Listing::Entry& a, const Listing::Entry& b) { return a.name < b.name; });
    }
    listing_ = std::move(listing);
  }
  return static_cast<int32_t>(listing_->entries.size());
}

FolderItem FolderItem::Item(int32_t index) const {
  // Numbering is one-based: 0, negatives and anything past Count give an empty FolderItem. The
  // Count call here also builds the listing the next line reads.
  if (index < 1 || index > Count()) return FolderItem();
  // Index 1 reads entries[0]. The child path joins this item's current path with the listed name.
  return Child(listing_->entries[static_cast<size_t>(index - 1)].name);
}

std::optional<FolderItem::ListedKind> FolderItem::ListedKindOf(int32_t index) const {
  if (index < 1 || index > Count()) return std::nullopt;
  const Listing::Entry& e = listing_->entries[static_cast<size_t>(index - 1)];
  ListedKind kind;
  // Sockets, devices, pipes and DT_UNKNOWN all give none, and the caller must then look at the
  // item itself.
  switch (e.type) {
    case DT_REG: kind.file = true; break;
    case DT_DIR: kind.directory = true; break;
    case DT_LNK: kind.alias = true; break;
    default: return std::nullopt;
  }
  kind.fileID = e.inode;
  return kind;
}

std::optional<std::unordered_set<std::string>> FolderItem::ItemsWithStoreFiles() const {
  // Called only to make sure listing_ is built.
  Count();
  const ForkStorePtr store = ForkStore::Current();
  // A store put in since the listing was read may keep other files.
  if (listing_->store != store.get()) return std::nullopt;
  // The store works from the names the listing already claimed, so the folder is not read again.
  return store->ItemsWithStoreFiles(path_, listing_->storeNames);
}

std::vector<FolderItem> FolderItem::Items() const {
  std::vector<FolderItem> items;
  int32_t n = Count();
  items.reserve(static_cast<size_t>(n));
  // Each Item call checks its index against Count, which returns the kept listing without reading
  // again.
  for (int32_t i = 1; i <= n; ++i) items.push_back(Item(i));
  return items;
}

// mkdir applies the umask to 0777. An existing item makes it fail.
bool FolderItem::CreateAsFolder() const { return ::mkdir(path_.c_str(), 0777) == 0; }

bool FolderItem::Delete() const {
  struct stat st {};
  // lstat is used, so a link is unlinked itself and never taken for its target's folder.
  if (!lstatOf(path_, st)) return false;
  ForkStorePtr store = ForkStore::Current();
  if (S_ISDIR(st.st_mode)) {
    // Store files left over from deleted items are removed first. Otherwise rmdir would find a
    // folder not empty that lists as empty.
    store->RemoveOrphans(path_);
    if (::rmdir(path_.c_str()) != 0) return false;
  } else if (::unlink(path_.c_str()) != 0) {
    return false;
  }
  // The item is gone; a store file that stays behind is reported, although
  // listings would never show it.
  return store->ItemDeleted(path_) == ForkErr::noErr;
}

bool FolderItem::Rename(const std::string& newName) {
  ForkStorePtr store = ForkStore::Current();
  auto parent = Parent();
  // A store file's name is refused because listings leave such names out, so the renamed item
  // would vanish from them.
  if (!parent || newName.empty() || newName == "." || newName == ".." ||
      newName.find('/') != std::string::npos || newName.find('\0') != std::string::npos ||
      store->IsStoreFile(newName)) {
    return false;
  }
  struct stat st {};
  if (!lstatOf(path_, st)) return false;
  // The same name succeeds without any change, but only after the existence check, so a missing
  // item still fails.
  if (newName == Name()) return true;
  bool plainFile = S_ISREG(st.st_mode);
  // Only locked plain files are refused; a folder or link without its owner write bit still
  // renames.
  if (plainFile && (st.st_mode & S_IWUSR) == 0) return false;
  fs::path target = parent->Path() / newName;

  // The type and creator go with the file, not with its name.
  bool keepInfo = plainFile && TypeCreatorTable::ForName(Name()) != TypeCreatorTable::ForName(newName);
  FinderInfo info = keepInfo ? GetFinderInfo() : FinderInfo();

  // RENAME_NOREPLACE makes the test for a taken name part of the rename itself.
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // Some file systems can't refuse to replace; check by hand there.
    if (errno != EINVAL || lstatOf(target, st) || ::rename(path_.c_str(), target.c_str()) != 0) {
      return false;
    }
  }
  if (store->ItemRenamed(path_, target) != ForkErr::noErr) {
    // Without its store files the file would lose its fork: put it back.
    ::rename(target.c_str(), path_.c_str());
    return false;
  }
  // The path changes only once file and store files have moved, and the listing read under the old
  // path is dropped.
  path_ = target;
  listing_.reset();
  // Runs under the new name, whose implied codes decide whether anything gets stored. Its result
  // doesn't change the answer.
  if (keepInfo) SetFinderInfo(info);
  return true;
}

std::optional<FolderItem> FolderItem::CreateTemporaryFile() const {
  fs::path temp;
  forkfiles::Fd fd;
  // A name of the store's own would hide the file's store files.
  if (path_.empty() || forkfiles::CreateTemp(path_, ".pellarc-", temp, fd) != 0) {
    return std::nullopt;
  }
  return FolderItem(temp);
}

bool FolderItem::ReplaceItem(const FolderItem& target) {
  if (path_.empty() || target.path_.empty()) return false;
  const fs::path to = target.path_;
  // The store calls this to perform the one rename itself, taking 0 or errno as the result. This
  // lets it move store files around that rename.
  auto move = [this, &to] { return ::rename(path_.c_str(), to.c_str()) == 0 ? 0 : errno; };
  if (ForkStore::Current()->ItemReplaced(path_, to, move) != ForkErr::noErr) return false;
  // As in Rename, the item takes the target's path only on success and drops its listing.
  path_ = to;
  listing_.reset();
  return true;
}

int64_t FolderItem::Length() const {
  struct stat st {};
  // stat follows links, so a link to a file reports the file's length.
  if (!statOf(path_, st) || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

int64_t FolderItem::ResourceForkLength() const {
  if (path_.empty()) return 0;
  return ForkStore::Current()->ResourceForkLength(path_);
}

bool FolderItem::GetFileForkInfo(bool storeFilesListed, int64_t& rsrcLength,
                                 FinderInfo& info) const {
  // Outputs are reset first. An empty path succeeds with zero length and zero info.
  rsrcLength = 0;
  info = FinderInfo();
  if (path_.empty()) return true;
  const bool read =
      !storeFilesListed || ForkStore::Current()->GetForkInfo(path_, rsrcLength, info) == ForkErr::noErr;
  // Any stored field wins; only all-zero information falls back to the name.
  if (!info.IsZero()) return read;
  // A file: what its name implies needs no look at the file system.
  if (auto codes = TypeCreatorTable::ForName(Name())) {
    info.SetType(codes->type);
    info.SetCreator(codes->creator);
  }
  return read;
}

FinderInfo FolderItem::impliedFinderInfo() const {
  FinderInfo info;
  auto codes = TypeCreatorTable::ForName(Name());
  struct stat st {};
  // Names imply codes for files only; the stat is paid only when the name
  // implies any.
  if (codes && statOf(path_, st) && !S_ISDIR(st.st_mode)) {
    info.SetType(codes->type);
    info.SetCreator(codes->creator);
  }
  return info;
}

FinderInfo FolderItem::GetFinderInfo() const {
  FinderInfo info;
  if (path_.empty()) return info;
  ForkStore::Current()->GetFinderInfo(path_, info);
  // All-zero stored information counts as nothing kept, so it can't be told apart from none.
  return info.IsZero() ? impliedFinderInfo() : info;
}

bool FolderItem::SetFinderInfo(const FinderInfo& info) const {
  if (path_.empty()) return false;
  // What the name implies needs no storing: ordinary files keep no store
  // files, and stored information that now says the same is dropped.
  FinderInfo stored = info == impliedFinderInfo() ? FinderInfo() : info;
  return ForkStore::Current()->SetFinderInfo(path_, stored) == ForkErr::noErr;
}

std::string FolderItem::MacType() const { return GetFinderInfo().Type(); }
std::string FolderItem::MacCreator() const { return GetFinderInfo().Creator(); }

bool FolderItem::SetMacType(const std::string& type) const {
  // Starts from the info in effect, so the other fields, implied ones included, are kept.
  FinderInfo info = GetFinderInfo();
  info.SetType(type);
  return SetFinderInfo(info);
}

bool FolderItem::SetMacCreator(const std::string& creator) const {
  FinderInfo info = GetFinderInfo();
  info.SetCreator(creator);
  return SetFinderInfo(info);
}

uint16_t FolderItem::FinderFlags() const { return GetFinderInfo().Flags(); }

bool FolderItem::SetFinderFlags(uint16_t flags) const {
  FinderInfo info = GetFinderInfo();
  info.SetFlags(flags);
  return SetFinderInfo(info);
}

std::optional<FolderItem::CatalogInfo> FolderItem::GetCatalogInfo() const {
  // Exists uses lstat, so a dangling link still gets flags and a script.
  if (!Exists()) return std::nullopt;
  FinderInfo info = GetFinderInfo();
  return CatalogInfo{info.Flags(), info.NameScript()};
}

std::optional<int64_t> FolderItem::fileSystemCreationTime() const {
  struct statx stx {};
  if (path_.empty() || ::statx(AT_FDCWD, path_.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) {
    return std::nullopt;
  }
  // The birth time is used only when the mask says the file system filled it; otherwise mtime
  // stands in.
  if (stx.stx_mask & STATX_BTIME) return stx.stx_btime.tv_sec;
  return stx.stx_mtime.tv_sec;
}

Date FolderItem::CreationDate() const {
  std::optional<int64_t> kept;
  // The store's own result is ignored; kept stays empty when nothing is stored.
  if (!path_.empty()) ForkStore::Current()->GetCreationDate(path_, kept);
  if (!kept) kept = fileSystemCreationTime();
  // With no date at all, the result is the Unix epoch.
  return Date::FromUnixTime(kept.value_or(0));
}

bool FolderItem::SetCreationDate(const Date& date) const {
  if (path_.empty()) return false;
  ForkStorePtr store = ForkStore::Current();
  std::optional<int64_t> kept;
  store->GetCreationDate(path_, kept);
  std::optional<int64_t> reported = fileSystemCreationTime();
  if (!reported) return false;
  // The file system can't set its own date, so anything else is kept.
  if (!kept && *reported == date.UnixTime()) return true;
  return store->SetCreationDate(path_, date.UnixTime()) == ForkErr::noErr;
}

Date FolderItem::ModificationDate() const {
  struct stat st {};
  if (!statOf(path_, st)) return Date::FromUnixTime(0);
  return Date::FromUnixTime(st.st_mtim.tv_sec);
}

bool FolderItem::SetModificationDate(const Date& date) const {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is. Only the modification time is set, in whole
  // seconds.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = date.UnixTime();
  times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, path_.c_str(), times, 0) != 0) return false;
  // Runs only after the file system accepted the date.
  return ForkStore::Current()->ModificationDateChanged(path_, date.UnixTime()) == ForkErr::noErr;
}

uint64_t FolderItem::DirectoryID() const {
  struct stat st {};
  // Follows links; 0 means the stat failed.
  return statOf(path_, st) ? static_cast<uint64_t>(st.st_ino) : 0;
}

uint64_t FolderItem::VolumeID() const {
  struct stat st {};
  return statOf(path_, st) ? static_cast<uint64_t>(st.st_dev) : 0;
}

BinaryStreamPtr FolderItem::OpenAsBinaryFile(bool writable) const {
  return BinaryStream::Open(path_, writable);
}

BinaryStreamPtr FolderItem::OpenForReading(Status& status) const {
  struct stat st {};
  // The open fills st from the open file, so status describes what was actually opened.
  BinaryStreamPtr stream = path_.empty() ? nullptr : BinaryStream::Open(path_, false, &st);
  if (!stream) {
    // GetStatus(true) follows links, as the open does.
    status = GetStatus(true);
    return nullptr;
  }
  status = statusOf(st);
  return stream;
}

FolderItem::SmallRead FolderItem::ReadSmallFile(Status& status, int64_t upTo,
                                                std::string& bytes) const {
  return readSmallFile(AT_FDCWD, path_.c_str(), status, upTo, bytes);
}

FolderItem::SmallRead FolderItem::ReadSmallFile(Status& status, int64_t upTo, std::string& bytes,
                                                const OpenFolder& folder) const {
  const auto [at, path] = within(folder);
  return readSmallFile(at, path, status, upTo, bytes);
}

FolderItem::SmallRead FolderItem::readSmallFile(int at, const char* path, Status& status,
                                                int64_t upTo, std::string& bytes) const {
  bytes.clear();
  // As BinaryStream::Open opens: a pipe in a file's place can't hang it.
  const int fd = path_.empty() ? -1 : ::openat(at, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  // A pipe, folder or device is closed again and reported as not opened, with status taken from a
  // fresh look at the path.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    status = statusAt(at, path, true);
    return SmallRead::kNotOpened;
  }
  status = statusOf(st);
  // Length comes from fstat of the open descriptor. With upTo 4096, a 4097-byte file is closed
  // unread as too large, its status still filled.
  if (status.length > upTo) {
    ::close(fd);
    return SmallRead::kTooLarge;
  }
  // resize can throw for a huge length, so the descriptor is closed before the exception goes on.
  try {
    bytes.resize(static_cast<size_t>(status.length));
  } catch (...) {
    ::close(fd);
    throw;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // pread reads at explicit offsets, so a short read simply continues from done. EINTR retries.
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // 0 means the file ended early. Any other error stops with what was read so far.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  ::close(fd);
  return SmallRead::kRead;
}

// The type is ignored.
BinaryStreamPtr FolderItem::CreateBinaryFile(const std::string&) const {
  return BinaryStream::Create(path_);
}

MemoryBlockPtr FolderItem::MacFSSpec() const {
  // 63 bytes fill the 70 exactly: 6 header bytes, one length byte, then 63.
  std::string name = classicName(Name(), 63);
  auto parent = Parent();
  if (name.empty() || !parent) return nullptr;
  auto spec = MemoryBlock::Make(70);
  // Taken from the parent's device number, masked with 0x7FFE and subtracted from -1, so it always
  // lies between -32767 and -1. Device 0x803 masks to 2050 and gives -2051. A failed stat gives
  // -1.
  spec->SetInt16Value(0, static_cast<int16_t>(-1 - static_cast<int>(parent->VolumeID() & 0x7FFE)));
  // The parent's inode is masked to 31 bits, so the int32 is never negative. A failed stat gives
  // 0.
  spec->SetInt32Value(2, static_cast<int32_t>(parent->DirectoryID() & 0x7FFFFFFF));
  spec->SetPString(6, name);
  return spec;
}

std::string FolderItem::MacClassicName() const { return classicName(Name(), 31); }
