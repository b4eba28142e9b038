#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/BinaryStream.h"
#include "platform/FolderItem.h"
#include "support/TestSupport.h"

using testsupport::InChildWithFileSizeLimit;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(BinaryStream, OpensOnlyExistingRegularFiles) {
  TempDir tmp;
  EXPECT_EQ(BinaryStream::Open(tmp / "missing", false), nullptr);
  EXPECT_EQ(BinaryStream::Open(tmp.path(), false), nullptr);
  WriteFile(tmp / "f", "x");
  EXPECT_NE(BinaryStream::Open(tmp / "f", false), nullptr);
}

TEST(BinaryStream, TypedReadsAndWritesInBothByteOrders) {
  TempDir tmp;
  auto bs = BinaryStream::Create(tmp / "f");
  ASSERT_TRUE(bs);
  bs->SetLittleEndian(true);
  bs->WriteUInt32(0x04034B50);
  bs->WriteUInt16(0x0014);
  bs->SetLittleEndian(false);
  bs->WriteUInt16(0x0102);
  bs->WriteInt8(-1);
  bs->Close();
  EXPECT_EQ(ReadFile(tmp / "f"), std::string("PK\x03\x04\x14\x00\x01\x02\xFF", 9));

  auto in = BinaryStream::Open(tmp / "f", false);
  in->SetLittleEndian(true);
  EXPECT_EQ(in->ReadUInt32(), 0x04034B50u);
  EXPECT_EQ(in->ReadUInt16(), 0x0014);
  in->SetLittleEndian(false);
  EXPECT_EQ(in->ReadUInt16(), 0x0102);
  EXPECT_EQ(in->ReadInt8(), -1);
  EXPECT_TRUE(in->Eof());
  EXPECT_FALSE(in->ReadShort());
}

TEST(BinaryStream, ReadsPastTheEndAreShortAndZeroFilled) {
  TempDir tmp;
  WriteFile(tmp / "f", "abc");
  auto bs = BinaryStream::Open(tmp / "f", false);
  bs->SetPosition(1);
  EXPECT_EQ(bs->Read(100), "bc");
  EXPECT_EQ(bs->Read(100), "");
  bs->SetPosition(2);
  bs->SetLittleEndian(true);
  EXPECT_EQ(bs->ReadUInt32(), uint32_t{'c'});
  EXPECT_TRUE(bs->ReadShort());
  // A count far beyond the file must not allocate it.
  bs->SetPosition(0);
  EXPECT_EQ(bs->Read(int64_t{1} << 40), "abc");
}

TEST(BinaryStream, AFileThatShrinksGivesShortReads) {
  TempDir tmp;
  WriteFile(tmp / "f", std::string(200000, 'a'));
  auto bs = BinaryStream::Open(tmp / "f", false);
  EXPECT_EQ(bs->Read(10), std::string(10, 'a'));
  ASSERT_EQ(truncate((tmp / "f").c_str(), 100), 0);
  bs->SetPosition(150000);
  EXPECT_EQ(bs->Read(1000), "");
  bs->SetPosition(90);
  std::string rest = bs->Read(1000);
  // Bytes still in the buffer may be served; nothing beyond what was ever
  // in the file, and never more than asked.
  EXPECT_LE(rest.size(), 1000u);
  EXPECT_EQ(rest, std::string(rest.size(), 'a'));
}

TEST(BinaryStream, MixedReadsAndWritesSeeEachOther) {
  TempDir tmp;
  auto bs = BinaryStream::Create(tmp / "f");
  std::string big(100000, 'x');
  bs->Write("0123456789");
  bs->Write(big);  // larger than the buffer: written straight through
  bs->SetPosition(5);
  bs->Write("ab");
  bs->SetPosition(0);
  EXPECT_EQ(bs->Read(10), "01234ab789");
  EXPECT_EQ(bs->Length(), 100010);
  bs->SetPosition(100008);
  bs->Write("yyyy");  // extends the file from inside the buffer range
  EXPECT_EQ(bs->Length(), 100012);
  bs->SetPosition(100006);
  EXPECT_EQ(bs->Read(10), "xxyyyy");
  ASSERT_TRUE(bs->SetLength(4));
  EXPECT_EQ(bs->Length(), 4);
  bs->SetPosition(0);
  EXPECT_EQ(bs->Read(10), "0123");
  bs->Close();
  EXPECT_EQ(ReadFile(tmp / "f"), "0123");
}

TEST(BinaryStream, WritesToAReadOnlyStreamAreRefused) {
  TempDir tmp;
  WriteFile(tmp / "f", "abc");
  auto bs = BinaryStream::Open(tmp / "f", false);
  bs->Write("zz");
  EXPECT_TRUE(bs->WriteFailed());
  EXPECT_FALSE(bs->SetLength(0));
  bs->Close();
  EXPECT_EQ(ReadFile(tmp / "f"), "abc");
}

// A real short write: the child may not grow a file past 1000 bytes.
TEST(BinaryStream, AFailedWriteIsLatchedAndTheLengthTellsTheTruth) {
  TempDir tmp;
  auto path = tmp / "f";
  EXPECT_EQ(InChildWithFileSizeLimit(1000, [&] {
              auto bs = BinaryStream::Create(path);
              bs->Write(std::string(3000, 'z'));
              bool flushed = bs->Flush();
              return (!flushed && bs->WriteFailed() && bs->Length() == 1000) ? 0 : 1;
            }),
            0);
}

// Bytes written back into the buffer (a header patched once its data is
// written) stay there with the rest, and reading them back needs no flush.
TEST(BinaryStream, PatchesInTheBufferWaitForTheNextFlush) {
  TempDir tmp;
  auto bs = BinaryStream::Create(tmp / "f");
  bs->Write("header....data");
  bs->SetPosition(6);
  bs->Write("1234");
  bs->SetPosition(0);
  EXPECT_EQ(bs->Read(14), "header1234data");
  EXPECT_EQ(ReadFile(tmp / "f"), "");
  bs->SetPosition(14);
  bs->Write("!");
  ASSERT_TRUE(bs->Flush());
  EXPECT_EQ(ReadFile(tmp / "f"), "header1234data!");
}

// Where lost bytes begin: a failed buffer counts from its start, bytes
// handed over before it are safe.
TEST(BinaryStream, AFailedWriteTellsWhereTheLostBytesBegin) {
  TempDir tmp;
  auto path = tmp / "f";
  EXPECT_EQ(InChildWithFileSizeLimit(1000, [&] {
    auto bs = BinaryStream::Create(path);
    bs->Write(std::string(600, 'a'));
    int failures = 0;
    if (!bs->Flush() || bs->FirstFailedWrite() != -1) failures |= 1;
    bs->Write(std::string(3000, 'z'));
    if (bs->Flush() || bs->FirstFailedWrite() != 600) failures |= 2;
    // Straight through, past the buffer's size.
    bs->SetPosition(200000);
    bs->Write(std::string(100000, 'y'));
    if (bs->FirstFailedWrite() != 600) failures |= 4;
    bs->ClearFlags();
    bs->SetPosition(200000);
    bs->Write(std::string(100000, 'y'));
    if (bs->FirstFailedWrite() != 200000) failures |= 8;
    bs->ClearFlags();
    if (bs->WriteFailed() || bs->FirstFailedWrite() != -1) failures |= 16;
    return failures;
  }),
            0);
}

// Copying between two streams must see bytes still buffered on either side,
// and a full disk must be latched as for any write.
TEST(BinaryStream, CopyFromSeesBufferedBytesAndStopsAtTheSourcesEnd) {
  TempDir tmp;
  auto source = BinaryStream::Create(tmp / "in");
  source->Write("0123456789");  // still in the source's buffer
  auto target = BinaryStream::Create(tmp / "out");
  target->Write("head:");  // still in the target's buffer
  EXPECT_EQ(target->CopyFrom(*source, 2, 5), 5);
  EXPECT_EQ(target->Position(), 10);
  target->Write(":");
  EXPECT_EQ(target->CopyFrom(*source, 8, 100), 2);
  target->Close();
  EXPECT_FALSE(target->WriteFailed());
  EXPECT_EQ(ReadFile(tmp / "out"), "head:23456:89");

  WriteFile(tmp / "big", std::string(1 << 20, 'b'));
  const int status = InChildWithFileSizeLimit(4096, [&] {
    auto in = BinaryStream::Open(tmp / "big", false);
    auto out = BinaryStream::Create(tmp / "cut");
    out->CopyFrom(*in, 0, 1 << 20);
    return out->WriteFailed() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// A new file made with its mode needs no change of it, but every other mode
// asked for must still reach the file, also after the bits changed since the
// stream last looked.
TEST(BinaryStream, ANewFileEndsWithTheModeAskedForWhateverItWasMadeWith) {
  struct Case {
    const char* name;
    uint32_t made;
    // Set one after the other, each after a look at the length.
    std::vector<uint32_t> asked;
  };
  const Case cases[] = {
      {"the mode it was made with", 0644, {0644}},
      {"more bits than it was made with", 0600, {0755}},
      {"fewer bits than it was made with", 0755, {0600}},
      {"back to the mode it was made with", 0644, {0600, 0644}},
  };
  const mode_t mask = FolderItem::CreationMask();
  for (const Case& c : cases) {
    TempDir tmp;
    auto bs = BinaryStream::CreateNew(tmp / "f", c.made);
    ASSERT_TRUE(bs) << c.name;
    bs->Write("data");
    struct stat st {};
    for (uint32_t mode : c.asked) {
      EXPECT_EQ(bs->Length(), 4) << c.name;
      EXPECT_TRUE(bs->SetPermissions(mode)) << c.name;
      ASSERT_EQ(::stat((tmp / "f").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode & 0777 & ~mask) << c.name;
    }
    // Asked again without a look in between: set, whatever was seen before.
    ASSERT_EQ(::chmod((tmp / "f").c_str(), 0604), 0);
    EXPECT_TRUE(bs->SetPermissions(c.asked.back()));
    ASSERT_EQ(::stat((tmp / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.asked.back() & 0777 & ~mask) << c.name;
  }
}
