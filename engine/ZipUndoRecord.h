#pragma once
// The undo record: what a change to an archive is about to overwrite, kept
// beside the archive until the change is complete.
//
// Before the first byte of an archive's directory or end record is
// overwritten, the bytes from there to the end of the file and the file's
// length are written durably to ".NAME.pellarc-undo" in the archive's folder.
// Once the new directory is durable the record goes. A record found when the
// archive is opened belongs to a change that never completed: writing the
// saved bytes back and cutting the file to the saved length gives the
// archive as it was before that change.
//
// A record is only ever trusted whole: a magic, the lengths and a CRC-32 over
// everything guard it. A torn record is one whose writer died before the
// archive was touched, so it is dropped without undoing anything.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct ZipUndoRecord {
  // The archive the record belongs to; a record naming another file (the
  // archive was replaced since) must not be applied to this one.
  uint64_t device = 0;
  uint64_t inode = 0;
  // The archive's length before the change.
  int64_t length = 0;
  // Where the saved bytes lie in the archive; they run to `length`.
  int64_t offset = 0;
  std::string bytes;

  // Where the record of the archive at `archive` (a resolved path) lives.
  static std::filesystem::path PathFor(const std::filesystem::path& archive);
  std::string Encode() const;
  // None for bytes that are not one whole, consistent record.
  static std::optional<ZipUndoRecord> Decode(const std::string& bytes);
  // The largest record file worth reading: the saved bytes are a directory,
  // an end record and a comment (and at most the data of entries added and
  // taken back since the last directory write), never the archive's data.
  static constexpr int64_t kMaxFileSize = int64_t{1} << 32;
};
