/*
 * Scratch folders, whole-file reads and writes, shell and child-process runners, a snapshot of a
 * folder tree, permission queries and test-case names for the test executables. TempDir makes a
 * unique folder with mkdtemp, and its destructor gives the owner full rights on each non-link
 * entry before removing everything. Tree builds its snapshot from ReadFile.
 */
#include "support/TestSupport.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellarc-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place inside the string's buffer, so `pattern` then holds the
  // name actually created.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Locked files and folders must not keep the scratch folder alive.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped because permissions follows them and would change their targets instead.
    // Errors land in `ec`, so the destructor never throws.
    if (!it->is_symlink()) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers both a file that couldn't be opened and a short write, since either leaves
  // the stream failed.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // For a file that can't be opened, nothing is copied and the result is an empty string.
  ss << in.rdbuf();
  return ss.str();
}

int RunCommand(const std::string& command) {
  int status = std::system(command.c_str());
  // A command killed by a signal counts the same as one that could not run.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool HaveProgram(const std::string& name) {
  // `name` goes into the shell line unquoted.
  return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

int InChildWithFileSizeLimit(long limit, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails or comes back short instead of killing
    // the child. Both soft and hard limits are set.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_FSIZE, &lim);
    // No test teardown in the child: its result is all that counts.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::map<std::string, std::string> Tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      files[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      // The trailing "/" keeps a folder apart from an empty file with the same name.
      files[rel + "/"] = "";
    } else {
      files[rel] = ReadFile(it->path());
    }
  }
  return files;
}

unsigned CurrentUmask() {
  // The mask can only be read by setting a new one, so 022 is put in briefly and the old mask
  // restored.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

unsigned PermissionsOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return kNoPermissions;
  // 07777 keeps the permission, set-uid, set-gid and sticky bits and drops the file type.
  return st.st_mode & 07777;
}

std::string CaseName(const std::string& text, size_t index) {
  std::string name;
  for (const char c : text) {
    // Trace for "a b--c" with index 3: the space and the run "--" each become one "_", giving
    // "a_b_c", then "_3" is appended to make "a_b_c_3". An empty text gives "empty_0".
    if (name.size() >= 40) break;
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (name.empty() || name.back() != '_') {
      name += '_';
    }
  }
  if (name.empty()) name = "empty";
  if (name.back() != '_') name += '_';
  return name + std::to_string(index);
}

}  // namespace testsupport
