// Archives from other archivers' test sets (tests/fixtures/corpus): the tool
// lists, tests and extracts them as Python's zipfile, Info-ZIP unzip and
// 7-Zip do. What those three make of each archive was recorded once in
// expected.json by tests/support/zip_reference.py, so this runs without them.
//
// Agreeing means:
// - `list --json` opens the archive and shows Python's entries in its order,
//   with the same names (a "\" from a DOS or Windows host may show as "/"),
//   sizes and CRCs; `can_extract` is false exactly for encrypted entries and
//   methods this tool has no decoder for.
// - `test` exits 1 when an entry can't be verified (encrypted, unknown
//   method) or the tools agree the archive is damaged, and names each such
//   entry; 0 when they agree it is good. Where they disagree, either verdict
//   will do, as long as the archive opens.
// - `extract --no-macbinary` writes every entry the tools extracted with
//   their very bytes, a folder for every folder entry, a link for a link that
//   stays inside the destination, nothing for an entry it can't extract or
//   that would leave the destination, and nothing outside it; it exits 1
//   exactly when some entry was not written. A link target stays inside when
//   its ".." steps all come first and don't climb above the destination:
//   one behind a name ("a/../b") is refused even where it would stay inside
//   as written, because a later entry may make that name a link elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "cli/CliTestSupport.h"
#include "cli/JsonReader.h"
#include "cli/TextEscape.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = fs::path(PELLARC_FIXTURES) / "corpus";

// Stored, deflated, bzip2, LZMA, Zstandard, XZ.
const std::set<int> kMethods = {0, 8, 12, 14, 93, 95};

const std::vector<jsontest::Value>& archives() {
  static const std::vector<jsontest::Value> all = [] {
    std::optional<jsontest::Value> v =
        jsontest::Parse(testsupport::ReadFile(kCorpus / "expected.json"));
    return v ? v->items : std::vector<jsontest::Value>{};
  }();
  return all;
}

std::string fnv1a64(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3u;
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

bool fromDosHost(const jsontest::Value& e) {
  const int host = static_cast<int>(e["host"].number);
  return host == 0 || host == 10 || host == 14;
}

bool verifiable(const jsontest::Value& e) {
  return !e["encrypted"].boolean && kMethods.count(static_cast<int>(e["method"].number));
}

// A name as a path: "\\" separates on DOS and Windows hosts, and Python
// reads a name only up to a NUL.
std::string normalName(std::string name, const jsontest::Value& e) {
  name = name.substr(0, name.find('\0'));
  if (fromDosHost(e)) std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Python's reading of the name, or one that unzip or 7-Zip shows instead.
bool nameAgrees(const std::string& ours, const jsontest::Value& e) {
  for (const char* reading : {"name", "utf8_name", "unicode_path"}) {
    if (e[reading].kind == jsontest::Value::String &&
        normalName(ours, e) == normalName(e[reading].text, e)) {
      return true;
    }
  }
  return false;
}

// Where an entry listed as `listed` lands below the destination; empty when
// it must not land anywhere: a ".." step, a NUL byte, a step longer than a
// file name may be, or no name at all. A colon can't stand in a classic Mac
// name, so the tool writes it as "-".
std::string destinationOf(const std::string& listed, const jsontest::Value& e) {
  if (listed.find('\0') != std::string::npos) return "";
  std::string path = normalName(listed, e);
  path.erase(0, path.find_first_not_of('/'));
  if (!path.empty() && path.back() == '/') path.pop_back();
  std::replace(path.begin(), path.end(), ':', '-');
  for (const auto& step : fs::path(path)) {
    if (step == ".." || step.string().size() > 255) return "";
  }
  return path;
}

// A link target that stays inside the destination, seen from `at`, and
// does so whatever the names in it turn out to be: a ".." behind a name
// steps back from wherever that name leads, which a later link may change.
bool staysInside(const std::string& at, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  bool named = false;
  for (const auto& step : fs::path(target)) {
    if (step == ".." && named) return false;
    named = named || (step != ".." && step != "." && !step.empty());
  }
  int depth = 0;
  for (const auto& step : (fs::path(at).parent_path() / target).lexically_normal()) {
    if (step == "..") --depth;
    else if (step != ".") ++depth;
    if (depth < 0) return false;
  }
  return true;
}

// How the tool's messages name an entry listed as `listed`.
std::string named(const std::string& listed) { return "\"" + cli::EscapeForTerminal(listed) + "\""; }

class Corpus : public ::testing::TestWithParam<size_t> {
 protected:
  const jsontest::Value& archive() const { return archives()[GetParam()]; }
  std::string zip() const { return (kCorpus / archive()["file"].text).string(); }
  const std::vector<jsontest::Value>& entries() const { return archive()["entries"].items; }

  // The paths `list --json` shows, or Python's names where it shows none
  // (the listing test holds them to the other tools' names).
  std::vector<std::string> listedPaths() const {
    std::vector<std::string> listed;
    clitest::Outcome list = clitest::Run({"list", "--json", "--keep-macosx", zip()});
    std::optional<jsontest::Value> ours = jsontest::Parse(list.out);
    for (size_t i = 0; i < entries().size(); ++i) {
      listed.push_back(ours && i < ours->items.size() ? ours->items[i]["path"].text
                                                      : entries()[i]["name"].text);
    }
    return listed;
  }
};

// Entry by entry: macOS companions stay entries of their own here, as the
// other tools list them.
TEST_P(Corpus, ListAgreesOnNamesSizesAndCRCs) {
  clitest::Outcome r = clitest::Run({"list", "--json", "--keep-macosx", zip()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<jsontest::Value> ours = jsontest::Parse(r.out);
  ASSERT_TRUE(ours) << r.out;
  ASSERT_EQ(ours->items.size(), entries().size()) << r.out;
  for (size_t i = 0; i < entries().size(); ++i) {
    const jsontest::Value& theirs = entries()[i];
    const jsontest::Value& o = ours->items[i];
    const std::string& name = theirs["name"].text;
    EXPECT_TRUE(nameAgrees(o["path"].text, theirs)) << o["path"].text << " is " << name;
    EXPECT_EQ(o["size"].number, theirs["size"].number) << name;
    EXPECT_EQ(o["compressed_size"].number, theirs["compressed_size"].number) << name;
    EXPECT_EQ(o["crc32"].text, theirs["crc32"].text) << name;
    EXPECT_EQ(o["method"].number, theirs["method"].number) << name;
    EXPECT_EQ(o["encrypted"].boolean, theirs["encrypted"].boolean) << name;
    EXPECT_EQ(o["is_directory"].boolean, theirs["directory"].boolean) << name;
    if (!theirs["directory"].boolean) {
      EXPECT_EQ(o["can_extract"].boolean, verifiable(theirs)) << name;
    }
  }
}

TEST_P(Corpus, TestAgreesWithTheirVerdict) {
  const std::vector<std::string> listed = listedPaths();
  clitest::Outcome r = clitest::Run({"test", zip()});
  ASSERT_NE(r.status, 2) << r.err;
  const std::string verdict = archive()["verdict"].text;
  bool unverifiable = false;
  for (size_t i = 0; i < entries().size(); ++i) {
    const jsontest::Value& e = entries()[i];
    const std::string name = named(listed[i]);
    if (e["directory"].boolean) continue;
    if (!verifiable(e)) {
      unverifiable = true;
      EXPECT_NE(r.err.find(name), std::string::npos) << name << " not named: " << r.err;
    } else if (verdict == "bad" && e["verdict"].text == "bad") {
      EXPECT_NE(r.err.find(name), std::string::npos) << name << " not named: " << r.err;
    }
  }
  if (unverifiable || verdict == "bad") {
    EXPECT_EQ(r.status, 1) << "they say " << verdict << "\n" << r.out << r.err;
  } else if (verdict == "good") {
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

TEST_P(Corpus, ExtractGivesTheirBytes) {
  const std::vector<std::string> listed = listedPaths();
  testsupport::TempDir work;
  const fs::path out = work / "out";
  // -o as the peers extract: a later entry of the same name replaces an
  // earlier one instead of being kept back and reported; macOS companions
  // are plain files to them.
  clitest::Outcome r = clitest::Run(
      {"-q", "extract", zip(), "-d", out.string(), "--no-macbinary", "--keep-macosx", "-o"});
  ASSERT_NE(r.status, 2) << r.err;

  const std::string verdict = archive()["verdict"].text;
  // Places two entries claim, or a file entry's place that another entry
  // needs as a folder: which one wins is not ours to say (Python fails the
  // same way); that nothing lands outside the destination (checked below) is.
  std::map<std::string, int> uses;
  std::set<std::string> files;
  for (size_t i = 0; i < entries().size(); ++i) {
    const std::string at = destinationOf(listed[i], entries()[i]);
    ++uses[at];
    if (!entries()[i]["directory"].boolean) files.insert(at);
  }
  auto contested = [&](const std::string& at) {
    if (uses[at] > 1) return true;
    for (fs::path up = fs::path(at).parent_path(); !up.empty(); up = up.parent_path()) {
      if (uses[up.string()] > 1 || files.count(up.string())) return true;
    }
    return false;
  };
  bool someMissing = false, mustMiss = false;
  for (size_t i = 0; i < entries().size(); ++i) {
    const jsontest::Value& e = entries()[i];
    const std::string at = destinationOf(listed[i], e);
    const fs::path where = out / at;
    std::error_code ec;
    const bool present =
        !at.empty() && fs::symlink_status(where, ec).type() != fs::file_type::not_found && !ec;
    if (at.empty()) {
      // A name that can't be a path here, or would leave the destination.
      EXPECT_NE(r.err.find(named(listed[i])), std::string::npos)
          << named(listed[i]) << " not named: " << r.err;
      mustMiss = true;
      continue;
    }
    if (contested(at)) {
      someMissing = someMissing || !present;
      continue;
    }
    if (e["directory"].boolean) {
      EXPECT_TRUE(fs::is_directory(where)) << at;
      continue;
    }
    const bool theyExtracted = e["fnv1a64"].kind == jsontest::Value::String;
    const bool symlink = e["symlink"].boolean;
    const bool leavesDestination =
        symlink && theyExtracted && !staysInside(at, e["link_target"].text);
    if (!verifiable(e) || leavesDestination || (verdict == "bad" && e["verdict"].text == "bad")) {
      EXPECT_FALSE(present) << at << " was written";
      EXPECT_NE(r.err.find(named(listed[i])), std::string::npos)
          << named(listed[i]) << " not named: " << r.err;
      mustMiss = true;
      continue;
    }
    if (!present) {
      someMissing = true;
      if (verdict == "good") {
        ADD_FAILURE() << at << " is missing: " << r.err;
      } else {
        EXPECT_NE(r.err.find(named(listed[i])), std::string::npos) << at << " missing silently";
      }
      continue;
    }
    if (!theyExtracted) continue;  // no reference bytes to hold it to
    if (symlink) {
      ASSERT_TRUE(fs::is_symlink(where)) << at << " is a link in the archive but not on disk";
      EXPECT_EQ(fs::read_symlink(where).string(), e["link_target"].text) << at;
      continue;
    }
    EXPECT_TRUE(fs::is_regular_file(where)) << at;
    const std::string bytes = testsupport::ReadFile(where);
    EXPECT_EQ(bytes.size(), e["size"].number) << at;
    EXPECT_EQ(fnv1a64(bytes), e["fnv1a64"].text) << at;
  }
  if (mustMiss || (verdict == "bad")) {
    EXPECT_EQ(r.status, 1) << r.err;
  } else if (verdict == "good" && !someMissing) {
    EXPECT_EQ(r.status, 0) << r.err;
  }
  if (someMissing) {
    EXPECT_EQ(r.status, 1) << "an entry went missing without a failure";
  }

  std::vector<std::string> outside;
  for (const auto& item : fs::directory_iterator(work.path())) {
    if (item.path().filename() != "out") outside.push_back(item.path().filename().string());
  }
  EXPECT_TRUE(outside.empty()) << "written outside the destination: " << outside.front();
}

INSTANTIATE_TEST_SUITE_P(Archives, Corpus, ::testing::Range<size_t>(0, archives().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           std::string name = archives()[param.param]["file"].text;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(CorpusManifest, EveryArchiveHasItsExpectations) {
  ASSERT_FALSE(archives().empty()) << "expected.json is missing or not JSON";
  std::set<std::string> described;
  for (const jsontest::Value& a : archives()) described.insert(a["file"].text);
  for (const auto& item : fs::directory_iterator(kCorpus)) {
    const std::string ext = item.path().extension().string();
    if (ext == ".json" || ext == ".tsv" || ext == ".md") continue;
    EXPECT_TRUE(described.count(item.path().filename().string())) << item.path().filename();
  }
}

}  // namespace
