// Entries compressed with bzip2, LZMA, Zstandard and XZ: their data, the
// checks they share with deflated entries, damaged streams, streams that ask
// for too much memory, the MacBinary split, and archives other tools made.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/ExtractSupport.h"
#include "engine/MethodData.h"

namespace {

using extracttest::MacBinaryStream;
using extracttest::MemoryOutput;
using extracttest::Noise;
using extracttest::OpenArchive;
using methoddata::EntryOf;

// Damaged entries are checked only for starting with this text; the memory and LZMA header tests
// compare whole messages instead.
const char kCorrupted[] = "Data appears to be corrupted";

// Appends the sentence followed by the length reached so far, so no two pieces are alike, then
// cuts the result to exactly n bytes. For example, the first piece is "Pack my box with five dozen
// liquor jugs 0", which is 41 bytes, and the next one ends in "jugs 41". text(0) is empty.
std::string text(size_t n) {
  std::string s;
  while (s.size() < n) s += "Pack my box with five dozen liquor jugs " + std::to_string(s.size());
  s.resize(n);
  return s;
}

// Extracts entry `i` without the MacBinary split; the bytes, or the failure.
struct Extracted {
  bool ok;
  std::string bytes;
  std::string message;
};

// Extracts with no resource output and a null header. The bytes written are returned even when
// extraction fails, so the damage tests can bound how much came out before the failure.
Extracted extract(const OpenArchive& z, int32_t i) {
  auto out = std::make_shared<MemoryOutput>();
  MemoryBlockPtr header;
  ZipEntryPtr e = z.Entry(i);
  // ErrorMessage is read only after this call, so it describes this extraction.
  const bool ok = e->Extract(false, out, nullptr, header);
  return {ok, out->bytes, e->ErrorMessage()};
}

// Each parameterised suite below runs once for every method here, in this order.
const uint16_t kMethods[] = {methoddata::kBzip2, methoddata::kLzma, methoddata::kZstd,
                             methoddata::kXz};

// Gives each test instance the method's name instead of a bare index.
std::string methodName(const ::testing::TestParamInfo<uint16_t>& info) {
  return methoddata::MethodName(info.param);
}

// --- Sound data ---------------------------------------------------------------

class EachMethod : public ::testing::TestWithParam<uint16_t> {};
INSTANTIATE_TEST_SUITE_P(Methods, EachMethod, ::testing::ValuesIn(kMethods), methodName);

// Every content goes into one archive, so one entry's state must not leak into the next one's
// decoding.
TEST_P(EachMethod, DataComesOutWholeAndPassesTheTest) {
  // Around the copy chunk and the decoders' input buffer, and large enough
  // for several bzip2 blocks.
  const std::vector<std::string> contents = {"",          "hello",      text(16384),
                                             text(16385), Noise(70000), text(1000000),
                                             Noise(300000) + text(300000)};
  ziptest::Archive a;
  for (size_t i = 0; i < contents.size(); ++i) {
    a.entries.push_back(EntryOf("f" + std::to_string(i), contents[i], GetParam()));
  }
  OpenArchive z(a);
  for (size_t i = 0; i < contents.size(); ++i) {
    // Entries are numbered from 1.
    const auto at = static_cast<int32_t>(i + 1);
    EXPECT_TRUE(z.Entry(at)->CanExtract());
    Extracted got = extract(z, at);
    EXPECT_TRUE(got.ok) << i << ": " << got.message;
    EXPECT_TRUE(got.bytes == contents[i]) << i;
    // Verify runs after the extraction of the same entry, so a second pass over the stream must
    // also succeed.
    EXPECT_TRUE(z.Entry(at)->Verify()) << i << ": " << z.Entry(at)->ErrorMessage();
  }
}

TEST_P(EachMethod, MacBinaryFormSplitsIntoForks) {
  const std::string data = text(5000);
  const std::string rsrc = Noise(3000);
  ziptest::Archive a;
  a.entries.push_back(EntryOf("Read Me.bin", MacBinaryStream(data, rsrc), GetParam()));
  OpenArchive z(a);
  ZipEntryPtr e = z.Entry(1);

  MemoryBlockPtr header;
  ASSERT_TRUE(e->GetMacBinaryHeader(header)) << e->ErrorMessage();
  ASSERT_NE(header, nullptr);
  // Offset 83 of a MacBinary header holds the data fork's length, which must equal the 5000 bytes
  // of `data`.
  EXPECT_EQ(header->Int32Value(83), 5000);

  auto dataOut = std::make_shared<MemoryOutput>();
  auto rsrcOut = std::make_shared<MemoryOutput>();
  // Passing true splits the stream into the two outputs; without it the whole MacBinary image
  // would come out as one file.
  ASSERT_TRUE(e->Extract(true, dataOut, rsrcOut, header)) << e->ErrorMessage();
  EXPECT_NE(header, nullptr);
  EXPECT_TRUE(dataOut->bytes == data);
  EXPECT_TRUE(rsrcOut->bytes == rsrc);
}

TEST_P(EachMethod, ExtractsToDisk) {
  const std::string data = text(40000);
  ziptest::Archive a;
  a.entries.push_back(EntryOf("dir/file.txt", data, GetParam()));
  OpenArchive z(a);
  testsupport::TempDir out;
  // The destination keeps the entry's folder, so the file lands at "dir/file.txt" under the
  // temporary folder.
  std::optional<FolderItem> dest = z.Entry(1)->MakeDestination(FolderItem(out.path()), false);
  ASSERT_TRUE(dest);
  ASSERT_TRUE(z.Entry(1)->Extract(dest)) << z.Entry(1)->ErrorMessage();
  EXPECT_TRUE(testsupport::ReadFile(out / "dir/file.txt") == data);
}

// --- Damage -------------------------------------------------------------------

struct Damage {
  const char* label;
  std::function<void(ziptest::Entry&)> apply;
};

// Flips up to 16 bytes starting at the middle. For 100 bytes this covers bytes 50 to 65. With 0 or
// 1 bytes the loop stops at the size, so it writes nothing or only the single byte.
void flipMiddle(ziptest::Entry& e) {
  for (size_t i = e.data.size() / 2; i < e.data.size() / 2 + 16 && i < e.data.size(); ++i) {
    e.data[i] = static_cast<char>(e.data[i] ^ 0x5A);
  }
}

// Each damage is applied to the stored entry before the archive is opened. The size and CRC
// damages change only what the entry states, while the others change the compressed bytes
// themselves.
const Damage kDamages[] = {
    {"CorruptStream", flipMiddle},
    {"WrongCrc", [](ziptest::Entry& e) { e.crc = *e.crc ^ 0x00010000; }},
    {"SizeTooLarge", [](ziptest::Entry& e) { e.size = *e.size + 1000; }},
    {"SizeTooSmall", [](ziptest::Entry& e) { e.size = *e.size - 1000; }},
    {"StreamCutInHalf", [](ziptest::Entry& e) { e.data.resize(e.data.size() / 2); }},
    {"OnlyTwoBytesLeft", [](ziptest::Entry& e) { e.data.resize(2); }},
    {"NoDataAtAll", [](ziptest::Entry& e) { e.data.clear(); }},
    {"GarbageInstead", [](ziptest::Entry& e) { e.data = Noise(e.data.size(), 7); }},
};

class DamagedEntry
    : public ::testing::TestWithParam<std::tuple<uint16_t, Damage>> {};
// Combine gives 4 methods times 8 damages, so 32 cases named like "method_label".
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedEntry, ::testing::Combine(::testing::ValuesIn(kMethods), ::testing::ValuesIn(kDamages)),
    [](const auto& p) {
      return methoddata::MethodName(std::get<0>(p.param)) + "_" +
             std::get<1>(p.param).label;
    });

TEST_P(DamagedEntry, FailsAsCorruptedAndTheNextEntryStillExtracts) {
  const auto& [method, damage] = GetParam();
  // Text followed by noise makes a stream of several parts, so the middle flip lands inside
  // compressed data rather than in a header.
  const std::string data = text(30000) + Noise(20000);
  const std::string good = text(20000);
  ziptest::Archive a;
  a.entries.push_back(EntryOf("bad", data, method));
  damage.apply(a.entries.back());
  // The good entry comes after the damaged one, so it is read only after the failure.
  a.entries.push_back(EntryOf("good", good, method));
  OpenArchive z(a);

  ZipEntryPtr bad = z.Entry(1);
  EXPECT_FALSE(bad->Verify());
  // rfind from position 0 returns 0 only when the message starts with kCorrupted.
  EXPECT_EQ(bad->ErrorMessage().rfind(kCorrupted, 0), 0u) << bad->ErrorMessage();
  Extracted got = extract(z, 1);
  EXPECT_FALSE(got.ok);
  // Never more than the entry claims.
  EXPECT_LE(got.bytes.size(), static_cast<size_t>(static_cast<uint32_t>(bad->Size())));

  Extracted next = extract(z, 2);
  EXPECT_TRUE(next.ok) << next.message;
  EXPECT_TRUE(next.bytes == good);
}

// --- Memory ---------------------------------------------------------------------

// An xz stream whose first block asks for a 4 GiB dictionary. The block
// header (behind the 12-byte stream header) is size, flags, the compressed
// and uncompressed sizes when flag bits 6 and 7 say so (7-bit varints),
// filter id 0x21 (LZMA2), properties size 1, the dictionary byte, padding,
// CRC-32.
std::string xzWithHugeDictionary(const std::string& data) {
  std::string xz = methoddata::Xz(data);
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(xz[i]); };
  // Byte 12 is the block header size and byte 13 holds its flags, so the optional fields start at
  // 14.
  size_t at = 14;
  for (uint8_t sizeFlag : {0x40, 0x80}) {
    if (byte(13) & sizeFlag) {
      while (byte(at) & 0x80) ++at;
      ++at;
    }
  }
  EXPECT_EQ(byte(at), 0x21);
  EXPECT_EQ(byte(at + 1), 1);
  // 40 is the largest dictionary byte LZMA2 allows, which is the 4 GiB request.
  xz[at + 2] = 40;
  // The stored byte is the header size divided by 4, minus 1; for example, 2 gives a 12-byte
  // header.
  const size_t headerSize = (byte(12) + 1u) * 4;
  // The header's last 4 bytes are a CRC-32 of the bytes before it. Without recomputing it, the
  // edited header would be refused as corrupted instead of as too large.
  ziptest::Put32(xz, 12 + headerSize - 4, ziptest::Crc32(xz.substr(12, headerSize - 4)));
  return xz;
}

// A zstd frame without content size states its window in the byte behind
// the frame header descriptor: exponent in the top five bits, log 10 + it.
std::string zstdWithWindowLog(const std::string& data, int windowLog) {
  std::string zst = methoddata::Zstd(data, false);
  // Zero top bits in the descriptor (no content size, not single segment) mean byte 5 is the
  // window descriptor.
  EXPECT_EQ(static_cast<uint8_t>(zst[4]) & 0xE0, 0);
  // The mantissa is left at 0, so the window is exactly 2 to the power windowLog. For example, 28
  // is stored as (28-10)<<3 = 144 and asks for 256 MiB.
  zst[5] = static_cast<char>((windowLog - 10) << 3);
  return zst;
}

// An LZMA entry with a 1 GiB dictionary in its properties.
ziptest::Entry lzmaWithGiantDictionary(const std::string& data, uint32_t statedSize) {
  ziptest::Entry e = EntryOf("f", data, methoddata::kLzma);
  // In a zip LZMA entry, 4 bytes of version and properties length come first, then the lc/lp/pb
  // byte, then the 4-byte dictionary size at offset 5.
  ziptest::Put32(e.data, 5, 1u << 30);
  // Only the stated size changes, so the real data still decodes when the dictionary is cut to it.
  e.size = statedSize;
  return e;
}

TEST(DecoderMemory, StreamsAskingForMoreThanTheLimitAreRefused) {
  const std::string data = text(10000);
  ziptest::Entry xz = EntryOf("f", data, methoddata::kXz);
  xz.data = xzWithHugeDictionary(data);
  ziptest::Entry zst = EntryOf("f", data, methoddata::kZstd);
  // A window of 2^28 is 256 MiB, above the 128 MiB limit.
  zst.data = zstdWithWindowLog(data, 28);
  const struct {
    const char* label;
    ziptest::Entry entry;
    std::string message;
  } cases[] = {
      {"xz", xz, "Entry needs more memory to decompress than allowed (XZ, over 128 MiB)"},
      {"zstd", zst, "Entry needs more memory to decompress than allowed (Zstandard, over 128 MiB)"},
      {"lzma", lzmaWithGiantDictionary(data, 512u << 20),
       "Entry needs more memory to decompress than allowed (LZMA, over 128 MiB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ziptest::Archive a;
    a.entries.push_back(c.entry);
    OpenArchive z(a);
    EXPECT_FALSE(z.Entry(1)->Verify());
    EXPECT_EQ(z.Entry(1)->ErrorMessage(), c.message);
  }
}

TEST(DecoderMemory, StreamsWithinTheLimitDecode) {
  const std::string data = text(10000);
  ziptest::Entry zst = EntryOf("f", data, methoddata::kZstd);
  // A window of 2^27 is 128 MiB, which is exactly the limit and so not over it.
  zst.data = zstdWithWindowLog(data, 27);
  ziptest::Archive a;
  a.entries.push_back(zst);
  // A dictionary larger than the entry is cut to the entry's size.
  a.entries.push_back(lzmaWithGiantDictionary(data, static_cast<uint32_t>(data.size())));
  OpenArchive z(a);
  for (int32_t i : {1, 2}) {
    Extracted got = extract(z, i);
    EXPECT_TRUE(got.ok) << i << ": " << got.message;
    EXPECT_TRUE(got.bytes == data) << i;
  }
}

// --- LZMA's own header --------------------------------------------------------

TEST(LzmaEntries, EndMarkerPresentOrNotWhateverTheFlagSays) {
  const std::string data = text(50000);
  ziptest::Archive a;
  for (bool marker : {true, false}) {
    // All four pairings of marker and flag must decode, so neither the flag nor the marker alone
    // can decide where the data ends.
    for (uint16_t flags : {uint16_t{0}, methoddata::kLzmaEndMarkerFlag}) {
      ziptest::Entry e = EntryOf("f", data, methoddata::kLzma);
      e.data = methoddata::ZipLzma(data, marker);
      e.flags = flags;
      a.entries.push_back(e);
    }
  }
  OpenArchive z(a);
  for (int32_t i = 1; i <= 4; ++i) {
    Extracted got = extract(z, i);
    EXPECT_TRUE(got.ok) << i << ": " << got.message;
    EXPECT_TRUE(got.bytes == data) << i;
  }
}

TEST(LzmaEntries, DamagedHeaderIsCorruption) {
  const std::string data = text(1000);
  const struct {
    const char* label;
    std::function<void(std::string&)> patch;
    std::string message;
  } cases[] = {
      {"properties length 6", [](std::string& s) { s[2] = 6; },
       "Data appears to be corrupted (invalid LZMA data)"},
      {"properties length 0", [](std::string& s) { s[2] = 0; },
       "Data appears to be corrupted (invalid LZMA data)"},
      {"lc/lp/pb out of range", [](std::string& s) { s[4] = static_cast<char>(225); },
       "Data appears to be corrupted (invalid LZMA data)"},
      {"header cut short", [](std::string& s) { s.resize(7); },
       "Data appears to be corrupted (LZMA data ends early)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ziptest::Archive a;
    a.entries.push_back(EntryOf("f", data, methoddata::kLzma));
    c.patch(a.entries.back().data);
    OpenArchive z(a);
    EXPECT_FALSE(z.Entry(1)->Verify());
    EXPECT_EQ(z.Entry(1)->ErrorMessage(), c.message);
  }
}

// --- Archives other tools made ---------------------------------------------------

struct ToolCase {
  const char* label;
  const char* program;
  // Makes archive "$1" of the files in the current folder.
  std::string command;
  // The ZIP method number the tool should give the text file: 12 for bzip2, 14 for LZMA, 95 for
  // XZ.
  int method;
};

// Each command gets the quoted archive path appended; the 7z commands also get "." as the files to
// add.
const ToolCase kTools[] = {
    {"PythonBzip2", "python3",
     "python3 -c \"import sys,zipfile,os\nwith zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_BZIP2) "
     "as z:\n  [z.write(n) for n in sorted(os.listdir('.'))]\" ",
     12},
    {"PythonLzma", "python3",
     "python3 -c \"import sys,zipfile,os\nwith zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_LZMA) "
     "as z:\n  [z.write(n) for n in sorted(os.listdir('.'))]\" ",
     14},
    {"SevenZipBzip2", "7z", "7z a -bd -mm=BZip2 ", 12},
    {"SevenZipLzma", "7z", "7z a -bd -mm=LZMA ", 14},
    {"SevenZipXz", "7z", "7z a -bd -mm=XZ ", 95},
};

class OtherTools : public ::testing::TestWithParam<ToolCase> {};
INSTANTIATE_TEST_SUITE_P(Archives, OtherTools, ::testing::ValuesIn(kTools),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_P(OtherTools, EveryEntryExtractsItsFile) {
  const ToolCase& c = GetParam();
  // A missing tool skips the case rather than failing it.
  if (!testsupport::HaveProgram(c.program)) GTEST_SKIP() << c.program << " is not installed";
  testsupport::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a-text.txt", text(400000)}, {"b-noise.bin", Noise(150000)}, {"c-one", "1"}};
  std::filesystem::create_directories(dir / "src");
  for (const auto& [name, data] : files) testsupport::WriteFile(dir / "src" / name, data);
  const std::string zip = (dir / "t.zip").string();
  // Runs in the source folder so entry names are the bare file names, and requires the tool's exit
  // status to be 0.
  ASSERT_EQ(testsupport::RunCommand("cd '" + (dir / "src").string() + "' && " + c.command + "'" +
                                    zip + "' " + (c.program == std::string("7z") ? ". " : "") +
                                    ">/dev/null"),
            0);
  OpenArchive z(testsupport::ReadFile(zip));
  // Only files are added, so no folder entries are expected.
  ASSERT_EQ(z.archive.EntryCount(), static_cast<int32_t>(files.size()));
  for (int32_t i = 1; i <= z.archive.EntryCount(); ++i) {
    ZipEntryPtr e = z.Entry(i);
    // 7-Zip stores what its method can't make smaller.
    if (e->RawPath() == files[0].first) {
      EXPECT_EQ(e->CompressionMethod(), c.method);
    }
    Extracted got = extract(z, i);
    ASSERT_TRUE(got.ok) << e->RawPath() << ": " << got.message;
    // Entries are matched by name, so the order the tool wrote them in does not matter.
    auto expected = std::find_if(files.begin(), files.end(),
                                 [&](const auto& f) { return f.first == e->RawPath(); });
    ASSERT_NE(expected, files.end()) << e->RawPath();
    EXPECT_TRUE(got.bytes == expected->second) << e->RawPath();
  }
}

}  // namespace
