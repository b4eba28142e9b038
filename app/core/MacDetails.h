#pragma once
// The Macintosh side of a list row: the file's type and creator and the form
// in which the archive keeps its forks, in words, and the size of its
// resource fork. Shown on request only: finding the fork size reads the
// start of each entry's data.
#include <cstdint>
#include <optional>
#include <string>

class ZipEntry;

// How an entry keeps what a plain file cannot hold: in MacBinary form, or
// as macOS does, with an AppleDouble companion "__MACOSX/PATH/._NAME".
enum class MacForm { Plain, MacBinary, MacOS };

// "MacBinary", "macOS", or "" for a plain entry.
std::string MacFormName(MacForm form);

// "TEXT/ttxt", "APPL/KAHL, MacBinary", "MacBinary" (a form without type and
// creator), or "" when there is nothing Macintosh about the entry. Bytes
// that don't print (a type with a NUL) show as "?".
std::string MacKindText(const std::string& type, const std::string& creator, MacForm form);

struct MacDetails {
  std::string type;
  std::string creator;
  MacForm form = MacForm::Plain;
  // From the MacBinary header; none for a plain entry.
  std::optional<int64_t> resourceForkLength;
};

// Type and creator from the entry's Macintosh block; with `readData`, the
// MacBinary header too (which decides the form and gives the fork length and,
// where the block is missing, type and creator). The archive must be open.
MacDetails MacDetailsOf(ZipEntry& entry, bool readData);
