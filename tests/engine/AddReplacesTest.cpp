// Adding a path that the archive holds already replaces that entry, in its
// place, as zip and 7-Zip update; a failed add leaves the old entry as it
// was.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "engine/ExtractSupport.h"
#include "engine/WriteTestSupport.h"

using namespace writetest;
namespace fs = std::filesystem;

namespace {

using Listing = std::vector<std::pair<std::string, std::string>>;

// Every entry's raw path and bytes, in list order.
Listing contents(const fs::path& zip) {
  ZipArchive a;
  EXPECT_TRUE(a.Open(FolderItem(zip), false)) << a.ErrorMessage();
  Listing out;
  for (int32_t i = 1; a.IsOpen() && i <= a.EntryCount(); ++i) {
    auto sink = std::make_shared<extracttest::MemoryOutput>();
    MemoryBlockPtr header;
    const ZipEntryPtr e = a.Entry(i);
    EXPECT_TRUE(e->IsDirectory() || e->Extract(false, sink, nullptr, header)) << e->RawPath();
    out.emplace_back(e->RawPath(), sink->bytes);
  }
  return out;
}

struct Case {
  const char* name;
  // Builds the source tree in `src` and adds to the open archive, once
  // before and once after `change`.
  std::function<void(const fs::path& src)> make;
  std::function<void(ZipArchive&, const fs::path& src)> add;
  std::function<void(const fs::path& src)> change;
  Listing expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void addTree(ZipArchive& a, const fs::path& item) {
  ASSERT_GT(a.AddItemToRoot(FolderItem(item), 0), 0) << a.ErrorMessage();
  if (fs::is_directory(item)) {
    ASSERT_TRUE(a.AddFolderContents(FolderItem(item), a.CleanName(item.filename()), 0, false));
  }
}

const Case kCases[] = {
    {"FileAddedTwice", [](const fs::path& s) { testsupport::WriteFile(s / "a.txt", "old"); },
     [](ZipArchive& a, const fs::path& s) {
       ASSERT_GT(AddBytes(a, "first", "1"), 0);
       addTree(a, s / "a.txt");
       ASSERT_GT(AddBytes(a, "last", "2"), 0);
     },
     [](const fs::path& s) { testsupport::WriteFile(s / "a.txt", "new and longer"); },
     // The new entry keeps the old one's place; the others are added again
     // too, each replacing itself.
     {{"first", "1"}, {"a.txt", "new and longer"}, {"last", "2"}}},
    {"FolderAddedTwice",
     [](const fs::path& s) {
       fs::create_directories(s / "D/sub");
       testsupport::WriteFile(s / "D/x", "x1");
       testsupport::WriteFile(s / "D/sub/y", "y1");
       testsupport::WriteFile(s / "D/gone", "g");
     },
     [](ZipArchive& a, const fs::path& s) { addTree(a, s / "D"); },
     [](const fs::path& s) {
       testsupport::WriteFile(s / "D/x", "x2");
       testsupport::WriteFile(s / "D/new", "n");
       fs::remove(s / "D/gone");
     },
     // One folder entry; what the second walk did not write stays.
     {{"D/", ""}, {"D/gone", "g"}, {"D/x", "x2"}, {"D/sub/y", "y1"}, {"D/new", "n"}}},
    {"OtherLetterCase", [](const fs::path& s) { testsupport::WriteFile(s / "Read Me", "v1"); },
     [](ZipArchive& a, const fs::path& s) {
       if (fs::exists(s / "Read Me")) {
         addTree(a, s / "Read Me");
       } else {
         addTree(a, s / "READ me");
       }
     },
     [](const fs::path& s) {
       fs::remove(s / "Read Me");
       testsupport::WriteFile(s / "READ me", "v2");
     },
     {{"READ me", "v2"}}},
};

class AddReplaces : public ::testing::TestWithParam<Case> {};

TEST_P(AddReplaces, InOneArchiveSessionAndAcrossSessions) {
  const Case& c = GetParam();
  for (bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "reopened" : "one session");
    testsupport::TempDir src, out;
    const fs::path zip = out / "a.zip";
    c.make(src.path());
    {
      ZipArchive a;
      ASSERT_TRUE(a.Open(FolderItem(zip), true));
      c.add(a, src.path());
      if (reopen) {
        ASSERT_TRUE(a.Close()) << a.ErrorMessage();
        ASSERT_TRUE(a.Open(FolderItem(zip), true));
      }
      c.change(src.path());
      c.add(a, src.path());
      ASSERT_TRUE(a.Close()) << a.ErrorMessage();
    }
    EXPECT_EQ(contents(zip), c.expected);
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : c.expected) {
      if (name.back() != '/') files[name] = bytes;
    }
    ExpectOtherToolsAgree(zip, files);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddReplaces, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Namesakes that other tools leave (two records of one name) go together;
// a duplicate under another name of the replaced entry's data stays.
TEST(AddReplacesEdges, NamesakesGoAndFakeDuplicatesStay) {
  testsupport::TempDir out;
  const fs::path zip = out / "a.zip";
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip), true));
    ASSERT_GT(AddBytes(a, "x", "old"), 0);
    ASSERT_GT(AddBytes(a, "y", "why"), 0);
    ASSERT_GT(a.AddFakeDuplicate(a.Entry(1), "X", std::nullopt, nullptr), 0);
    ASSERT_GT(a.AddFakeDuplicate(a.Entry(1), "copy of x", std::nullopt, nullptr), 0);
    ASSERT_TRUE(a.Close());
    ASSERT_TRUE(a.Open(FolderItem(zip), true));
    EXPECT_EQ(AddBytes(a, "x", "new"), 1);
    EXPECT_EQ(a.EntryCount(), 3);
    ASSERT_TRUE(a.Close());
  }
  EXPECT_EQ(contents(zip), (Listing{{"x", "new"}, {"y", "why"}, {"copy of x", "old"}}));
}

TEST(AddReplacesEdges, AFailedAddLeavesTheOldEntry) {
  testsupport::TempDir out;
  const fs::path zip = out / "a.zip";
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip), true));
  ASSERT_GT(AddBytes(a, "a", "old"), 0);
  ASSERT_GT(AddBytes(a, "b", "bee"), 0);
  auto failing = Source("new");
  failing->failOpen = true;
  EXPECT_LT(a.AddItemByStreams(failing, 3, nullptr, 0, nullptr, "A", nullptr, std::nullopt), 0);
  EXPECT_LT(a.AddItemWithRawPath(FolderItem(out / "missing"), "b", 0), 0);
  ASSERT_TRUE(a.Close());
  EXPECT_EQ(contents(zip), (Listing{{"a", "old"}, {"b", "bee"}}));
}

// The new entry's bytes still sat in the stream's buffer when the disk
// filled up: the add is taken back and the entry it replaced comes back.
TEST(AddReplacesEdges, AnAddLostAtTheFlushBringsTheOldEntryBack) {
  testsupport::TempDir out;
  const fs::path zip = out / "a.zip";
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip), true));
    ASSERT_GT(AddBytes(a, "keep", "k"), 0);
    ASSERT_GT(AddBytes(a, "a", "old"), 0);
    ASSERT_TRUE(a.Close());
  }
  const auto size = static_cast<long>(fs::file_size(zip));
  const int status = testsupport::InChildWithFileSizeLimit(size + 200, [&] {
    ZipArchive a;
    if (!a.Open(FolderItem(zip), true)) return 10;
    if (AddBytes(a, "a", NoiseBytes(20000)) != 2) return 11;
    if (a.EntryCount() != 2) return 12;
    return a.Close() ? 13 : 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(contents(zip), (Listing{{"keep", "k"}, {"a", "old"}}));
  ExpectOtherToolsAgree(zip, {{"keep", "k"}, {"a", "old"}});
}

}  // namespace
