#pragma once
// File-level steps that make a change to a file survive a crash: making a
// folder's entries durable, renaming over, writing, reading and removing a
// small file durably, and telling whether a path still names an open file.
//
// "Durable" means synced to the disk (file and folder), so that neither a
// killed process nor a lost power supply takes the step back. Writes go
// through the write budget (WriteBudget.h), so a crash test can cut them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace durable {

// What identifies a file: its device and inode numbers.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file the path names (links followed); none when
// there is none.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// The path with symbolic links resolved, so that a file put in its place
// replaces the file a link points to, not the link. The path itself when it
// can't be resolved.
std::filesystem::path Resolved(const std::filesystem::path& path);

// Makes the creations, renames and removals in the folder durable.
bool SyncFolder(const std::filesystem::path& folder);

// Renames `from` over `to` (same folder) and makes that durable.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` as the whole content of a new file at `path` (an old one
// goes first), syncs it and its folder. False, with nothing left behind
// where possible, on any failure.
bool WriteFile(const std::filesystem::path& path, std::string_view bytes);

enum class ReadResult { Read, Missing, TooLarge, Failed };
// Reads a whole regular file of at most `maxBytes` bytes.
ReadResult ReadFile(const std::filesystem::path& path, int64_t maxBytes, std::string& out);

// Whether something exists at the path (without following a last link).
bool Exists(const std::filesystem::path& path);

// Removes the file (a missing one counts as removed) and makes that durable.
bool RemoveFile(const std::filesystem::path& path);

}  // namespace durable
