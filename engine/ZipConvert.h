#pragma once
// Rewrites an archive from one way of carrying Macintosh files to the other,
// entry by entry, without extracting anything to disk:
//
// - to the macOS form, every entry in MacBinary form becomes its data fork
//   under the entry's name and, when there is a resource fork or Finder
//   information its name does not imply, the AppleDouble entry
//   "__MACOSX/PATH/._NAME" (an AppleDouble entry the archive held for it
//   already is left out);
// - to MacBinary, every file whose AppleDouble entry the archive holds (in
//   "__MACOSX/" or as "._NAME" beside it) becomes one entry in MacBinary
//   form, and the AppleDouble entries and the "__MACOSX" folders they leave
//   empty go; a file too large for MacBinary keeps its pair, and a note
//   says so.
//
// Names, dates, attributes, comments (the archive's and the entries'), type,
// creator and Finder flags are kept. Every other entry is copied as it
// stands, its compressed bytes untouched.
//
// All or nothing: the new archive is written under a temporary name beside
// `out` and gets its name only once complete; a failure anywhere (an entry
// that can't be read, a full disk) leaves nothing behind. An existing `out`
// is never replaced. The source archive is only read.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ZipArchive.h"
#include "platform/FolderItem.h"

class ZipConvert {
 public:
  // Writes the converted archive to `out`, which must not exist. False with
  // a message when nothing was written; the message names the entry when
  // one could not be converted.
  bool Convert(const FolderItem& archive, const FolderItem& out, ZipArchive::ForkForm to);

  std::string ErrorMessage() const { return errmsg_; }
  // Whether the last Convert got as far as reading the source archive: a
  // failure before that is the caller's (no such archive, `out` exists).
  bool ArchiveRead() const { return archiveRead_; }
  // Files rewritten into the other form, and entries copied as they were.
  int32_t ConvertedCount() const { return converted_; }
  int32_t CopiedCount() const { return copied_; }
  // "PATH: why" for each file the last Convert left as it was although it
  // asked for the other form (both its entries are among the copied).
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  class Run;

  std::string errmsg_;
  bool archiveRead_ = false;
  int32_t converted_ = 0;
  int32_t copied_ = 0;
  std::vector<std::string> notes_;
};
