/*
 * Thin POSIX wrappers that report failure as an errno value instead of throwing: an owning
 * descriptor type, path splitting, exclusive creation of randomly named files, full-length
 * positional reads and writes, a buffered copy between descriptors, and a no-replace rename to a
 * random name. CreateTemp and MoveAside share randomName and try a new name only while the one
 * chosen is already taken, for at most 100 tries.
 */
#include "platform/ForkFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace forkfiles {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// The held descriptor is closed before the other's is taken; the self check keeps a self-move from
// closing the descriptor it would then keep.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

// Ownership passes to the caller, who must close the returned descriptor; this holder is left
// empty and closes nothing.
int Fd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Split(const fs::path& item, fs::path& folder, std::string& name) {
  fs::path p = item;
  // A path with a trailing separator such as "a/b/" has an empty filename, so its parent path
  // "a/b" is used, giving name "b" and folder "a"; a root such as "/" is kept, so its name stays
  // empty.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  name = p.filename().string();
  folder = p.parent_path();
  // A bare name such as "x" has no parent, so the folder becomes the current directory.
  if (folder.empty()) folder = ".";
}

namespace {
std::string randomName(const std::string& prefix) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random{std::random_device{}()};
  std::string name = prefix;
  // sizeof counts the terminating NUL, hence the minus one: each of the eight characters is one of
  // 36.
  for (int i = 0; i < 8; ++i) name += kChars[random() % (sizeof(kChars) - 1)];
  return name;
}
}  // namespace

int CreateTemp(const fs::path& folder, const std::string& prefix, fs::path& path, Fd& fd) {
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    path = folder / randomName(prefix);
    // O_EXCL makes the open fail with EEXIST when the name exists, which sends the loop to another
    // name; any other errno ends the loop and is returned.
    int raw = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw >= 0) {
      fd = Fd(raw);
      return 0;
    }
    error = errno;
  }
  // A failed call leaves no path behind, so a caller can't use a name it did not create.
  path.clear();
  return error;
}

int ReadAt(int fd, uint64_t offset, size_t length, std::string& out) {
  out.assign(length, '\0');
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // pread answering 0 means the file ended before `length` bytes, reported as EIO.
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int WriteAt(int fd, uint64_t offset, const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write of zero bytes counts as a full disk, so the loop can't spin on it.
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int CopyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset, uint64_t length) {
  std::vector<char> buffer(64 * 1024);
  uint64_t done = 0;
  while (done < length) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - done));
    ssize_t n = ::pread(from, buffer.data(), chunk, static_cast<off_t>(fromOffset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    // Only the n bytes actually read are written; with length 100000 the passes move 65536 and
    // then 34464 bytes.
    if (int error = WriteAt(to, toOffset + done, buffer.data(), static_cast<size_t>(n))) return error;
    done += static_cast<uint64_t>(n);
  }
  return 0;
}

int RemoveIfThere(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

int MoveAside(const fs::path& path, const std::string& prefix, fs::path& aside) {
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    aside = path.parent_path() / randomName(prefix);
    // RENAME_NOREPLACE fails with EEXIST when the new name is taken, which makes the loop pick
    // another.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return 0;
    }
    error = errno;
    // Some file systems can't refuse to replace; a random name taken is
    // then checked by hand.
    if (error == EINVAL) {
      struct stat st {};
      // lstat also finds a dangling link at that name, so it counts as taken.
      if (::lstat(aside.c_str(), &st) == 0) {
        error = EEXIST;
      } else if (::rename(path.c_str(), aside.c_str()) == 0) {
        return 0;
      } else {
        error = errno;
      }
    }
  }
  aside.clear();
  return error;
}

}  // namespace forkfiles
