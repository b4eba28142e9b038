#pragma once
// One row of the archive list: a file or folder of the folder being shown.
// Eleven cells, of which the first four are shown; the Mac details (kind and
// resource fork) show on request; the others carry the sort keys, the kind,
// the row's path and the entry's index for the commands.
#include <array>
#include <optional>
#include <cstdint>
#include <string>

struct ListRow {
  enum Column {
    kName = 0,
    kDate = 1,
    kSize = 2,
    kCompressed = 3,
    kMacKind = 4,
    kResourceFork = 5,
    kPath = 6,
    kSizeBytes = 7,
    kCompressedBytes = 8,
    kKind = 9,
    kIndex = 10,
    kColumnCount = 11
  };

  std::array<std::string, kColumnCount> cells;

  // The form in which the archive carries the row's Macintosh forks: in
  // MacBinary (Pellarc's own), as macOS does (an AppleDouble companion under
  // `__MACOSX/` or beside the file), or none (a plain file, or a folder).
  enum class MacForm { None, MacBinary, MacOS };
  MacForm macForm = MacForm::None;

  const std::string& Cell(int column) const { return cells.at(static_cast<size_t>(column)); }
  bool IsFolder() const { return Cell(kKind) == "Folder"; }
  // The raw path the row stands for ("docs/" for a folder); a folder known
  // only through the paths of its contents has no entry of its own, so the
  // commands find its entries by this path, not by the index.
  const std::string& RawPath() const { return Cell(kPath); }
  // The 1-based entry index in column 10 (0 when it is not a number; also
  // for a folder known only through its contents).
  int32_t EntryIndex() const;
  double SizeBytes() const;
  double CompressedBytes() const;
};

// The platform's decimal-number conversion: the leading number of a text, 0
// when there is none.
double DecimalValue(const std::string& text);

// The list's sort rule for two rows and the clicked column. The Size and
// Compressed columns compare byte counts, answering 1 when the first is larger
// and -1 otherwise (equal counts too); other columns are left to the list's
// own text comparison (none).
std::optional<int> CompareRows(const ListRow& r1, const ListRow& r2, int column);
