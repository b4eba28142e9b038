// Writing Zip64: entries whose sizes or place pass the 32-bit fields, and
// directories past them or with more than 65535 records; what delete,
// compaction, comments, duplicates and repair make of them; and archives
// that no longer need Zip64 losing it.
//
// Most cases lower the limits (zipwrite::Limits) so that a few kilobytes
// reach Zip64; other archivers take such archives as they take any Zip64
// archive. The LargeArchives suite does it for real with sparse files; ctest
// labels it slow.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/WriteTestSupport.h"
#include "engine/ZipFormat.h"
#include "engine/ZipRepair.h"
#include "engine/ZipWriteSupport.h"
#include "platform/ForkStoreTesting.h"

using namespace writetest;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMarker = 0xFFFFFFFF;
const std::string kZip64End("PK\x06\x06", 4);
const std::string kZip64Locator("PK\x06\x07", 4);

// Lowers where the 32-bit fields end while it lives.
class LoweredLimits {
 public:
  LoweredLimits(uint64_t wideFrom, int64_t entriesBeyond) : saved_(zipwrite::Limits()) {
    zipwrite::Limits() = {wideFrom, entriesBeyond};
  }
  ~LoweredLimits() { zipwrite::Limits() = saved_; }
  LoweredLimits(const LoweredLimits&) = delete;
  LoweredLimits& operator=(const LoweredLimits&) = delete;

 private:
  zipwrite::Zip64Limits saved_;
};

// The end record's fields, found as the last end record signature.
struct EndRecord {
  uint16_t count = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};
EndRecord endRecordOf(const std::string& b) {
  const size_t at = b.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return {};
  return {Get16(b, at + 10), Get32(b, at + 12), Get32(b, at + 16)};
}

// What an entry's records hold, seen through the reader's raw accessors.
struct Seen {
  uint8_t centralVersion, localVersion;
  bool sizeMarked, compressedMarked, offsetMarked;
  size_t centralBlock, localBlock;  // bytes of Zip64 information, 0 for none
};
// `count` bytes of the file at `at`.
std::string bytesAt(const fs::path& path, uint64_t at, size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  std::string b(count, '\0');
  in.read(b.data(), static_cast<std::streamsize>(count));
  b.resize(static_cast<size_t>(in.gcount()));
  return b;
}

// The last mebibyte of a file at most: where its end records are.
std::string tailOf(const fs::path& path) {
  const uint64_t size = fs::file_size(path);
  const uint64_t from = size > (1u << 20) ? size - (1u << 20) : 0;
  return bytesAt(path, from, static_cast<size_t>(size - from));
}

Seen seen(ZipArchive& a, const fs::path& path, int32_t index) {
  ZipEntryPtr e = a.Entry(index);
  const MemoryBlock& r = *e->z_Header();
  Seen s{};
  s.centralVersion = r.Byte(zipformat::central::kVersionNeeded);
  s.sizeMarked = r.UInt32Value(zipformat::central::kUncompressedSize) == kMarker;
  s.compressedMarked = r.UInt32Value(zipformat::central::kCompressedSize) == kMarker;
  s.offsetMarked = r.UInt32Value(zipformat::central::kLocalHeaderOffset) == kMarker;
  const auto central = e->ExtraFieldInCentralDir()->BlockData(zipformat::kZip64ExtraId);
  s.centralBlock = central ? central->size() : 0;
  ZipExtraFieldPtr local = e->ExtraField();
  EXPECT_NE(local, nullptr) << e->ErrorMessage();
  const auto localBlock = local ? local->BlockData(zipformat::kZip64ExtraId) : std::nullopt;
  s.localBlock = localBlock ? localBlock->size() : 0;
  s.localVersion = static_cast<uint8_t>(bytesAt(path, e->LocalHeaderOffset() + 4, 1).at(0));
  return s;
}

class Zip64Write : public ::testing::Test {
 protected:
  fs::path zip() const { return tmp / "a.zip"; }
  std::string bytes() const { return testsupport::ReadFile(zip()); }
  testsupport::TempDir tmp;
};

// --- Which entry gets what ----------------------------------------------------

struct EntryCase {
  const char* name;
  std::string data;
  // Expected: the local header's Zip64 block, which central fields hold all
  // ones (size, compressed size, offset), and the versions.
  size_t localBlock;
  bool size, compressed, offset;
  uint8_t version;
};

// With fields ending at 4096 bytes: a small entry, one whose size passes,
// one whose sizes both pass, and a small one whose local header lies past.
const EntryCase kEntryCases[] = {
    {"small.txt", TextBytes(100), 0, false, false, false, 20},
    {"text.txt", TextBytes(10000), 16, true, false, false, 45},
    {"noise.bin", NoiseBytes(6000), 16, true, true, false, 45},
    {"late.txt", TextBytes(200), 0, false, false, true, 45},
};

class WideEntries : public Zip64Write, public ::testing::WithParamInterface<size_t> {};

TEST_P(WideEntries, GetZip64InformationForWhatPassesTheFields) {
  LoweredLimits limits(4096, 0xFFFF);
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    for (const EntryCase& c : kEntryCases) {
      ASSERT_GT(AddBytes(a, c.name, c.data), 0) << c.name << ": " << a.ErrorMessage();
    }
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  const size_t i = GetParam();
  const EntryCase& c = kEntryCases[i];
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), false)) << a.ErrorMessage();
  const Seen s = seen(a, zip(), static_cast<int32_t>(i + 1));
  EXPECT_EQ(s.localBlock, c.localBlock);
  EXPECT_EQ(s.sizeMarked, c.size);
  EXPECT_EQ(s.compressedMarked, c.compressed);
  EXPECT_EQ(s.offsetMarked, c.offset);
  EXPECT_EQ(s.centralBlock, 8u * (c.size + c.compressed + c.offset));
  EXPECT_EQ(s.centralVersion, c.version);
  EXPECT_EQ(s.localVersion, c.version);
  ZipEntryPtr e = a.Entry(static_cast<int32_t>(i + 1));
  EXPECT_EQ(e->Size64(), c.data.size());
  EXPECT_TRUE(e->Verify()) << e->ErrorMessage();
}

INSTANTIATE_TEST_SUITE_P(Cases, WideEntries, ::testing::Range<size_t>(0, std::size(kEntryCases)),
                         [](const auto& param) {
                           std::string n = kEntryCases[param.param].name;
                           for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

std::map<std::string, std::string> allEntryCases() {
  std::map<std::string, std::string> files;
  for (const EntryCase& c : kEntryCases) files[c.name] = c.data;
  return files;
}

void addEntryCases(ZipArchive& a) {
  for (const EntryCase& c : kEntryCases) ASSERT_GT(AddBytes(a, c.name, c.data), 0) << a.ErrorMessage();
}

TEST_F(Zip64Write, DirectoryPastTheFieldsGetsTheZip64EndRecordsAndOtherToolsReadIt) {
  LoweredLimits limits(4096, 0xFFFF);
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    addEntryCases(a);
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  const std::string b = bytes();
  const size_t record = b.rfind(kZip64End);
  ASSERT_NE(record, std::string::npos);
  EXPECT_EQ(b.find(kZip64Locator), record + 56);
  EXPECT_EQ(b.size(), record + 56 + 20 + 22) << "records, locator, end record";
  const EndRecord end = endRecordOf(b);
  EXPECT_EQ(end.count, 4) << "a count that fits stays";
  EXPECT_EQ(end.offset, kMarker);
  EXPECT_NE(end.size, kMarker);
  ExpectOtherToolsAgree(zip(), allEntryCases());
}

TEST_F(Zip64Write, UnchangedArchivesKeepTheirBytes) {
  // Below the limits nothing of Zip64 appears: the empty archive is the
  // 100 bytes it always was, and an open and close changes nothing.
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    ASSERT_TRUE(a.Close());
  }
  EXPECT_EQ(bytes().size(), 100u);
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    addEntryCases(a);
    ASSERT_TRUE(a.Close());
  }
  const std::string before = bytes();
  EXPECT_EQ(before.find(kZip64End), std::string::npos);
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), false));
  for (int32_t i = 1; i <= a.EntryCount(); ++i) {
    EXPECT_EQ(seen(a, zip(), i).centralVersion, 20) << i;
    EXPECT_EQ(seen(a, zip(), i).centralBlock, 0u) << i;
  }
  a.Close();
  LoweredLimits limits(4096, 0xFFFF);
  // Written here with the limits lowered, it stays as it is when opened for
  // changes and closed without any.
  {
    ZipArchive w;
    ASSERT_TRUE(w.Open(FolderItem(zip()), true));
    ASSERT_TRUE(w.RemoveEntry(1));
    ASSERT_TRUE(w.Close());
  }
  const std::string wide = bytes();
  {
    ZipArchive w;
    ASSERT_TRUE(w.Open(FolderItem(zip()), true)) << w.ErrorMessage();
    ASSERT_TRUE(w.Close());
  }
  EXPECT_EQ(bytes(), wide);
}

TEST_F(Zip64Write, MoreRecordsThanTheCountHoldsGetTheZip64EndRecordsUntilSomeGo) {
  LoweredLimits limits(0xFFFFFFFF, 10);
  std::map<std::string, std::string> files;
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    for (int i = 1; i <= 11; ++i) {
      const std::string name = "f" + std::to_string(i);
      files[name] = TextBytes(static_cast<size_t>(i) * 10);
      ASSERT_EQ(AddBytes(a, name, files[name]), i) << a.ErrorMessage();
    }
    ASSERT_TRUE(a.SetComment("eleven"));
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  std::string b = bytes();
  ASSERT_NE(b.find(kZip64End), std::string::npos);
  EXPECT_EQ(endRecordOf(b).count, 0xFFFF);
  EXPECT_NE(endRecordOf(b).offset, kMarker) << "an offset that fits stays";
  EXPECT_EQ(b.substr(b.size() - 6), "eleven");
  ExpectOtherToolsAgree(zip(), files);
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true)) << a.ErrorMessage();
    ASSERT_EQ(a.EntryCount(), 11);
    ASSERT_TRUE(a.RemoveEntry(1));
    ASSERT_TRUE(a.SetComment("ten"));
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  files.erase("f1");
  b = bytes();
  EXPECT_EQ(b.find(kZip64End), std::string::npos);
  EXPECT_EQ(b.find(kZip64Locator), std::string::npos);
  EXPECT_EQ(endRecordOf(b).count, 10);
  EXPECT_EQ(b.substr(b.size() - 3), "ten");
  ExpectOtherToolsAgree(zip(), files);
}

TEST_F(Zip64Write, DeletingAndCompactingLeavesWhatNoLongerNeedsZip64WithoutIt) {
  LoweredLimits limits(4096, 0xFFFF);
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    addEntryCases(a);
    ASSERT_TRUE(a.Close());
  }
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true)) << a.ErrorMessage();
    ASSERT_TRUE(a.RemoveEntry(3));  // noise.bin
    ASSERT_TRUE(a.RemoveEntry(2));  // text.txt
    ASSERT_TRUE(a.Compact()) << a.ErrorMessage();
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  // The late entry moved below the limit: the archive is byte for byte the
  // one written with the two small entries alone.
  const std::string compacted = bytes();
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(tmp / "fresh.zip"), true));
    ASSERT_EQ(AddBytes(a, "small.txt", kEntryCases[0].data), 1);
    ASSERT_EQ(AddBytes(a, "late.txt", kEntryCases[3].data), 2);
    ASSERT_TRUE(a.Close());
  }
  EXPECT_EQ(compacted, testsupport::ReadFile(tmp / "fresh.zip"));
  ExpectOtherToolsAgree(zip(), {{"small.txt", kEntryCases[0].data},
                                {"late.txt", kEntryCases[3].data}});
}

TEST_F(Zip64Write, CompactingKeepsTheZip64OfEntriesThatStillNeedIt) {
  LoweredLimits limits(4096, 0xFFFF);
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    addEntryCases(a);
    ASSERT_TRUE(a.Close());
  }
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true)) << a.ErrorMessage();
    ASSERT_TRUE(a.RemoveEntry(1));  // small.txt: everything else moves
    ASSERT_TRUE(a.Compact()) << a.ErrorMessage();
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  auto files = allEntryCases();
  files.erase("small.txt");
  ExpectOtherToolsAgree(zip(), files);
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), false)) << a.ErrorMessage();
  ASSERT_EQ(a.EntryCount(), 3);
  EXPECT_EQ(a.Entry(1)->LocalHeaderOffset(), 0u);
  EXPECT_EQ(seen(a, zip(), 1).localBlock, 16u);
  EXPECT_EQ(seen(a, zip(), 2).centralBlock, 16u);
  // late.txt still lies past 4096 bytes.
  EXPECT_TRUE(seen(a, zip(), 3).offsetMarked);
  for (int32_t i = 1; i <= 3; ++i) EXPECT_TRUE(a.Entry(i)->Verify()) << a.Entry(i)->ErrorMessage();
}

TEST_F(Zip64Write, AChangeUnderWayPastTheFieldsEndsInAGuardOtherReadersRefuse) {
  LoweredLimits limits(4096, 0xFFFF);
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    addEntryCases(a);
    ASSERT_TRUE(a.Close());
  }
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), true));
  ASSERT_EQ(AddBytes(a, "more.txt", TextBytes(100)), 5);
  // The guard lies past the fields' end: its empty directory is found
  // through Zip64 records, and readers refuse it. (7-Zip reads on from the
  // first local header instead, which shows the entries before the change.)
  const std::string b = bytes();
  ASSERT_NE(b.rfind(kZip64End), std::string::npos);
  EXPECT_GT(b.rfind(kZip64End), b.size() - 200);
  std::string output;
  EXPECT_NE(RunLogged(tmp, "unzip -t " + Quote(zip()), output), 0) << output;
  EXPECT_NE(RunLogged(tmp, "python3 -c \"import zipfile,sys;zipfile.ZipFile(sys.argv[1]).testzip()\" " +
                               Quote(zip()),
                      output),
            0)
      << output;
  ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  auto files = allEntryCases();
  files["more.txt"] = TextBytes(100);
  ExpectOtherToolsAgree(zip(), files);
}

TEST_F(Zip64Write, FakeDuplicateOfAWideEntryGetsItsOwnZip64Information) {
  LoweredLimits limits(4096, 0xFFFF);
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    addEntryCases(a);
    // noise.bin has both sizes in its local header's block; the duplicate
    // must not take that block for its own.
    ASSERT_EQ(a.AddFakeDuplicate(a.Entry(3), "again.bin", std::nullopt, nullptr), 5)
        << a.ErrorMessage();
    ASSERT_EQ(a.AddFakeDuplicate(a.Entry(4), "late-again.txt", std::nullopt, nullptr), 6);
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), false)) << a.ErrorMessage();
  for (const auto& [dup, of] : {std::pair{5, 3}, std::pair{6, 4}}) {
    ZipEntryPtr d = a.Entry(dup);
    ZipEntryPtr e = a.Entry(of);
    EXPECT_EQ(d->Size64(), e->Size64());
    EXPECT_EQ(d->CompressedSize64(), e->CompressedSize64());
    EXPECT_EQ(d->LocalHeaderOffset(), e->LocalHeaderOffset());
    EXPECT_EQ(d->ExtraFieldInCentralDir()->AsData(), e->ExtraFieldInCentralDir()->AsData());
    EXPECT_TRUE(d->Verify()) << d->ErrorMessage();
  }
}

TEST_F(Zip64Write, RepairRebuildsWideEntriesWithZip64) {
  LoweredLimits limits(4096, 0xFFFF);
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    addEntryCases(a);
    ASSERT_TRUE(a.Close());
  }
  // The directory is lost.
  std::string b = bytes();
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), false));
  const uint64_t dirAt = a.Entry(4)->LocalHeaderOffset() + 30 + 8 + a.Entry(4)->CompressedSize64();
  a.Close();
  testsupport::WriteFile(tmp / "cut.zip", b.substr(0, dirAt));
  ZipRepair repair;
  ASSERT_TRUE(repair.Repair(FolderItem(tmp / "cut.zip"), FolderItem(tmp / "fixed.zip")))
      << repair.ErrorMessage();
  EXPECT_EQ(repair.RecoveredCount(), 4);
  ExpectOtherToolsAgree(tmp / "fixed.zip", allEntryCases());
  ZipArchive fixed;
  ASSERT_TRUE(fixed.Open(FolderItem(tmp / "fixed.zip"), false)) << fixed.ErrorMessage();
  EXPECT_TRUE(seen(fixed, tmp / "fixed.zip", 4).offsetMarked);
  EXPECT_TRUE(seen(fixed, tmp / "fixed.zip", 3).compressedMarked);
}

TEST_F(Zip64Write, ChangingTheExtraFieldKeepsTheZip64Information) {
  LoweredLimits limits(4096, 0xFFFF);
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    addEntryCases(a);
    a.Entry(3)->SetExtraFieldInCentralDir(a.MakeZipExtraField("BINA", "ttxt", ""));
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  ExpectOtherToolsAgree(zip(), allEntryCases());
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), false));
  std::string type, creator, name;
  EXPECT_TRUE(a.Entry(3)->ExtraFieldInCentralDir()->GetTypeCreatorName(type, creator, name));
  EXPECT_EQ(type, "BINA");
  EXPECT_EQ(a.Entry(3)->Size64(), kEntryCases[2].data.size());
  EXPECT_TRUE(a.Entry(3)->Verify()) << a.Entry(3)->ErrorMessage();
}

// --- For real, with sparse files ---------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class LargeArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "minutes of compression under the sanitizers";
  }
  fs::path zip() const { return tmp / "large.zip"; }
  static void sparse(const fs::path& path, int64_t size) {
    std::ofstream out(path, std::ios::binary);
    out.seekp(size - 1);
    out.put('\0');
  }
  // Each other archiver extracts `entry` to `size` zero bytes, streamed:
  // nothing of its size lands on disk, and no sparse file is read back.
  void expectZerosExtracted(const std::string& entry, int64_t size) {
    testsupport::WriteFile(tmp / "zeros.py",
                           "import sys, zipfile\n"
                           "src = sys.stdin.buffer\n"
                           "if len(sys.argv) > 2: src = zipfile.ZipFile(sys.argv[2]).open(sys.argv[3])\n"
                           "n, zero = 0, bytes(1 << 22)\n"
                           "while True:\n"
                           "  x = src.read(1 << 22)\n"
                           "  if not x: break\n"
                           "  if x != (zero if len(x) == len(zero) else zero[:len(x)]): sys.exit('not zeros at %d' % n)\n"
                           "  n += len(x)\n"
                           "if n != int(sys.argv[1]): sys.exit('%d bytes' % n)\n");
    const std::string check = "python3 " + Quote(tmp / "zeros.py") + " " + std::to_string(size);
    const std::string z = Quote(zip());
    std::string output;
    EXPECT_EQ(RunLogged(tmp, "unzip -p " + z + " '" + entry + "' | " + check,
                        output),
              0)
        << "unzip: " << output;
    EXPECT_EQ(RunLogged(tmp, "7z x -so " + z + " '" + entry + "' | " + check,
                        output),
              0)
        << "7z: " << output;
    EXPECT_EQ(RunLogged(tmp, check + " " + z + " '" + entry + "'", output), 0)
        << "python: " << output;
  }
  // Each other archiver extracts the small entries to their bytes, streamed,
  // leaving the large one alone.
  void expectExtracted(const std::map<std::string, std::string>& files) {
    testsupport::WriteFile(tmp / "same.py",
                           "import sys, zipfile\n"
                           "src = sys.stdin.buffer if len(sys.argv) < 3 else "
                           "zipfile.ZipFile(sys.argv[2]).open(sys.argv[3])\n"
                           "if src.read() != open(sys.argv[1], 'rb').read(): sys.exit('differs')\n");
    const std::string z = Quote(zip());
    for (const auto& [name, data] : files) {
      testsupport::WriteFile(tmp / "expected", data);
      const std::string check = "python3 " + Quote(tmp / "same.py") + " " + Quote(tmp / "expected");
      std::string output;
      EXPECT_EQ(RunLogged(tmp, "unzip -p " + z + " '" + name + "' | " + check, output), 0)
          << "unzip: " << name << ": " << output;
      EXPECT_EQ(RunLogged(tmp, "7z x -so " + z + " '" + name + "' | " + check, output), 0)
          << "7z: " << name << ": " << output;
      EXPECT_EQ(RunLogged(tmp, check + " " + z + " '" + name + "'", output), 0)
          << "python: " << name << ": " << output;
    }
  }
  testsupport::TempDir tmp;
};

TEST_F(LargeArchives, AForkedFileWhoseDataForkPasses2GBGoesInTheMacOSForm) {
  // A sparse data fork of 2 GiB and a small resource fork: MacBinary can't
  // describe the data fork, and its data fork alone would lose the other,
  // so the data fork becomes an entry of its own beside an AppleDouble one.
  const fs::path file = tmp / "disk image";
  const int64_t dataLength = (int64_t{1} << 31) + 1;
  {
    std::ofstream out(file, std::ios::binary);
    out.seekp(dataLength - 1);
    out.put('\0');
  }
  ForkStorePtr store = ForkStore::Current();
  int16_t ref = 0;
  ASSERT_EQ(store->OpenRF(file, fsWrPerm, ref), ForkErr::noErr);
  int32_t count = 4;
  ASSERT_EQ(store->FSWrite(ref, count, "rsrc"), ForkErr::noErr);
  ASSERT_EQ(store->FSClose(ref), ForkErr::noErr);
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), true));
  EXPECT_GT(a.CalcItemSize(FolderItem(file), ZipArchive::MacBinarySmart()), dataLength);
  EXPECT_EQ(a.CalcItemSize(FolderItem(file), ZipArchive::MacBinaryNever()), dataLength);
  ASSERT_GT(a.AddItemToRoot(FolderItem(file), ZipArchive::MacBinarySmart()), 0)
      << a.ErrorMessage();
  ASSERT_EQ(a.EntryCount(), 2);
  EXPECT_EQ(a.Entry(1)->RawPath(), "disk image");
  EXPECT_EQ(a.Entry(1)->Size64(), static_cast<uint64_t>(dataLength));
  EXPECT_EQ(a.Entry(2)->RawPath(), "__MACOSX/._disk image");
  ASSERT_TRUE(a.Close()) << a.ErrorMessage();
}

TEST_F(LargeArchives, AFileOfFourAndAHalfGiB) {
  const fs::path big = tmp / "big.img";
  sparse(big, int64_t{9} << 29);
  testsupport::WriteFile(tmp / "after.txt", TextBytes(5000));
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    ASSERT_EQ(a.AddItemToRoot(FolderItem(big), ZipArchive::MacBinarySmart()), 1) << a.ErrorMessage();
    ASSERT_EQ(a.AddItemToRoot(FolderItem(tmp / "after.txt"), ZipArchive::MacBinarySmart()), 2);
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), false));
    EXPECT_EQ(a.Entry(1)->Size64(), uint64_t{9} << 29);
    EXPECT_EQ(seen(a, zip(), 1).localBlock, 16u);
    EXPECT_TRUE(seen(a, zip(), 1).sizeMarked);
    EXPECT_FALSE(seen(a, zip(), 1).compressedMarked);
    // Read back here too: the gzip trailer holds the size modulo 2^32.
    EXPECT_TRUE(a.Entry(1)->Verify()) << a.Entry(1)->ErrorMessage();
  }
  EXPECT_EQ(testsupport::ReadFile(zip()).find(kZip64End), std::string::npos) << "the directory fits 32 bits";
  ExpectOtherToolsAgree(zip(), {});
  expectExtracted({{"after.txt", TextBytes(5000)}});
  expectZerosExtracted("big.img", int64_t{9} << 29);
  // Without the large entry the archive is an ordinary one again.
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true)) << a.ErrorMessage();
    ASSERT_TRUE(a.RemoveEntry(1));
    ASSERT_TRUE(a.Compact()) << a.ErrorMessage();
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), false));
  ASSERT_EQ(a.EntryCount(), 1);
  EXPECT_EQ(seen(a, zip(), 1).centralVersion, 20);
  EXPECT_EQ(seen(a, zip(), 1).centralBlock, 0u);
  ExpectOtherToolsAgree(zip(), {{"after.txt", TextBytes(5000)}});
}

TEST_F(LargeArchives, AnArchiveOfSeveralFilesPastFourGiB) {
  // Info-ZIP stores a file of 4 GiB and a bit (the data the archive holds
  // must pass 4 GiB, and deflate takes minutes to make that much); the
  // entries added here lie behind it, as does the directory.
  const fs::path big = tmp / "zeros.bin";
  sparse(big, (int64_t{1} << 32) + 4096);
  std::string output;
  ASSERT_EQ(RunLogged(tmp, "cd " + Quote(tmp / "") + " && zip -q -0 " + Quote(zip()) + " zeros.bin",
                      output),
            0)
      << output;
  fs::remove(big);
  std::map<std::string, std::string> files;
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true)) << a.ErrorMessage();
    for (int i = 1; i <= 3; ++i) {
      const std::string name = "late" + std::to_string(i) + ".txt";
      files[name] = TextBytes(static_cast<size_t>(1000 * i));
      ASSERT_EQ(AddBytes(a, name, files[name]), i + 1) << a.ErrorMessage();
    }
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  std::string tail = tailOf(zip());
  EXPECT_NE(tail.find(kZip64End), std::string::npos);
  EXPECT_EQ(endRecordOf(tail).offset, kMarker);
  ExpectOtherToolsAgree(zip(), {});
  expectExtracted(files);
  expectZerosExtracted("zeros.bin", (int64_t{1} << 32) + 4096);
  // Delete and compact behind the large entry: still past 4 GiB.
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true)) << a.ErrorMessage();
    ASSERT_TRUE(a.RemoveEntry(2));
    ASSERT_TRUE(a.Compact()) << a.ErrorMessage();
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  files.erase("late1.txt");
  EXPECT_NE(tailOf(zip()).find(kZip64End), std::string::npos);
  // One more pass over 4 GiB is enough to show the moved entries whole.
  ExpectOtherToolsAgree(zip(), {}, kUnzip);
  expectExtracted(files);
  // Without the large entry nothing needs Zip64 any more.
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true)) << a.ErrorMessage();
    ASSERT_TRUE(a.RemoveEntry(1));
    ASSERT_TRUE(a.Compact()) << a.ErrorMessage();
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  const std::string small = testsupport::ReadFile(zip());
  EXPECT_LT(small.size(), 10000u);
  EXPECT_EQ(small.find(kZip64End), std::string::npos);
  ZipArchive a;
  ASSERT_TRUE(a.Open(FolderItem(zip()), false));
  for (int32_t i = 1; i <= a.EntryCount(); ++i) {
    EXPECT_EQ(seen(a, zip(), i).centralVersion, 20) << i;
    EXPECT_EQ(seen(a, zip(), i).localVersion, 20) << i;
    EXPECT_EQ(seen(a, zip(), i).centralBlock, 0u) << i;
  }
  ExpectOtherToolsAgree(zip(), files);
}

TEST_F(LargeArchives, SeventyThousandEntries) {
  std::map<std::string, std::string> sample;
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true));
    for (int i = 1; i <= 70000; ++i) {
      const std::string name = "d" + std::to_string(i / 1000) + "/f" + std::to_string(i);
      const std::string data = std::to_string(i);
      if (i % 9999 == 1 || i == 70000) sample[name] = data;
      ASSERT_EQ(AddBytes(a, name, data), i) << a.ErrorMessage();
    }
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  EXPECT_NE(tailOf(zip()).find(kZip64End), std::string::npos);
  EXPECT_EQ(endRecordOf(tailOf(zip())).count, 0xFFFF);
  // Tested whole; a sample extracted (70,000 files on disk three times over
  // would take minutes).
  ExpectOtherToolsAgree(zip(), {});
  expectExtracted(sample);
  // Delete and compact: 69,999 entries still need the Zip64 count.
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true)) << a.ErrorMessage();
    ASSERT_TRUE(a.RemoveEntry(1));
    ASSERT_TRUE(a.Compact()) << a.ErrorMessage();
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  sample.erase("d0/f1");
  EXPECT_NE(tailOf(zip()).find(kZip64End), std::string::npos);
  ExpectOtherToolsAgree(zip(), {}, kUnzip | kPython);
  // 65,535 entries fit the end record again.
  {
    ZipArchive a;
    ASSERT_TRUE(a.Open(FolderItem(zip()), true)) << a.ErrorMessage();
    while (a.EntryCount() > 65535) ASSERT_TRUE(a.RemoveEntry(a.EntryCount()));
    ASSERT_TRUE(a.Compact()) << a.ErrorMessage();
    ASSERT_TRUE(a.Close()) << a.ErrorMessage();
  }
  EXPECT_EQ(tailOf(zip()).find(kZip64End), std::string::npos);
  EXPECT_EQ(endRecordOf(tailOf(zip())).count, 65535);
  ExpectOtherToolsAgree(zip(), {}, kUnzip | kPython);
}

}  // namespace
