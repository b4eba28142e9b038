#pragma once
// Helpers the test executables share: a scratch folder per test, and small
// file utilities.
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed (with
// everything in it) when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// Every file and folder below `root` by its relative path: a file with its
// contents, a folder as "PATH/" with nothing, a symbolic link as
// "-> TARGET" (never followed). For checking that nothing below a folder
// changed.
std::map<std::string, std::string> Tree(const std::filesystem::path& root);

// Runs a shell command; returns its exit status (-1 when it could not run).
int RunCommand(const std::string& command);

// Runs `body` in a child process that may not grow a file past `limit`
// bytes - a disk that fills up, for real: SIGXFSZ is ignored, so writes come
// back short. Returns the child's exit status (body's result), -1 when it did
// not exit normally.
int InChildWithFileSizeLimit(long limit, const std::function<int()>& body);
// Whether a program is on the PATH.
bool HaveProgram(const std::string& name);

// The process's file creation mask, left as it was.
// A case name for GoogleTest made of `text`: letters and digits kept, every
// other run of characters one "_", at most 40 characters, and the case's
// index behind, so that two texts that differ only in punctuation stay apart.
std::string CaseName(const std::string& text, size_t index);

unsigned CurrentUmask();
// The permission bits (set-uid, set-gid and sticky included) of `path`
// itself, not of what a link there points to; kNoPermissions, which no
// expected value equals, when it can't be looked at.
inline constexpr unsigned kNoPermissions = ~0u;
unsigned PermissionsOf(const std::filesystem::path& path);

}  // namespace testsupport
