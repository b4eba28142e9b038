// The repair both front ends offer: what it tells them.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/ArchiveRepair.h"
#include "app/core/Module1.h"
#include "appcore/ScriptedUI.h"
#include "engine/ZipArchive.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

TEST(ArchiveRepair, OutcomesTheFrontEndsShow) {
  testsupport::TempDir tmp;
  testsupport::WriteFile(tmp / "one.txt", "1");
  testsupport::WriteFile(tmp / "two.txt", std::string(3000, '2'));
  {
    ScriptedUI ui;
    Module1 m{ui};
    std::string error;
    ASSERT_TRUE(Module1::MakeNewArchive(FolderItem(tmp / "a.zip"), error)) << error;
    m.theArchiveFile = FolderItem(tmp / "a.zip");
    m.DropItems({FolderItem(tmp / "one.txt"), FolderItem(tmp / "two.txt")});
  }
  const std::string bytes = testsupport::ReadFile(tmp / "a.zip");
  // Without its end record and half its directory.
  testsupport::WriteFile(tmp / "cut.zip", bytes.substr(0, bytes.size() - 60));
  // Cut inside the second entry's local header, in its name.
  testsupport::WriteFile(tmp / "half.zip", bytes.substr(0, bytes.find("two.txt") + 2));

  // What each front end reads from an outcome: whether a file was written, whether the repair
  // never began, whether nothing was lost, and the one-line summary.
  struct Case {
    const char* archive;
    const char* out;
    bool written, notStarted, complete;
    const char* summary;
  };
  // The third case names the existing a.zip as output, and the fourth a source that does not
  // exist. Both end before any writing, and the last check shows a.zip still has its bytes.
  const Case cases[] = {
      {"cut.zip", "fixed.zip", true, false, true, "2 entries recovered, 0 lost"},
      {"half.zip", "half-fixed.zip", true, false, false, "1 entry recovered, 1 lost"},
      {"cut.zip", "a.zip", false, true, false, "0 entries recovered, 0 lost"},
      {"gone.zip", "x.zip", false, true, false, "0 entries recovered, 0 lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive + std::string(" -> ") + c.out);
    ZipRepair repair;
    const RepairOutcome o = RepairArchive(FolderItem(tmp / c.archive), FolderItem(tmp / c.out), repair);
    EXPECT_EQ(o.written, c.written);
    EXPECT_EQ(o.notStarted, c.notStarted);
    EXPECT_EQ(o.Complete(), c.complete);
    EXPECT_EQ(o.Summary(), c.summary);
    // A written repair carries no error text, and an unwritten one always carries some.
    EXPECT_EQ(o.error.empty(), c.written);
  }
  ZipArchive fixed;
  ASSERT_TRUE(fixed.Open(FolderItem(tmp / "fixed.zip"), false)) << fixed.ErrorMessage();
  // The repair of cut.zip opens as a whole archive holding both entries.
  EXPECT_EQ(fixed.EntryCount(), 2);
  EXPECT_EQ(testsupport::ReadFile(tmp / "a.zip"), bytes);
}
