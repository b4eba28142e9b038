// Permission bits and symbolic links of folder items.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/FolderItem.h"

namespace {

// The process's umask. Reading it through umask() means setting it for a
// moment, which another thread creating a file could catch; the kernel shows
// it in /proc without that. Read once: extraction asks for every file.
mode_t creationMask() {
  static const mode_t mask = [] {
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
      char line[256];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, f)) {
        found = std::sscanf(line, "Umask: %o", &value) == 1;
      }
      std::fclose(f);
      if (found) return static_cast<mode_t>(value & 0777);
    }
    const mode_t old = ::umask(022);
    ::umask(old);
    return old;
  }();
  return mask;
}

}  // namespace

uint32_t FolderItem::CreationMask() { return creationMask(); }

bool FolderItem::SetPermissions(uint32_t mode) const {
  struct stat st {};
  if (Path().empty() || ::lstat(Path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  const mode_t bits = static_cast<mode_t>(mode) & 0777 & ~creationMask();
  return ::chmod(Path().c_str(), bits) == 0;
}

bool FolderItem::CreateAsAlias(const std::string& target) const {
  if (Path().empty() || target.empty() || target.find('\0') != std::string::npos) return false;
  return ::symlink(target.c_str(), Path().c_str()) == 0;
}
