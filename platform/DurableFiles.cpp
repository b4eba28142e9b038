/*
 * Carries out the durable steps with POSIX calls: file data goes out through the write budget's
 * PWrite and FSync, and each change to a folder's entries ends with SyncFolder on that folder. Fd
 * closes its descriptor on every early return. WriteFile and ReadFile repeat partial transfers,
 * and retry those interrupted by EINTR.
 */
#include "platform/DurableFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/WriteBudget.h"

namespace fs = std::filesystem;

namespace durable {

namespace {
// An empty parent, as for a bare file name, means the current folder, so a relative name still has
// its folder synced.
fs::path folderOf(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  // Closes now; false when the system reports a failure (a delayed write
  // error surfaces here on some file systems).
  bool Close() {
    // fd_ is cleared before closing, so the destructor never closes the same descriptor a second
    // time.
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};
}  // namespace

std::optional<FileIdentity> IdentityOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  // On an error or an empty result the caller gets the path back unchanged.
  return error || resolved.empty() ? path : resolved;
}

bool SyncFolder(const fs::path& folder) {
  // Syncing a descriptor opened on the folder itself is what makes its entries durable.
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  return writebudget::FSync(fd.Get()) == 0;
}

bool RenameOver(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  return SyncFolder(folderOf(to));
}

bool WriteFile(const fs::path& path, std::string_view bytes) {
  // Removing the old file first lets the O_EXCL create below succeed; a file that is already
  // missing (ENOENT) is no failure.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  // A new file of our own: never one a link in its place points to.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.Get() < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = writebudget::PWrite(fd.Get(), bytes.data() + done, bytes.size() - done,
                                          static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ok = ok && writebudget::FSync(fd.Get()) == 0;
  // Close runs even after a failed write or sync, so the descriptor is always released and a
  // delayed close error still counts.
  ok = fd.Close() && ok;
  if (ok) ok = SyncFolder(folderOf(path));
  // On any failure the partial file is removed, so no cut-short content stays under the name.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

ReadResult ReadFile(const fs::path& path, int64_t maxBytes, std::string& out) {
  out.clear();
  // O_NONBLOCK keeps a pipe in the file's place from blocking the open; the fstat check below then
  // refuses it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.Get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Failed;
  // The size is checked before anything is allocated: with maxBytes 4096, a 5000-byte file gives
  // TooLarge and leaves out empty.
  if (st.st_size > maxBytes) return ReadResult::TooLarge;
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd.Get(), out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A file that shrank meanwhile gives what it has; its reader validates it.
  out.resize(done);
  return ReadResult::Read;
}

bool Exists(const fs::path& path) {
  struct stat st {};
  // lstat, so a dangling link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool RemoveFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  return SyncFolder(folderOf(path));
}

}  // namespace durable
