#pragma once
// Why the system refuses a file, in its own words, for messages that add it
// to the engine's fixed text ("Opening the archive file failed: Permission
// denied").
#include <filesystem>
#include <string>

namespace fileproblems {

// Why `path` can't be opened as a regular file for reading (or, with
// `writable`, for reading and writing, or made when it is missing): the
// system's description of the failure, "Is a directory" for a folder, "Not a
// regular file" for a pipe or a device. Empty when it can be opened as
// things stand now.
std::string OpenFailureReason(const std::filesystem::path& path, bool writable);

}  // namespace fileproblems
