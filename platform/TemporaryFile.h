#pragma once
// A file in the system's temporary folder that holds a copy of a stream
// (standard input, for an archive that arrives through a pipe: reading an
// archive needs to seek). It is removed when the object goes away, and also
// when the process is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE while the
// object lives: a killed command leaves no copy behind.
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>

class TemporaryFile {
 public:
  // A new file with everything `source` gives up to its end; null with the
  // reason in `error` when the copy could not be made (nothing is left
  // behind then).
  static std::unique_ptr<TemporaryFile> CopyOf(std::istream& source, std::string& error);

  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  explicit TemporaryFile(std::filesystem::path path);
  std::filesystem::path path_;
};
