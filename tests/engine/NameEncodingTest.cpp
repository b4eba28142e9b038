// How stored names become UTF-8: flag bit 11, the Unicode path field that
// Info-ZIP writes, names from Unix hosts, and code page 437 for the rest;
// and how written names and comments come back as they were written.
#include <gtest/gtest.h>

#include "engine/WriteTestSupport.h"
#include "engine/ZipArchive.h"
#include "engine/ZipBytes.h"
#include "engine/ZipFormat.h"
#include "support/TestSupport.h"

using namespace ziptest;

namespace {
const std::string kCafeUTF8 = "caf\xC3\xA9";
const std::string kCafe437 = "caf\x82";

std::string unicodePathField(const std::string& storedName, const std::string& utf8,
                             uint8_t version = 1) {
  return Block(0x7075, std::string(1, static_cast<char>(version)) + Le32(Crc32(storedName)) + utf8);
}

std::string openAndName(const Entry& e) {
  testsupport::TempDir tmp;
  Archive a;
  a.entries.push_back(e);
  testsupport::WriteFile(tmp / "a.zip", a.Build().bytes);
  ZipArchive z;
  EXPECT_TRUE(z.Open(FolderItem(tmp / "a.zip"), false)) << z.ErrorMessage();
  return z.Entry(1)->RawPath();
}
}  // namespace

TEST(NameEncoding, StoredNamesBecomeUTF8) {
  struct Case {
    const char* what;
    Entry entry;
    std::string expected;
  };
  const uint16_t dos = 20, unix_ = 3 << 8 | 30, osx = 19 << 8 | 30;
  const Case cases[] = {
      {"code page 437 by default", {.name = kCafe437, .versionMadeBy = dos}, kCafeUTF8},
      {"flag bit 11", {.name = kCafeUTF8, .flags = 0x0800, .versionMadeBy = dos}, kCafeUTF8},
      {"UTF-8 from a Unix host", {.name = kCafeUTF8, .versionMadeBy = unix_}, kCafeUTF8},
      {"UTF-8 from macOS", {.name = kCafeUTF8, .versionMadeBy = osx}, kCafeUTF8},
      // The same bytes from a DOS host are code page 437 text.
      {"UTF-8 bytes from DOS", {.name = kCafeUTF8, .versionMadeBy = dos}, "caf\xE2\x94\x9C\xE2\x8C\x90"},
      // Not UTF-8 from a Unix host: still code page 437.
      {"437 from a Unix host", {.name = kCafe437, .versionMadeBy = unix_}, kCafeUTF8},
      {"Unicode path field",
       {.name = "caf_", .versionMadeBy = dos, .extra = unicodePathField("caf_", kCafeUTF8)},
       kCafeUTF8},
      {"stale Unicode path field",
       {.name = "cafe", .versionMadeBy = dos, .extra = unicodePathField("other", kCafeUTF8)},
       "cafe"},
      {"unknown field version",
       {.name = "cafe", .versionMadeBy = dos, .extra = unicodePathField("cafe", kCafeUTF8, 2)},
       "cafe"},
      {"truncated field", {.name = "cafe", .versionMadeBy = dos, .extra = Block(0x7075, "\x01\x02")},
       "cafe"},
  };
  for (const Case& c : cases) EXPECT_EQ(openAndName(c.entry), c.expected) << c.what;
}

TEST(NameEncoding, SameRawPathIgnoresCaseBeyondASCII) {
  testsupport::TempDir tmp;
  Archive a;
  a.entries.push_back({.name = "\x8E" "rger"});  // Ärger in code page 437
  testsupport::WriteFile(tmp / "a.zip", a.Build().bytes);
  ZipArchive z;
  ASSERT_TRUE(z.Open(FolderItem(tmp / "a.zip"), false));
  EXPECT_TRUE(z.Entry(1)->SameRawPath("\xC3\xA4RGER"));
  EXPECT_FALSE(z.Entry(1)->SameRawPath("arger"));
}

// Whatever host system the records name, names and comments come back as
// they were written, to the engine and to the other archivers. Readers take
// the text of a Unix or macOS host as UTF-8 when its bytes are valid UTF-8,
// and some code page 437 text is: "\u03A9\u00E9\u00E9" is EA 82 82, which
// is also the UTF-8 of U+A082.
TEST(NameEncoding, WrittenNamesAndCommentsReadBackForEveryHost) {
  const std::string omega = "\xCE\xA9\xC3\xA9\xC3\xA9";
  const std::vector<std::string> names = {omega + ".txt", kCafeUTF8 + ".txt",
                                          "\xE6\x97\xA5\xE6\x9C\xAC", "plain"};
  for (const int32_t host : {0, zipformat::kHostUnix, zipformat::kHostMacOSX}) {
    SCOPED_TRACE("host " + std::to_string(host));
    testsupport::TempDir tmp;
    const auto zip = tmp / "a.zip";
    std::map<std::string, std::string> files;
    {
      ZipArchive z;
      ASSERT_TRUE(z.Open(FolderItem(zip), true));
      z.SetDefaultOSMadeBy(host);
      for (const std::string& name : names) {
        files[name] = "data of " + name;
        ASSERT_GT(writetest::AddBytes(z, name, files[name]), 0) << z.ErrorMessage();
      }
      ASSERT_TRUE(z.Close()) << z.ErrorMessage();
    }
    // How other tools show code page 437 names depends on their locale;
    // names from the other hosts must come out as they went in.
    writetest::ExpectOtherToolsAgree(zip, host == 0 ? decltype(files)() : files);
    {
      // A fake duplicate (which other tools take for damage) shares the
      // local header, and so the flags, of an entry whose name is ASCII.
      ZipArchive z;
      ASSERT_TRUE(z.Open(FolderItem(zip), true));
      ASSERT_GT(z.AddFakeDuplicate(z.Entry(4), omega + " copy", std::nullopt, nullptr), 0)
          << z.ErrorMessage();
      z.Entry(4)->SetComment(omega);
      ASSERT_TRUE(z.Close()) << z.ErrorMessage();
    }
    ZipArchive z;
    ASSERT_TRUE(z.Open(FolderItem(zip), false)) << z.ErrorMessage();
    ASSERT_EQ(z.EntryCount(), 5);
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(z.Entry(static_cast<int32_t>(i + 1))->RawPath(), names[i]);
    }
    EXPECT_EQ(z.Entry(5)->RawPath(), omega + " copy");
    EXPECT_EQ(z.Entry(4)->Comment(), omega);
  }
}
