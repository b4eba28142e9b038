#include "platform/FileProblems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fileproblems {

std::string OpenFailureReason(const std::filesystem::path& path, bool writable) {
  // Non-blocking, so that a pipe in the file's place can't hang the look.
  const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error != ENOENT || !writable) return std::strerror(error);
    // A missing archive is made: the folder must be there and writable.
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    if (::access(parent.c_str(), W_OK) != 0) return std::strerror(errno);
    return "";
  }
  struct stat info {};
  const bool statted = ::fstat(fd, &info) == 0;
  const int error = errno;
  ::close(fd);
  if (!statted) return std::strerror(error);
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(info.st_mode)) return "Not a regular file";
  return "";
}

}  // namespace fileproblems
