// The temporary copy of a stream (an archive piped in) and the system's
// reasons for a file that won't open.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "platform/FileProblems.h"
#include "platform/TemporaryFile.h"
#include "support/TestSupport.h"

namespace {

TEST(TemporaryFile, HoldsEverythingTheStreamGaveAndGoesAway) {
  std::string bytes(200000, '\0');
  // Multiplying by 7, which shares no factor with 256, makes the low byte run through all 256
  // values, NUL included.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::istringstream source(bytes);
  std::string error;
  std::filesystem::path path;
  {
    // The copy lives only until this scope's closing brace.
    std::unique_ptr<TemporaryFile> copy = TemporaryFile::CopyOf(source, error);
    ASSERT_TRUE(copy) << error;
    path = copy->Path();
    // The copy is made directly in the system's temporary folder.
    EXPECT_EQ(path.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(testsupport::ReadFile(path), bytes);
  }
  // Destroying the copy removes its file.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TemporaryFile, EmptyStreamGivesAnEmptyFile) {
  std::istringstream source("");
  std::string error;
  // An empty stream still gives a copy, just one of zero bytes.
  std::unique_ptr<TemporaryFile> copy = TemporaryFile::CopyOf(source, error);
  ASSERT_TRUE(copy) << error;
  EXPECT_EQ(std::filesystem::file_size(copy->Path()), 0u);
}

// A command stopped with Ctrl-C or kill leaves no copy behind.
TEST(TemporaryFile, IsRemovedWhenASignalEndsTheProcess) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Output is flushed before the fork so the child does not write the parent's buffered output a
    // second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipeFds[0]);
      std::istringstream source("archive bytes");
      std::string error;
      std::unique_ptr<TemporaryFile> copy = TemporaryFile::CopyOf(source, error);
      // If the copy failed, an empty path is sent. The parent then reads 0 bytes and fails at
      // ASSERT_GT.
      const std::string path = copy ? copy->Path().native() : "";
      (void)!write(pipeFds[1], path.data(), path.size());
      close(pipeFds[1]);
      raise(signal);
      // This is reached only if the signal did not end the child, and exiting with 3 then makes
      // the WIFSIGNALED check fail.
      _exit(3);
    }
    close(pipeFds[1]);
    char buffer[4096];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    // n is checked only after waitpid, so the child is reaped even when this check fails.
    ASSERT_GT(n, 0);
    // By the time the child has died of the signal, the path it reported must no longer exist.
    EXPECT_FALSE(std::filesystem::exists(std::string(buffer, static_cast<size_t>(n))));
  }
}

// An empty reason means the open would succeed. A missing archive opened for writing counts as
// fine, since it would be created, but not when its folder is missing.
TEST(FileProblems, SayWhyAFileWontOpen) {
  testsupport::TempDir tmp;
  testsupport::WriteFile(tmp / "file.zip", "PK");
  std::filesystem::create_directories(tmp / "folder");
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  const struct {
    std::filesystem::path path;
    bool writable;
    std::string reason;
  } cases[] = {
      {tmp / "file.zip", false, ""},
      {tmp / "file.zip", true, ""},
      {tmp / "missing.zip", false, "No such file or directory"},
      // A missing archive is made when writing; its folder must be there.
      {tmp / "missing.zip", true, ""},
      {tmp / "no folder" / "new.zip", true, "No such file or directory"},
      {tmp / "file.zip" / "x.zip", false, "Not a directory"},
      {tmp / "folder", false, "Is a directory"},
      {tmp / "folder", true, "Is a directory"},
      {tmp / "pipe", false, "Not a regular file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileproblems::OpenFailureReason(c.path, c.writable), c.reason)
        << c.path << (c.writable ? " for writing" : "");
  }
}

TEST(FileProblems, SayWhenPermissionIsMissing) {
  // Root passes permission checks, so the expected denials would not happen.
  if (geteuid() == 0) GTEST_SKIP() << "permissions don't bind root";
  testsupport::TempDir tmp;
  testsupport::WriteFile(tmp / "locked.zip", "PK");
  // Read-only permission blocks writing, and no permission at all blocks reading as well.
  std::filesystem::permissions(tmp / "locked.zip", std::filesystem::perms::owner_read);
  EXPECT_EQ(fileproblems::OpenFailureReason(tmp / "locked.zip", true), "Permission denied");
  std::filesystem::permissions(tmp / "locked.zip", std::filesystem::perms::none);
  EXPECT_EQ(fileproblems::OpenFailureReason(tmp / "locked.zip", false), "Permission denied");
}

}  // namespace
