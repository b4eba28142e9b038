// Archives as other tools write them: Zip64 records, more than 65535
// entries, bytes before the first entry, an end record alone, entries this
// engine can't extract among those it can. They open and read; what can't
// be written back is refused for changes and left as it was.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/ZipArchive.h"
#include "engine/ZipBytes.h"
#include "engine/WriteTestSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using ziptest::Put16;
using ziptest::Put32;

namespace {

// Expected error texts, compared verbatim with ErrorMessage() in the tests below, so any change to
// the engine's wording has to be matched here.
const std::string kDirectorySize = "Central Directory is corrupted.";
const std::string kZip64End = "Zip64 end of central directory record is damaged";
const std::string kMultiSegment =
    "This is part of a multi-segment archive, which is not supported by the ZipArchive class";
const std::string kNewer =
    "Archive was written in a newer format than what this software supports (it supports up "
    "to v2.0 archives)";
const std::string kHasPrefix =
    "Archive has data before its first entry (a self-extractor's stub?), which this software "
    "can read but not change";
const std::string kZip64Damaged = "Entry's Zip64 extended information is damaged";
const std::string kCorrupted = "Data appears to be corrupted";
const std::string kBadLocalHeader =
    "Invalid Local File Header signature (archive appears to be severely corrupted)";

// Compresses to the raw form that ZIP method 8 stores, so that a test can hand the result to an
// entry as its data.
std::string deflate(const std::string& data) {
  z_stream zs{};
  // Window bits of -15 give raw deflate, with no zlib header or trailer, as a ZIP entry holds it.
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Sizing the buffer with deflateBound lets one Z_FINISH call finish the stream, so no loop over
  // output chunks is needed.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // The buffer was sized for the worst case; this cuts it to the bytes actually produced.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Two stored entries and a deflated one; `edit` changes them.
ziptest::Archive threeFiles(const std::function<void(ziptest::Archive&)>& edit = {}) {
  // Entries go in this order, and tests address them by it: 1 is a.txt, 2 is the directory dir/, 3
  // is dir/b.txt (deflated) and 4 is c.txt. So a.entries[3] is entry 4, and RemoveEntry(4) drops
  // c.txt.
  ziptest::Archive a;
  const std::string text = "deflated text, deflated text, deflated text\n";
  a.entries.push_back({.name = "a.txt", .data = "first"});
  a.entries.push_back({.name = "dir/"});
  // data holds the compressed bytes, while crc and size describe the uncompressed text, so
  // CompressedSize64() of this entry equals data.size().
  a.entries.push_back({.name = "dir/b.txt", .data = deflate(text), .method = 8,
                       .crc = ziptest::Crc32(text), .size = static_cast<uint32_t>(text.size())});
  a.entries.push_back({.name = "c.txt", .data = "third"});
  // The edit runs after the four default entries exist, so a case can change them by index or
  // append a fifth.
  if (edit) edit(a);
  return a;
}

// --- Forms that open ------------------------------------------------------------

struct FormCase {
  // Becomes the gtest case name through caseName.
  const char* what;
  ziptest::Archive archive;
  // Expected EntryCount(); it also bounds the per-entry loop in the test.
  int32_t entries;
  // Expected ExtraBytes(): the length of a prefix that the stored offsets do not count, or 0.
  int64_t extraBytes;
  // Entries (1-based) this engine can't extract, and why.
  std::vector<std::pair<int32_t, std::string>> problems;
  // Whether the archive opens for changes.
  std::string writableMessage;
};

// For method 98, which the engine does not extract.
const std::string kMethod98 = "Unsupported compression method (98)";

// Each case gives a built archive and what reading it must show. In the first "self extractor
// stub" case, "MZ" plus 500 'x' makes 502 uncounted bytes. "PK00" adds 4 and "junk" adds 4. A
// prefix that the offsets already count gives 0 extra bytes, yet it is still refused for writing.
std::vector<FormCase> formCases() {
  return {
      {"plain", threeFiles(), 4, 0, {}, ""},
      {"zip64 end record", threeFiles([](auto& a) { a.zip64 = true; }), 4, 0, {}, ""},
      {"zip64 entries",
       threeFiles([](auto& a) {
         // Every entry, the directory included, gets a Zip64 block, not only the archive's end
         // records.
         for (auto& e : a.entries) e.zip64 = true;
         a.zip64 = true;
       }),
       4, 0, {}, ""},
      {"self extractor stub", threeFiles([](auto& a) { a.prefix = "MZ" + std::string(500, 'x'); }),
       4, 502, {}, kHasPrefix},
      {"PK00 marker", threeFiles([](auto& a) { a.prefix = "PK00"; }), 4, 4, {}, kHasPrefix},
      {"stub that the offsets count",
       threeFiles([](auto& a) {
         a.prefix = "MZ stub";
         // The built offsets include the stub, so nothing needs correcting (extra bytes 0); only
         // writing is refused.
         a.prefixCounted = true;
       }),
       4, 0, {}, kHasPrefix},
      {"stub before zip64 records",
       threeFiles([](auto& a) {
         a.prefix = "junk";
         a.zip64 = true;
         // A Zip64 entry as well, so that the offset in its Zip64 block must be corrected by the 4
         // prefix bytes too.
         a.entries[0].zip64 = true;
       }),
       4, 4, {}, kHasPrefix},
      {"end record only", ziptest::Archive{}, 0, 0, {}, ""},
      {"end record only with a comment", ziptest::Archive{.comment = "empty"}, 0, 0, {}, ""},
      {"version needed 0x0314",
       threeFiles([](auto& a) { a.entries[0].versionNeeded = 0x0314; }), 4, 0, {}, ""},
      {"unsupported entries among good ones",
       threeFiles([](auto& a) {
         // Entry 1 gets the method-98 problem, while the other entries stay extractable.
         a.entries[0].method = 98;
         // entries[3] is entry 4 (c.txt). Version 63 is above the 2.0 limit in kNewer. By
         // contrast, the 0x0314 case expects no problem: its low byte is 0x14, which is 20.
         a.entries[3].versionNeeded = 63;
         // Flag bit 0 marks encryption; this fifth entry raises the count to 5.
         a.entries.push_back({.name = "locked", .data = "????", .flags = 1});
       }),
       5, 0,
       {{1, kMethod98}, {4, kNewer}, {5, "Unsupported format (encrypted)"}}, ""},
  };
}

// Each test gets its own TempDir, so the cases never share a file.
class ArchiveForms : public ::testing::TestWithParam<FormCase> {
 protected:
  testsupport::TempDir dir;
};

// Reads every case twice. First it opens read-only and checks the listing, extraction and
// verification of each entry; then it opens for writing and checks either success or the refusal
// and its untouched bytes.
TEST_P(ArchiveForms, OpenListAndVerify) {
  const FormCase& c = GetParam();
  const fs::path path = dir / "a.zip";
  testsupport::WriteFile(path, c.archive.Build().bytes);
  ZipArchive archive;
  // The second argument false opens for reading only, which every case here must allow.
  ASSERT_TRUE(archive.Open(FolderItem(path), false)) << archive.ErrorMessage();
  ASSERT_EQ(archive.EntryCount(), c.entries);
  EXPECT_EQ(archive.ExtraBytes(), c.extraBytes);
  for (int32_t i = 1; i <= c.entries; ++i) {
    ZipEntryPtr e = archive.Entry(i);
    // Engine indices are 1-based; the source vector is 0-based.
    const ziptest::Entry& source = c.archive.entries[static_cast<size_t>(i - 1)];
    EXPECT_EQ(e->RawPath(), source.name);
    EXPECT_EQ(e->CompressedSize64(), source.data.size()) << source.name;
    std::string problem;
    // Looks up the expected problem for entry i; an entry not listed in problems expects an empty
    // string.
    for (const auto& [index, message] : c.problems) {
      if (index == i) problem = message;
    }
    EXPECT_EQ(e->ExtractProblem(), problem) << source.name;
    // A directory never reports CanExtract(), even with no problem, which is why the test skips it
    // for Verify below.
    EXPECT_EQ(e->CanExtract(), problem.empty() && !e->IsDirectory()) << source.name;
    if (e->IsDirectory()) continue;
    // When Verify() fails, it leaves the same text in ErrorMessage() that ExtractProblem() gave,
    // as the next check shows.
    EXPECT_EQ(e->Verify(), problem.empty()) << source.name << ": " << e->ErrorMessage();
    if (!problem.empty()) {
      EXPECT_EQ(e->ErrorMessage(), problem);
    }
    // The local extra field is found through the corrected offset too.
    EXPECT_NE(e->ExtraField(), nullptr) << e->ErrorMessage();
  }
  // Closed before the second, writable Open of the same file.
  archive.Close();

  // Snapshot used to prove that a refused open leaves the file as it was.
  const std::string before = testsupport::ReadFile(path);
  ZipArchive writable;
  // Opening for changes succeeds exactly when the case expects no message.
  EXPECT_EQ(writable.Open(FolderItem(path), true), c.writableMessage.empty());
  EXPECT_EQ(writable.ErrorMessage(), c.writableMessage);
  writable.Close();
  if (!c.writableMessage.empty()) {
    // A refused archive must not be rewritten, not even by Close().
    EXPECT_EQ(testsupport::ReadFile(path), before);
  }
}

// gtest case names allow only letters, digits and underscores. For example, "16-bit count below
// the records" becomes "16_bit_count_below_the_records". Two descriptions that map to the same
// name would clash.
std::string caseName(const std::string& what) {
  std::string name = what;
  for (char& ch : name) {
    // The cast to unsigned char keeps isalnum defined for bytes above 127.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveForms, ::testing::ValuesIn(formCases()),
                         [](const auto& param) { return caseName(param.param.what); });

// Removing c.txt and compacting must copy the method-98 entry unchanged. The result must equal,
// byte for byte, the builder's own archive built from the same edits without the last entry.
TEST(ArchiveForms, EntriesAnArchiveCantExtractAreKeptByteForByte) {
  testsupport::TempDir dir;
  const fs::path path = dir / "a.zip";
  ziptest::Archive a = threeFiles([](auto& x) { x.entries[0].method = 98; });
  const std::string unsupported = "a.txt";
  testsupport::WriteFile(path, a.Build().bytes);
  {
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(FolderItem(path), true)) << archive.ErrorMessage();
    // Entry 4 is c.txt; entry 1, which cannot be extracted, stays.
    ASSERT_TRUE(archive.RemoveEntry(4));
    ASSERT_TRUE(archive.Compact()) << archive.ErrorMessage();
    ASSERT_TRUE(archive.Close()) << archive.ErrorMessage();
  }
  // The same edit as above, minus the removed entry, so any difference can only come from how the
  // engine copies or writes the remaining records.
  ziptest::Archive expected = threeFiles([](auto& x) {
    x.entries[0].method = 98;
    x.entries.pop_back();
  });
  EXPECT_EQ(testsupport::ReadFile(path), expected.Build().bytes);
}

// A new archive still begins with its placeholder entry, also when the
// archive it replaces was only an end record.
TEST(ArchiveForms, EndRecordOnlyArchiveGetsThePlaceholderWhenWritten) {
  testsupport::TempDir dir;
  const fs::path path = dir / "a.zip";
  testsupport::WriteFile(path, ziptest::Archive{}.Build().bytes);
  {
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(FolderItem(path), true)) << archive.ErrorMessage();
    ASSERT_TRUE(archive.Close()) << archive.ErrorMessage();
  }
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(FolderItem(path), false));
  // The placeholder is the only entry, and its raw path is "/".
  ASSERT_EQ(archive.EntryCount(), 1);
  EXPECT_EQ(archive.Entry(1)->RawPath(), "/");
  // The rewritten file starts with a local header signature, not with an end record alone.
  EXPECT_EQ(testsupport::ReadFile(path).substr(0, 4), "PK\x03\x04");
}

// --- More than 65535 entries ------------------------------------------------------

struct ManyCase {
  const char* what;
  size_t entries;
  // When false, the end record's 16-bit counts wrap. 65536 entries read as 0, and 70000 read as
  // 70000 - 65536 = 4464. So the engine must read the directory to its end instead of trusting the
  // count.
  bool zip64;
};

class ManyEntries : public ::testing::TestWithParam<ManyCase> {};

// Builds many one-byte stored entries. The test checks that the last one is reached and verifies,
// then deletes the first and reads the rewritten directory back whole.
TEST_P(ManyEntries, ReadToTheEndOfTheDirectoryAndWrittenBackWhole) {
  const ManyCase& c = GetParam();
  ziptest::Archive a;
  a.zip64 = c.zip64;
  for (size_t i = 0; i < c.entries; ++i) {
    std::string name = std::to_string(i);
    // Zero-pads to six digits: i = 7 gives "g000007" and i = 69999 gives "g069999", so every name
    // is unique.
    a.entries.push_back({.name = "g" + std::string(6 - name.size(), '0') + name, .data = "x"});
  }
  testsupport::TempDir dir;
  const fs::path path = dir / "many.zip";
  const std::string bytes = a.Build().bytes;
  testsupport::WriteFile(path, bytes);
  {
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(FolderItem(path), false)) << archive.ErrorMessage();
    ASSERT_EQ(archive.EntryCount(), static_cast<int32_t>(c.entries));
    // The last entry proves that the listing did not stop at a wrapped count.
    EXPECT_EQ(archive.Entry(static_cast<int32_t>(c.entries))->RawPath(),
              a.entries.back().name);
    EXPECT_TRUE(archive.Entry(static_cast<int32_t>(c.entries))->Verify());
  }
  // Deleting one entry writes a directory that every reader reads whole:
  // with a Zip64 end record while more than 65535 entries remain.
  {
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(FolderItem(path), true)) << archive.ErrorMessage();
    // Removing entry 1 shifts the others down, so the old second entry becomes Entry(1) below.
    ASSERT_TRUE(archive.RemoveEntry(1));
    ASSERT_TRUE(archive.Close()) << archive.ErrorMessage();
  }
  const std::string written = testsupport::ReadFile(path);
  // A Zip64 end record appears only when more than 65535 entries remain. 70000 - 1 = 69999 needs
  // one; 65536 - 1 = 65535 still fits the 16-bit field, so none is written.
  EXPECT_EQ(written.find("PK\x06\x06") != std::string::npos, c.entries - 1 > 65535);
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(FolderItem(path), false)) << archive.ErrorMessage();
  ASSERT_EQ(archive.EntryCount(), static_cast<int32_t>(c.entries - 1));
  EXPECT_EQ(archive.Entry(1)->RawPath(), a.entries[1].name);
  EXPECT_TRUE(archive.Entry(static_cast<int32_t>(c.entries - 1))->Verify());
}

// These names are already valid identifiers, so caseName is not needed.
INSTANTIATE_TEST_SUITE_P(Cases, ManyEntries,
                         ::testing::Values(ManyCase{"zip64_count", 70000, true},
                                           ManyCase{"count_wrapped_to_0", 65536, false},
                                           ManyCase{"count_wrapped", 70000, false}),
                         [](const auto& param) { return std::string(param.param.what); });

// --- Records that lie ---------------------------------------------------------

struct LieCase {
  const char* what;
  // Edits the built bytes after Build(), so the records can contradict each other in ways the
  // builder never produces.
  std::function<void(ziptest::Built&)> damage;
  // Empty means the archive must open; otherwise Open fails with this text.
  std::string message;
};

// Where the Zip64 end record of a built archive starts: right before the
// locator, which is right before the end record.
size_t zip64At(const ziptest::Built& b) { return b.endRecordOffset - 20 - 56; }

// Offsets are into the Zip64 end record, whose 8-byte fields start at +24 (count on this disk),
// +32 (total count), +40 (directory size) and +48 (directory offset). The locator is 20 bytes
// before the end record, with its record offset at +8 and its disk total at +16. Writing at +4
// into an 8-byte field changes its high half.
const LieCase kLies[] = {
    {"locator points nowhere",
     [](ziptest::Built& b) {
       // The locator now names offset 7, and the real record's signature is spoiled, so no Zip64
       // end record can be found.
       Put32(b.bytes, b.endRecordOffset - 20 + 8, 7);
       b.bytes[zip64At(b)] = 'X';
     },
     kZip64End},
    {"locator past the end of the file",
     [](ziptest::Built& b) {
       // The high half of the locator's offset puts the record far past the end of the file.
       Put32(b.bytes, b.endRecordOffset - 20 + 12, 0x7FFFFFFF);
       b.bytes[zip64At(b)] = 'X';
     },
     kZip64End},
    {"record size past the locator",
     [](ziptest::Built& b) { Put32(b.bytes, zip64At(b) + 4, 1000); }, kZip64End},
    // A count or offset that disagrees with the records is read around (see
    // ReadAround below).
    {"huge count", [](ziptest::Built& b) {
       // High halves of both counts: 0x10000000 << 32 entries, far more than the file could hold.
       // The archive still opens, read by its records.
       Put32(b.bytes, zip64At(b) + 28, 0x10000000);
       Put32(b.bytes, zip64At(b) + 36, 0x10000000);
     }, ""},
    {"huge size", [](ziptest::Built& b) { Put32(b.bytes, zip64At(b) + 44, 0x100); },
     kDirectorySize},
    {"huge offset", [](ziptest::Built& b) { Put32(b.bytes, zip64At(b) + 52, 0x80000000); }, ""},
    {"counts differ", [](ziptest::Built& b) { Put32(b.bytes, zip64At(b) + 24, 3); },
     kMultiSegment},
    {"second disk", [](ziptest::Built& b) { Put32(b.bytes, b.endRecordOffset - 20 + 16, 2); },
     kMultiSegment},
    {"count short of the records",
     [](ziptest::Built& b) {
       // Low halves only: both counts say 2 while 4 records are present, and the archive opens
       // anyway.
       Put32(b.bytes, zip64At(b) + 24, 2);
       Put32(b.bytes, zip64At(b) + 32, 2);
     },
     ""},
    {"count past the records",
     [](ziptest::Built& b) {
       // Both counts say 5 against 4 records; this also opens.
       Put32(b.bytes, zip64At(b) + 24, 5);
       Put32(b.bytes, zip64At(b) + 32, 5);
     },
     ""},
};

class LyingZip64 : public ::testing::TestWithParam<LieCase> {};

// Damages a Zip64 archive and opens it read-only. Open succeeds exactly when no message is
// expected, and ErrorMessage() must equal the message, empty included.
TEST_P(LyingZip64, OpensOrFailsWithItsMessage) {
  const LieCase& c = GetParam();
  ziptest::Built b = threeFiles([](auto& a) { a.zip64 = true; }).Build();
  c.damage(b);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "a.zip", b.bytes);
  ZipArchive archive;
  EXPECT_EQ(archive.Open(FolderItem(dir / "a.zip"), false), c.message.empty());
  EXPECT_EQ(archive.ErrorMessage(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, LyingZip64, ::testing::ValuesIn(kLies),
                         [](const auto& param) { return caseName(param.param.what); });

// --- End records read around -------------------------------------------------

// Damage that other readers read around: the archive opens and lists, but
// what had to be guessed is never written back.
struct AroundCase {
  const char* what;
  // Whether the archive is built with Zip64 end records, which the zip64At offsets need.
  bool zip64;
  std::function<void(ziptest::Built&)> damage;
  std::string openMessage;  // empty: opens
  // Expected ExtraBytes() after the offset correction, negative when the recorded offset is too
  // large.
  int64_t extraBytes;
  // Whether entries 1, 3 and 4 verify once their local headers are looked up through the corrected
  // offset.
  bool entriesVerify;
  std::string writableMessage;
};

// The refusal for writing that every guessed reading below expects.
const std::string kInconsistent =
    "Central Directory disagrees with its end record (record count, size or offset), which this "
    "software can read but not change";

// A name or comment may end in the bytes of a Zip64 locator, right before
// the end record: here one that points at the first local header.
const std::string kStrayLocator = "PK\x06\x07" + std::string(16, '\0');

// Overwrites the last bytes before the end record, the tail of the last central record. ReadAround
// fills the last comment with exactly kStrayLocator.size() dashes, so the 20 stray bytes replace
// that comment and sit where a real locator would.
void putLastComment(ziptest::Built& b, const std::string& text) {
  b.bytes.replace(b.endRecordOffset - text.size(), text.size(), text);
}

// End records here start with the signature at +0. Then come the disk number (+4), the disk where
// the directory starts (+6), the count on this disk (+8), the total count (+10), the directory
// size (+12) and the directory offset (+16).
const AroundCase kAround[] = {
    {"16-bit count below the records", false,
     [](ziptest::Built& b) {
       // Both 16-bit counts say 2 against 4 records: the listing still shows 4, but writing is
       // refused.
       Put16(b.bytes, b.endRecordOffset + 8, 2);
       Put16(b.bytes, b.endRecordOffset + 10, 2);
     },
     "", 0, true, kInconsistent},
    {"16-bit count above the records", false,
     [](ziptest::Built& b) {
       Put16(b.bytes, b.endRecordOffset + 8, 30);
       Put16(b.bytes, b.endRecordOffset + 10, 30);
     },
     "", 0, true, kInconsistent},
    {"zip64 count above the records", true,
     [](ziptest::Built& b) {
       // High halves of the Zip64 counts; the records win.
       Put32(b.bytes, zip64At(b) + 28, 0x81000000);
       Put32(b.bytes, zip64At(b) + 36, 0x81000000);
     },
     "", 0, true, kInconsistent},
    {"size short of the last record", false,
     [](ziptest::Built& b) {
       // The real directory size is endRecordOffset - dirOffset, since no Zip64 records lie
       // between; this claims 10 bytes less.
       Put32(b.bytes, b.endRecordOffset + 12,
             static_cast<uint32_t>(b.endRecordOffset - b.dirOffset - 10));
     },
     "", 0, true, kInconsistent},
    // The offsets count bytes that are not there: corrected, as Python's
    // zipfile does, the local headers are not found.
    {"offset past the records", false,
     [](ziptest::Built& b) {
       // 1000 bytes more than the real offset gives extra bytes of -1000. Local offsets corrected
       // by -1000 miss their headers, so nothing verifies.
       Put32(b.bytes, b.endRecordOffset + 16, static_cast<uint32_t>(b.dirOffset + 1000));
     },
     "", -1000, false, kInconsistent},
    {"offset short of the records, local headers not behind", false,
     [](ziptest::Built& b) {
       // 16 bytes short gives extra bytes of 16, but the local headers are not 16 bytes further
       // on, so entries fail to verify.
       Put32(b.bytes, b.endRecordOffset + 16, static_cast<uint32_t>(b.dirOffset - 16));
     },
     "", 16, false, kInconsistent},
    {"zip64 record size too small for its fields", true,
     [](ziptest::Built& b) { Put32(b.bytes, zip64At(b) + 4, 40); }, "", 0, true, kInconsistent},
    // Nothing is guessed here: the end record says all there is.
    {"zip64 locator inside the last comment", false,
     [](ziptest::Built& b) { putLastComment(b, kStrayLocator); }, "", 0, true, ""},
    {"zip64 locator inside the last comment, end record with markers", false,
     [](ziptest::Built& b) {
       putLastComment(b, kStrayLocator);
       // 0xFFFFFFFF in the size field tells the reader to follow the locator. The locator's zero
       // offset leads to the first local header, not a Zip64 record, so Open fails.
       Put32(b.bytes, b.endRecordOffset + 12, 0xFFFFFFFF);
     },
     kZip64End, 0, false, ""},
    {"end record on disk 1 of 2 with the whole directory", false,
     [](ziptest::Built& b) {
       // Disk number and directory disk both 1, claiming the last disk of two, although the whole
       // directory is here.
       Put16(b.bytes, b.endRecordOffset + 4, 1);
       Put16(b.bytes, b.endRecordOffset + 6, 1);
     },
     "", 0, true, kMultiSegment},
    // The last segment of a split archive: its first entry lies in another
    // file.
    {"end record on disk 1 of 2, first entry elsewhere", false,
     [](ziptest::Built& b) {
       Put16(b.bytes, b.endRecordOffset + 4, 1);
       Put16(b.bytes, b.endRecordOffset + 6, 1);
       // +42 of the first central record is its local header offset; 4 is not where a local header
       // starts in this file.
       Put32(b.bytes, b.recordOffsets[0] + 42, 4);
     },
     kMultiSegment, 0, false, ""},
};

class ReadAround : public ::testing::TestWithParam<AroundCase> {};

// Builds three files with a last comment of dashes, damages them and checks the read-only result.
// It then checks whether a writable open is refused and, when refused, that the file is untouched.
TEST_P(ReadAround, OpensForReadingOnly) {
  const AroundCase& c = GetParam();
  ziptest::Built b = threeFiles([&](auto& a) {
    a.zip64 = c.zip64;
    // Reserves the 20 bytes that putLastComment overwrites in the stray-locator cases; other cases
    // keep the dashes.
    a.entries.back().comment = std::string(kStrayLocator.size(), '-');
  }).Build();
  c.damage(b);
  testsupport::TempDir dir;
  const fs::path path = dir / "a.zip";
  testsupport::WriteFile(path, b.bytes);
  ZipArchive archive;
  if (!c.openMessage.empty()) {
    EXPECT_FALSE(archive.Open(FolderItem(path), false));
    EXPECT_EQ(archive.ErrorMessage(), c.openMessage);
    return;
  }
  ASSERT_TRUE(archive.Open(FolderItem(path), false)) << archive.ErrorMessage();
  ASSERT_EQ(archive.EntryCount(), 4);
  EXPECT_EQ(archive.ExtraBytes(), c.extraBytes);
  // Entry 2 is the directory dir/, so only the file entries are verified.
  for (int32_t i : {1, 3, 4}) {
    EXPECT_EQ(archive.Entry(i)->Verify(), c.entriesVerify)
        << archive.Entry(i)->RawPath() << ": " << archive.Entry(i)->ErrorMessage();
  }
  archive.Close();

  ZipArchive writable;
  EXPECT_EQ(writable.Open(FolderItem(path), true), c.writableMessage.empty());
  EXPECT_EQ(writable.ErrorMessage(), c.writableMessage);
  writable.Close();
  if (!c.writableMessage.empty()) {
    // Compared with the damaged bytes as written, proving that nothing guessed was written back.
    EXPECT_EQ(testsupport::ReadFile(path), b.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAround, ::testing::ValuesIn(kAround),
                         [](const auto& param) { return caseName(param.param.what); });

// Lies inside one entry's Zip64 information cost that entry only.
struct EntryLieCase {
  const char* what;
  std::function<void(ziptest::Entry&)> edit;
  // Expected Size64() as read from the damaged entry.
  uint64_t size;
  // Expected ExtractProblem(), which stays empty when the entry only fails on reading.
  std::string problem;
  // Expected ErrorMessage() after Verify() fails.
  std::string verify;
};

const EntryLieCase kEntryLies[] = {
    // A size that a 32-bit reading would cut to the 5 bytes that are there.
    {"size past 4 GB over 5 bytes", [](ziptest::Entry& e) { e.size64 = (1ull << 32) + 5; },
     (1ull << 32) + 5, "", kCorrupted},
    {"size past what the format means", [](ziptest::Entry& e) { e.size64 = ~0ull; }, ~0ull, "",
     kCorrupted},
    {"block too short",
     [](ziptest::Entry& e) {
       // No Zip64 block from the builder; the hand-made block below is the only one.
       e.zip64 = false;
       e.size = 0xFFFFFFFF;
       // The 0xFFFFFFFF size asks for an 8-byte value from the Zip64 block (tag 0x0001), which
       // holds only 4 bytes. Size64() keeps the raw 0xFFFFFFFF, and the entry is marked damaged.
       e.extra = ziptest::Block(0x0001, "1234");
     },
     0xFFFFFFFF, kZip64Damaged, kZip64Damaged},
};

class LyingZip64Entry : public ::testing::TestWithParam<EntryLieCase> {};

// Only entry 1 is damaged; entry 4, c.txt, must still verify.
TEST_P(LyingZip64Entry, CostsOnlyItsEntry) {
  const EntryLieCase& c = GetParam();
  ziptest::Archive a = threeFiles([&](auto& x) {
    x.entries[0].zip64 = true;
    c.edit(x.entries[0]);
  });
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "a.zip", a.Build().bytes);
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(FolderItem(dir / "a.zip"), false)) << archive.ErrorMessage();
  ZipEntryPtr e = archive.Entry(1);
  EXPECT_EQ(e->Size64(), c.size);
  EXPECT_EQ(e->ExtractProblem(), c.problem);
  EXPECT_FALSE(e->Verify());
  EXPECT_EQ(e->ErrorMessage(), c.verify);
  EXPECT_TRUE(archive.Entry(4)->Verify()) << archive.Entry(4)->ErrorMessage();
}

INSTANTIATE_TEST_SUITE_P(Cases, LyingZip64Entry, ::testing::ValuesIn(kEntryLies),
                         [](const auto& param) { return caseName(param.param.what); });

TEST(LyingZip64Entry, OffsetPastTheFile) {
  ziptest::Built b = threeFiles([](auto& x) { x.entries[0].zip64 = true; }).Build();
  // The offset is the third value of the Zip64 block, which follows the
  // record and its name.
  const size_t extraAt = b.recordOffsets[0] + 46 + 5;
  // Skips the 4-byte block header and the two 8-byte sizes, then 4 more, to reach the high half of
  // the offset: 0x40000000 << 32 = 0x4000000000000000.
  Put32(b.bytes, extraAt + 4 + 16 + 4, 0x40000000);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "a.zip", b.bytes);
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(FolderItem(dir / "a.zip"), false)) << archive.ErrorMessage();
  EXPECT_EQ(archive.Entry(1)->LocalHeaderOffset(), 0x4000000000000000ull);
  EXPECT_FALSE(archive.Entry(1)->Verify());
  EXPECT_EQ(archive.Entry(1)->ErrorMessage(), kBadLocalHeader);
  // Without a local header, no local extra field can be read.
  EXPECT_EQ(archive.Entry(1)->ExtraField(), nullptr);
}

// --- Past 4 GB, for real ------------------------------------------------------

// A stored entry of 4 GiB and 16 zero bytes (a hole in a sparse file), then a
// small entry whose local header lies past 4 GiB. Only the small one is
// read: the point is the offsets and sizes past 32 bits, not 4 GiB of zeros.
TEST(Past4GB, SparseArchiveListsAndExtractsBehindTheLargeEntry) {
  testsupport::TempDir dir;
  const fs::path path = dir / "large.zip";
  // 2^32 + 16 bytes: both sizes need Zip64 fields.
  const uint64_t bigSize = (1ull << 32) + 16;
  // The CRC-32 of the zeros, from that of 1 MiB doubled.
  const std::string mebibyte(1 << 20, '\0');
  uLong crc = ziptest::Crc32(mebibyte);
  uint64_t length = mebibyte.size();
  while (length < (1ull << 32)) {
    // crc32_combine(crc, crc, length) gives the CRC of the data followed by itself. Twelve
    // doublings take 2^20 to 2^32 zero bytes without reading them.
    crc = crc32_combine(crc, crc, static_cast<z_off_t>(length));
    length *= 2;
  }
  // Adds the last 16 zeros, to match bigSize.
  crc = crc32_combine(crc, ziptest::Crc32(std::string(16, '\0')), 16);

  using ziptest::Le16;
  using ziptest::Le32;
  using ziptest::Le64;
  const std::string bigName = "zeros.bin";
  // Version 45 (Zip64), stored, both sizes set to the 0xFFFFFFFF marker. The extra length of 20 is
  // a 4-byte block header plus two 8-byte sizes; 9 is the length of "zeros.bin".
  const std::string bigLocal = Le32(0x04034B50) + Le16(45) + Le16(0) + Le16(0) + Le32(0) +
                               Le32(static_cast<uint32_t>(crc)) + Le32(0xFFFFFFFF) +
                               Le32(0xFFFFFFFF) + Le16(9) + Le16(20) + bigName +
                               ziptest::Block(1, Le64(bigSize) + Le64(bigSize));
  // The local header is 30 + 9 + 20 = 59 bytes, so smallAt is 2^32 + 75, past 32 bits.
  const uint64_t smallAt = bigLocal.size() + bigSize;
  const std::string smallLocal = Le32(0x04034B50) + Le16(20) + Le16(0) + Le16(0) + Le32(0) +
                                 Le32(ziptest::Crc32("hello")) + Le32(5) + Le32(5) + Le16(5) +
                                 Le16(0) + "small" + "hello";
  const uint64_t dirAt = smallAt + smallLocal.size();
  // The first record's offset is 0 and fits, so its block holds only the sizes. The second
  // record's sizes fit, so its 12-byte block (4 + 8) holds only the offset, marked 0xFFFFFFFF in
  // the record.
  const std::string directory =
      Le32(0x02014B50) + Le16(45) + Le16(45) + Le16(0) + Le16(0) + Le32(0) +
      Le32(static_cast<uint32_t>(crc)) + Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF) + Le16(9) +
      Le16(20) + Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(0) + bigName +
      ziptest::Block(1, Le64(bigSize) + Le64(bigSize)) + Le32(0x02014B50) + Le16(45) + Le16(45) +
      Le16(0) + Le16(0) + Le32(0) + Le32(ziptest::Crc32("hello")) + Le32(5) + Le32(5) + Le16(5) +
      Le16(12) + Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(0xFFFFFFFF) + "small" +
      ziptest::Block(1, Le64(smallAt));
  const uint64_t zip64At = dirAt + directory.size();
  // A Zip64 end record of 44 bytes after its size field, a locator pointing to it, and an end
  // record with a 32-bit size but the 0xFFFFFFFF offset marker.
  const std::string ends = Le32(0x06064B50) + Le64(44) + Le16(45) + Le16(45) + Le32(0) + Le32(0) +
                           Le64(2) + Le64(2) + Le64(directory.size()) + Le64(dirAt) +
                           Le32(0x07064B50) + Le32(0) + Le64(zip64At) + Le32(1) +
                           Le32(0x06054B50) + Le16(0) + Le16(0) + Le16(2) + Le16(2) +
                           Le32(static_cast<uint32_t>(directory.size())) + Le32(0xFFFFFFFF) +
                           Le16(0);
  {
    std::ofstream out(path, std::ios::binary);
    out << bigLocal;
    // Seeking past the end leaves the 4 GiB of data unwritten; the file reads back as zeros there
    // and may take no space.
    out.seekp(static_cast<std::streamoff>(smallAt));
    out << smallLocal << directory << ends;
    // The stream fails if the file cannot grow past 4 GiB; the test is then skipped instead of
    // failed.
    if (!out) GTEST_SKIP() << "the temporary folder holds no file past 4 GiB";
  }

  ZipArchive archive;
  ASSERT_TRUE(archive.Open(FolderItem(path), false)) << archive.ErrorMessage();
  ASSERT_EQ(archive.EntryCount(), 2);
  ZipEntryPtr big = archive.Entry(1);
  EXPECT_EQ(big->Size64(), bigSize);
  EXPECT_EQ(big->CompressedSize64(), bigSize);
  // CanExtract() is checked, but the 4 GiB entry is never extracted.
  EXPECT_TRUE(big->CanExtract());
  ZipEntryPtr small = archive.Entry(2);
  EXPECT_EQ(small->LocalHeaderOffset(), smallAt);
  EXPECT_TRUE(small->Verify()) << small->ErrorMessage();
  ASSERT_TRUE(small->Extract(FolderItem(dir / "small"), false)) << small->ErrorMessage();
  EXPECT_EQ(testsupport::ReadFile(dir / "small"), "hello");
  archive.Close();

  // Changed: an entry goes in behind the small one, past 4 GiB, and the
  // directory follows it there.
  {
    ZipArchive writable;
    ASSERT_TRUE(writable.Open(FolderItem(path), true)) << writable.ErrorMessage();
    const std::string text = "past four gibibytes";
    auto source = writetest::Source(text);
    // The new entry must get index 3, after the two existing entries.
    ASSERT_EQ(writable.AddItemByStreams(source, static_cast<int64_t>(text.size()), nullptr, 0,
                                        nullptr, "late", nullptr, std::nullopt),
              3)
        << writable.ErrorMessage();
    ASSERT_TRUE(writable.Close()) << writable.ErrorMessage();
  }
  {
    ZipArchive again;
    ASSERT_TRUE(again.Open(FolderItem(path), false)) << again.ErrorMessage();
    ASSERT_EQ(again.EntryCount(), 3);
    EXPECT_EQ(again.Entry(1)->Size64(), bigSize);
    // Appended behind the small entry, so its local header lies past 4 GiB as well.
    EXPECT_GT(again.Entry(3)->LocalHeaderOffset(), 1ull << 32);
    EXPECT_TRUE(again.Entry(3)->Verify()) << again.Entry(3)->ErrorMessage();
    EXPECT_TRUE(again.Entry(2)->Verify()) << again.Entry(2)->ErrorMessage();
  }
  // Without the large entry, compacting leaves a small archive that needs
  // no Zip64 record at all.
  {
    ZipArchive writable;
    ASSERT_TRUE(writable.Open(FolderItem(path), true)) << writable.ErrorMessage();
    // Drops the 4 GiB entry; compacting then moves the rest to the front.
    ASSERT_TRUE(writable.RemoveEntry(1));
    ASSERT_TRUE(writable.Compact()) << writable.ErrorMessage();
    ASSERT_TRUE(writable.Close()) << writable.ErrorMessage();
  }
  const std::string compacted = testsupport::ReadFile(path);
  // Two small entries and their directory fit in fewer than 300 bytes, proving that the hole is
  // gone.
  EXPECT_LT(compacted.size(), 300u);
  EXPECT_EQ(compacted.find("PK\x06\x06"), std::string::npos);
  ZipArchive small2;
  ASSERT_TRUE(small2.Open(FolderItem(path), false)) << small2.ErrorMessage();
  ASSERT_EQ(small2.EntryCount(), 2);
  for (int32_t i = 1; i <= 2; ++i) {
    EXPECT_TRUE(small2.Entry(i)->Verify()) << i;
    // Sizes and offsets now fit in 32 bits, so neither central record keeps a Zip64 block (tag 1).
    EXPECT_FALSE(small2.Entry(i)->ExtraFieldInCentralDir()->BlockData(1)) << i;
  }
}

}  // namespace
