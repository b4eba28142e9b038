/*
 * Lists zip archives built in memory through Module1 and a ScriptedUI. It checks the rows, cells
 * and statistics line the UI receives, the messages shown, and that the archive file is left
 * unchanged. The list helper does the whole round trip in its own temporary folder and hands back
 * copies of what the UI held.
 */
#include <gtest/gtest.h>

#include "app/core/Module1.h"
#include "appcore/ScriptedUI.h"
#include "engine/ZipBytes.h"
#include "support/TestSupport.h"

using namespace ziptest;

namespace {
// Zip's MS-DOS packing, hour << 11 | minute << 5 | seconds / 2: 10 << 11 | 30 << 5 = 20480 + 960 =
// 21440.
const uint16_t kTime = 10 << 11 | 30 << 5;       // 10:30:00
// (year - 1980) << 9 | month << 5 | day: 23 << 9 | 2 << 5 | 1 = 11776 + 64 + 1 = 11841.
const uint16_t kDate = (2003 - 1980) << 9 | 2 << 5 | 1;  // 1 February 2003

// Entries made with timed false keep Entry's own time and date fields, which the listing shows as
// a dash.
Entry file(const std::string& name, const std::string& data, bool timed = true) {
  Entry e{.name = name, .data = data};
  if (timed) {
    e.time = kTime;
    e.date = kDate;
  }
  return e;
}

std::vector<std::string> column(const std::vector<ListRow>& rows, int c) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Cell(c));
  return out;
}

struct Listed {
  std::vector<ListRow> rows;
  std::string statistics;
  std::vector<std::string> messages;
};

// The temporary folder goes away on return, so only copies of the rows, statistics and messages
// leave.
Listed list(const std::string& bytes) {
  testsupport::TempDir tmp;
  testsupport::WriteFile(tmp / "a.zip", bytes);
  ScriptedUI ui;
  Module1 m(ui);
  m.theArchiveFile = FolderItem(tmp / "a.zip");
  m.RefreshFileListFromArchive();
  EXPECT_FALSE(ui.progressShowing);
  // Listing only reads: the file is as it was.
  EXPECT_EQ(testsupport::ReadFile(tmp / "a.zip"), bytes);
  return {ui.rows, ui.statistics, ui.messages};
}
}  // namespace

TEST(Listing, OneRowPerTopLevelFileAndFolder) {
  Archive a;
  a.entries = {file("a.txt", std::string(3000, 'a')), file("docs/", ""),
               file("docs/b.txt", std::string(5000, 'b')), file("DOCS/c", "cc"),
               file("loose/d.txt", "d"), file("/", "")};
  // The / entry gives no row, and DOCS/c falls into the docs row.
  Listed l = list(a.Build().bytes);
  // "loose" has no entry of its own: its row has no index.
  ASSERT_EQ(l.rows.size(), 3u);
  EXPECT_EQ(column(l.rows, ListRow::kName), (std::vector<std::string>{"a.txt", "docs", "loose"}));
  EXPECT_EQ(column(l.rows, ListRow::kKind), (std::vector<std::string>{"File", "Folder", "Folder"}));
  EXPECT_EQ(column(l.rows, ListRow::kIndex), (std::vector<std::string>{"1", "2", ""}));
  EXPECT_EQ(column(l.rows, ListRow::kPath), (std::vector<std::string>{"a.txt", "docs/", "loose/"}));
  // The folder's sums cover everything below it, case ignored.
  EXPECT_EQ(column(l.rows, ListRow::kSizeBytes), (std::vector<std::string>{"3000", "5002", "1"}));
  // Sizes are shown in KB to one decimal from 1024 bytes: 3000 / 1024 = 2.93 gives 2.9 KB, and
  // 5002 / 1024 = 4.88 gives 4.9 KB.
  EXPECT_EQ(column(l.rows, ListRow::kSize), (std::vector<std::string>{"2.9 KB", "4.9 KB", "1 Bytes"}));
  EXPECT_EQ(l.rows[0].Cell(ListRow::kDate), Module1::DateText(Date::FromComponents(2003, 2, 1, 10, 30)));
  // All 8003 bytes come to 7.8 KB; the compressed size equals it here, so nothing is saved and 0%
  // is shown.
  EXPECT_EQ(l.statistics,
            "Original Size: 7.8 KB    Compressed Size: 7.8 KB    Space Saved : 0 Bytes    "
            "0% Compressed");
}

TEST(Listing, ArchivesWithoutRows) {
  // A local header at the start, but a directory of no records.
  Archive none;
  none.entries = {file("x", "1")};
  Built b = none.Build();
  // In the end of central directory record, offsets 8 and 10 hold the entry counts and offset 12
  // the directory's size; all three are set to zero.
  Put16(b.bytes, b.endRecordOffset + 8, 0);
  Put16(b.bytes, b.endRecordOffset + 10, 0);
  Put32(b.bytes, b.endRecordOffset + 12, 0);
  Listed l = list(b.bytes);
  EXPECT_TRUE(l.rows.empty());
  EXPECT_TRUE(l.messages.empty());
  EXPECT_EQ(l.statistics,
            "Original Size: 0 Bytes    Compressed Size: 0 Bytes    Space Saved : 0 Bytes    "
            "0% Compressed");
}

TEST(Listing, AnEntryWithoutATimeShowsADash) {
  Archive a;
  a.entries = {file("untimed", "x", false), file("folder/", "", false)};
  Listed l = list(a.Build().bytes);
  EXPECT_EQ(column(l.rows, ListRow::kDate), (std::vector<std::string>{"-", "-"}));
}

TEST(Listing, AnUnreadableArchiveSaysWhyAndShowsNothing) {
  Listed l = list("this is not an archive");
  EXPECT_TRUE(l.rows.empty());
  ASSERT_EQ(l.messages.size(), 1u);
  EXPECT_EQ(l.messages[0],
            "The archive \"a.zip\" can't be read: File does not appear to by a Zip file ('PK' "
            "header missing)");
}

TEST(Listing, FolderSumsOpenTheArchiveReadOnly) {
  testsupport::TempDir tmp;
  Archive a;
  a.entries = {file("docs/", ""), file("Docs/x", "12345"), file("other", "1")};
  const std::string bytes = a.Build().bytes;
  testsupport::WriteFile(tmp / "a.zip", bytes);
  ScriptedUI ui;
  Module1 m(ui);
  m.theArchiveFile = FolderItem(tmp / "a.zip");
  ASSERT_TRUE(FolderItem(tmp / "a.zip").SetLocked(true));
  // Entry 1 is docs/; its sum takes the 5 bytes of Docs/x, case ignored, and not those of other,
  // even with the file locked.
  EXPECT_EQ(m.sizeOfFolder(1), 5);
  EXPECT_EQ(m.sizeOfFolderCompressed(1), 5);
  EXPECT_EQ(testsupport::ReadFile(tmp / "a.zip"), bytes);
}
