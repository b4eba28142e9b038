/*
 * Tests FileReader and FileWriter on a FolderItem's data fork, through the whole stream life of
 * open, read or write, skip, flush and close. A failed open, a skip past the end or a short write
 * sets an error: code -1 with fixed text, which stays after Close until ClearError. Reads, writes,
 * skips and flushes on a stream that was never opened throw RuntimeException. A writer given
 * NewFile attributes creates the file with that mode and time, or refuses to open at all.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/Exceptions.h"
#include "streams/FileReader.h"
#include "streams/FileWriter.h"
#include "support/TestSupport.h"

using testsupport::InChildWithFileSizeLimit;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(FileReader, ReadsTheDataForkInChunks) {
  TempDir tmp;
  WriteFile(tmp / "f", "0123456789");
  FileReader r(FolderItem(tmp / "f"));
  // Eof is true before the first Open.
  EXPECT_TRUE(r.Eof());  // closed
  ASSERT_TRUE(r.Open());
  EXPECT_TRUE(r.Open());  // a second Open just answers
  EXPECT_EQ(r.Read(4), "0123");
  EXPECT_FALSE(r.Eof());
  // Asking for more than is left returns only the remaining six bytes, after which Eof is true and
  // further reads give "".
  EXPECT_EQ(r.Read(100), "456789");
  EXPECT_TRUE(r.Eof());
  EXPECT_EQ(r.Read(100), "");
  EXPECT_FALSE(r.HadError());
  r.Close();
  // Close can be called twice.
  r.Close();
  EXPECT_TRUE(r.Eof());
}

TEST(FileReader, FailingToOpenIsAnErrorThatSurvivesClose) {
  TempDir tmp;
  FileReader r(FolderItem(tmp / "missing"));
  EXPECT_FALSE(r.Open());
  r.Close();
  // The failed open stays an error after Close.
  EXPECT_TRUE(r.HadError());
  int32_t code = 0;
  std::string text;
  r.GetErrorDescription(code, text);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(text, "open or read error");
  r.ClearError();
  r.GetErrorDescription(code, text);
  // ClearError resets the code to 0 and the text to empty.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text, "");
}

TEST(FileReader, SkipStopsAtTheEnd) {
  TempDir tmp;
  WriteFile(tmp / "f", "0123456789");
  FileReader r(FolderItem(tmp / "f"));
  ASSERT_TRUE(r.Open());
  EXPECT_TRUE(r.Skip(3));
  EXPECT_EQ(r.Read(2), "34");
  // Skipping past the end fails and sets the error, and later reads give nothing. The file itself
  // is unchanged.
  EXPECT_FALSE(r.Skip(100));
  EXPECT_TRUE(r.HadError());
  EXPECT_EQ(r.Read(1), "");
  EXPECT_EQ(ReadFile(tmp / "f"), "0123456789");
}

TEST(FileStreams, OperationsOnAClosedStreamRaise) {
  TempDir tmp;
  WriteFile(tmp / "f", "x");
  FileReader r(FolderItem(tmp / "f"));
  EXPECT_THROW(r.Read(1), RuntimeException);
  EXPECT_THROW(r.Skip(1), RuntimeException);
  FileWriter w(FolderItem(tmp / "g"));
  EXPECT_THROW(w.Write("x"), RuntimeException);
  EXPECT_THROW(w.Skip(1), RuntimeException);
  EXPECT_THROW(w.Flush(), RuntimeException);
  // Close on a writer that was never opened reports success rather than throwing.
  EXPECT_TRUE(w.Close());  // never opened
}

TEST(FileWriter, EmptiesTheForkAndWritesExactlyWhatItIsGiven) {
  TempDir tmp;
  WriteFile(tmp / "f", "old contents that are longer");
  FileWriter w(FolderItem(tmp / "f"));
  ASSERT_TRUE(w.Open());
  // Open empties the old data at once, before anything is written.
  EXPECT_EQ(FolderItem(tmp / "f").Length(), 0);
  EXPECT_TRUE(w.Write("new"));
  // Writing an empty string succeeds.
  EXPECT_TRUE(w.Write(""));
  EXPECT_TRUE(w.Flush());
  EXPECT_TRUE(w.Close());
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(ReadFile(tmp / "f"), "new");
}

TEST(FileWriter, CreatesAMissingFileAndHandlesEmptyOutput) {
  TempDir tmp;
  FileWriter w(FolderItem(tmp / "new"));
  ASSERT_TRUE(w.Open());
  EXPECT_TRUE(w.Close());
  EXPECT_TRUE(FolderItem(tmp / "new").Exists());
  EXPECT_EQ(FolderItem(tmp / "new").Length(), 0);
  // Written counts the bytes written, here none.
  EXPECT_EQ(w.Written(), 0);
}

// A writer for a new file never takes over what is there, be it a file or
// a link (whose target stays untouched), and gives the file it made its
// mode and time.
TEST(FileWriter, ANewFileIsMadeByTheWriterOrNotAtAll) {
  TempDir tmp;
  // The new file's mode and modification time come from this struct.
  const FileWriter::NewFile attributes{.mode = 0750, .unixTime = 1700000000};
  FileWriter fresh(FolderItem(tmp / "fresh"), attributes);
  ASSERT_TRUE(fresh.Open());
  EXPECT_TRUE(fresh.Write("data"));
  EXPECT_TRUE(fresh.Close());
  EXPECT_EQ(ReadFile(tmp / "fresh"), "data");
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  // The mode is masked by FolderItem::CreationMask. With a mask of 022, for example, 0750 stays
  // 0750.
  EXPECT_EQ(st.st_mode & 0777, 0750 & ~FolderItem::CreationMask());

  WriteFile(tmp / "there", "kept");
  std::filesystem::create_symlink(tmp / "there", tmp / "link");
  for (const char* name : {"there", "link"}) {
    FileWriter w(FolderItem(tmp / name), attributes);
    // An existing file and a symlink to one both make Open fail. The target's contents and the
    // link itself are left as they were.
    EXPECT_FALSE(w.Open()) << name;
  }
  EXPECT_EQ(ReadFile(tmp / "there"), "kept");
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "link"));
}

TEST(FileWriter, CannotOpenInAMissingFolder) {
  TempDir tmp;
  FileWriter w(FolderItem(tmp / "no" / "f"));
  EXPECT_FALSE(w.Open());
  int32_t code = 0;
  std::string text;
  w.GetErrorDescription(code, text);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(text, "open or write error");
}

// Skip(3) after "ab" leaves three zero bytes before "c", giving 6 bytes in all.
TEST(FileWriter, SkipCountsAndExtends) {
  TempDir tmp;
  FileWriter w(FolderItem(tmp / "f"));
  ASSERT_TRUE(w.Open());
  w.Write("ab");
  EXPECT_TRUE(w.Skip(3));
  w.Write("c");
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(ReadFile(tmp / "f"), std::string("ab\0\0\0c", 6));
}

// A full disk, for real: the child process may not grow a file past 4096
// bytes. The writer must notice at Close.
TEST(FileWriter, NoticesAShortWriteAtClose) {
  TempDir tmp;
  auto path = tmp / "f";
  // The child writes 4 × 16384 bytes against a 4096-byte limit. It returns 0 only if both Flush
  // and Close fail with code -1 and "open or write error", 2 if the open itself failed, and 1
  // otherwise.
  EXPECT_EQ(InChildWithFileSizeLimit(4096, [&] {
              FileWriter w{FolderItem(path)};
              if (!w.Open()) return 2;
              for (int i = 0; i < 4; ++i) w.Write(std::string(16384, 'q'));
              bool flushed = w.Flush();
              bool closed = w.Close();
              int32_t code = 0;
              std::string text;
              w.GetErrorDescription(code, text);
              return !flushed && !closed && code == -1 && text == "open or write error" ? 0 : 1;
            }),
            0);
}
