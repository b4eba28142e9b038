#include "platform/TemporaryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <istream>
#include <mutex>
#include <vector>

namespace {

// The paths to remove when a signal ends the process. A signal handler may
// only look at memory that is complete, so each slot is a fixed buffer that
// is filled before it is marked in use.
constexpr size_t kSlots = 8;
constexpr size_t kPathMax = 4096;
struct Slot {
  char path[kPathMax];
  volatile sig_atomic_t used;
};
std::array<Slot, kSlots> gSlots{};
std::mutex gSlotsLock;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction gPrevious[std::size(kSignals)];
bool gInstalled = false;

void removeAndReraise(int signal) {
  for (Slot& slot : gSlots) {
    if (slot.used) ::unlink(slot.path);
  }
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] == signal) ::sigaction(signal, &gPrevious[i], nullptr);
  }
  ::raise(signal);
}

// The slot that now holds `path`, or -1 when all are taken (the copy is then
// only removed on an ordinary end).
int watch(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.size() >= kPathMax) return -1;
  std::lock_guard<std::mutex> lock(gSlotsLock);
  if (!gInstalled) {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction action {};
      action.sa_handler = removeAndReraise;
      sigemptyset(&action.sa_mask);
      ::sigaction(kSignals[i], &action, &gPrevious[i]);
      // A signal the process ignores stays ignored.
      if (gPrevious[i].sa_handler == SIG_IGN) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
    gInstalled = true;
  }
  for (size_t i = 0; i < kSlots; ++i) {
    if (!gSlots[i].used) {
      std::memcpy(gSlots[i].path, text.c_str(), text.size() + 1);
      gSlots[i].used = 1;
      return static_cast<int>(i);
    }
  }
  return -1;
}

void unwatch(const std::filesystem::path& path) {
  std::lock_guard<std::mutex> lock(gSlotsLock);
  for (Slot& slot : gSlots) {
    if (slot.used && path.native() == slot.path) {
      slot.used = 0;
      return;
    }
  }
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::CopyOf(std::istream& source, std::string& error) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  std::string name = (folder / "pellarc-stdin-XXXXXX").native();
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    error = "can't make a temporary file in " + folder.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<TemporaryFile> file(new TemporaryFile(buffer.data()));
  std::vector<char> chunk(1 << 16);
  bool written = true;
  while (written && source) {
    source.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    written = writeAll(fd, chunk.data(), static_cast<size_t>(source.gcount()));
  }
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    error = "can't keep a copy in " + folder.string() + ": " +
            std::strerror(written ? errno : writeError);
    return nullptr;
  }
  if (source.bad()) {
    error = "reading it failed";
    return nullptr;
  }
  return file;
}

TemporaryFile::TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {
  // Watched before anything is written, so that a signal during the copy
  // removes it too.
  watch(path_);
}

TemporaryFile::~TemporaryFile() {
  ::unlink(path_.c_str());
  unwatch(path_);
}
