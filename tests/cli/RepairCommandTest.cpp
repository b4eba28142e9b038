// pellarc repair: archives written by pellarc, zip and Python (with and
// without data descriptors), their directory cut off or zeroed, or cut in
// the middle of an entry. What is recovered must pass the other archivers'
// tests; the damaged archive must stay as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "cli/CliTestSupport.h"
#include "engine/WriteTestSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;


namespace {

const std::map<std::string, std::string>& sourceFiles() {
  static const std::map<std::string, std::string> files = {
      {"a.txt", writetest::TextBytes(24000)},
      {"b.bin", writetest::NoiseBytes(50000)},
      {"c.txt", "ccc"},
  };
  return files;
}

// Writes an archive of sourceFiles() (in name order) from the folder `src`.
struct Writer {
  const char* name;
  const char* program;
  std::function<void(const fs::path& src, const fs::path& zip)> write;
};

std::string q(const fs::path& p) { return writetest::Quote(p); }

void python(const fs::path& src, const fs::path& zip, const std::string& body) {
  const fs::path script = src / "w.py";
  testsupport::WriteFile(script, "import os, sys, zipfile\nos.chdir(sys.argv[1])\n" + body);
  ASSERT_EQ(testsupport::RunCommand("python3 " + q(script) + " " + q(src) + " " + q(zip)), 0);
}

const Writer kWriters[] = {
    {"Pellarc", nullptr,
     [](const fs::path& src, const fs::path& zip) {
       std::vector<std::string> args = {"add", zip.string()};
       for (const auto& [name, bytes] : sourceFiles()) args.push_back((src / name).string());
       ASSERT_EQ(clitest::Run(args).status, 0);
     }},
    {"Zip", "zip",
     [](const fs::path& src, const fs::path& zip) {
       ASSERT_EQ(testsupport::RunCommand("cd " + q(src) + " && zip -q " + q(zip) +
                                         " a.txt b.bin c.txt"),
                 0);
     }},
    // Streaming: data descriptors behind every entry.
    {"ZipDescriptors", "zip",
     [](const fs::path& src, const fs::path& zip) {
       ASSERT_EQ(testsupport::RunCommand("cd " + q(src) + " && zip -q -fd " + q(zip) +
                                         " a.txt b.bin c.txt"),
                 0);
     }},
    // From a pipe: sizes in a ZIP64 block of the local header.
    {"ZipFromPipe", "zip",
     [](const fs::path& src, const fs::path& zip) {
       ASSERT_EQ(testsupport::RunCommand("cd " + q(src) + " && cat b.bin | zip -q " + q(zip) +
                                         " - && zip -q " + q(zip) + " a.txt c.txt"),
                 0);
     }},
    // Writing to an unseekable stream: data descriptors, stored and deflated.
    {"PythonStreaming", "python3",
     [](const fs::path& src, const fs::path& zip) {
       python(src, zip,
              "class Pipe:\n"
              "  def __init__(self, f): self.f = f\n"
              "  def write(self, b): return self.f.write(b)\n"
              "  def flush(self): pass\n"
              "with open(sys.argv[2], 'wb') as f:\n"
              "  with zipfile.ZipFile(Pipe(f), 'w') as z:\n"
              "    for n, m in [('a.txt', 8), ('b.bin', 0), ('c.txt', 8)]:\n"
              "      info = zipfile.ZipInfo(n)\n"
              "      info.compress_type = m\n"
              "      with z.open(info, 'w') as e, open(n, 'rb') as s:\n"
              "        e.write(s.read())\n");
     }},
};

enum class Damage { kDirectoryCut, kDirectoryZeroed, kCutInsideAnEntry };

struct Case {
  Writer writer;
  Damage damage;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.writer.name; }

std::string caseName(const ::testing::TestParamInfo<Case>& p) {
  const char* damage[] = {"DirectoryCut", "DirectoryZeroed", "CutInsideAnEntry"};
  return std::string(p.param.writer.name) + "_" + damage[static_cast<int>(p.param.damage)];
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Writer& w : kWriters) {
    for (Damage d : {Damage::kDirectoryCut, Damage::kDirectoryZeroed, Damage::kCutInsideAnEntry}) {
      cases.push_back({w, d});
    }
  }
  return cases;
}

// The entries' names in the order of their local headers.
std::vector<std::pair<size_t, std::string>> byOffset(const writetest::Layout& l) {
  std::vector<std::pair<size_t, std::string>> out;
  for (const auto& e : l.entries) out.emplace_back(e.localOffset, e.name);
  std::sort(out.begin(), out.end());
  return out;
}

class RepairCommand : public ::testing::TestWithParam<Case> {};

TEST_P(RepairCommand, RecoversEveryCompleteEntry) {
  const Case& c = GetParam();
  for (const char* tool : {c.writer.program, "unzip", "7z", "python3"}) {
    if (tool && !testsupport::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  testsupport::TempDir src, out;
  for (const auto& [name, bytes] : sourceFiles()) testsupport::WriteFile(src / name, bytes);
  const fs::path intact = out / "intact.zip";
  c.writer.write(src.path(), intact);
  if (HasFatalFailure()) return;
  const std::string bytes = testsupport::ReadFile(intact);
  const writetest::Layout layout = writetest::ReadLayout(bytes);
  const auto order = byOffset(layout);
  ASSERT_EQ(order.size(), 3u);

  std::string damaged;
  std::map<std::string, std::string> expected;
  for (const auto& [offset, name] : order) {
    expected[name] = sourceFiles().count(name) ? sourceFiles().at(name) : sourceFiles().at("b.bin");
  }
  switch (c.damage) {
    case Damage::kDirectoryCut:
      damaged = bytes.substr(0, layout.dirOffset);
      break;
    case Damage::kDirectoryZeroed:
      damaged = bytes.substr(0, layout.dirOffset) + std::string(bytes.size() - layout.dirOffset, '\0');
      break;
    case Damage::kCutInsideAnEntry:
      // Half-way through the second entry's data: the first survives, the
      // second is lost, the third was never there.
      damaged = bytes.substr(0, (order[1].first + order[2].first) / 2);
      expected.erase(order[1].second);
      expected.erase(order[2].second);
      break;
  }
  const fs::path broken = out / "broken.zip";
  const fs::path rebuilt = out / "rebuilt.zip";
  testsupport::WriteFile(broken, damaged);

  const clitest::Outcome r = clitest::Run({"repair", broken.string(), rebuilt.string()});
  const bool complete = c.damage != Damage::kCutInsideAnEntry;
  EXPECT_EQ(r.status, complete ? 0 : 1) << r.err;
  if (complete) {
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "3 entries recovered, 0 lost; written to " + rebuilt.string() + "\n");
  } else {
    EXPECT_NE(r.err.find("Lost \"" + order[1].second + "\": "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "1 entry recovered, 1 lost; written to " + rebuilt.string() + "\n");
  }
  EXPECT_EQ(testsupport::ReadFile(broken), damaged) << "the damaged archive must not change";
  writetest::ExpectOtherToolsAgree(rebuilt, expected);
  // And pellarc reads it back whole.
  EXPECT_EQ(clitest::Run({"test", rebuilt.string()}).status, 0);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 3);
}

INSTANTIATE_TEST_SUITE_P(Writers, RepairCommand, ::testing::ValuesIn(allCases()), caseName);

TEST(RepairCommandRefusals, UsageMissingArchiveAndExistingOut) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "a.zip", clitest::SampleArchive().Build().bytes);
  testsupport::WriteFile(dir / "taken.zip", "mine");
  testsupport::WriteFile(dir / "junk", std::string(5000, 'j'));
  struct Expect {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string a = (dir / "a.zip").string();
  const Expect cases[] = {
      {{"repair", a}, 2, "repair needs the damaged archive"},
      {{"repair", (dir / "none.zip").string(), (dir / "o.zip").string()}, 2,
       "The archive can't be opened"},
      {{"repair", a, (dir / "taken.zip").string()}, 2, "exists already; it is not replaced"},
      {{"repair", a, a}, 2, "exists already; it is not replaced"},
      {{"repair", (dir / "junk").string(), (dir / "o.zip").string()}, 1, "No entries found"},
  };
  for (const Expect& e : cases) {
    const clitest::Outcome r = clitest::Run(e.args);
    EXPECT_EQ(r.status, e.status) << e.args.back();
    EXPECT_NE(r.err.find(e.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(testsupport::ReadFile(dir / "taken.zip"), "mine");
  EXPECT_FALSE(fs::exists(dir / "o.zip"));
}

// An entry whose data is damaged is named and left out; -v names those
// that were recovered; the survivors of the old directory lend their
// attributes; an entry whose method can't be checked is copied and said so.
TEST(RepairCommandDetails, DamagedUncheckedAndSurvivingRecords) {
  testsupport::TempDir dir;
  ziptest::Archive sample = clitest::SampleArchive();
  // The sample's "secret.bin" is encrypted and "Photos/bell.jpg" does not
  // inflate: one unchecked, one damaged.
  const ziptest::Built built = sample.Build();
  testsupport::WriteFile(dir / "a.zip", built.bytes.substr(0, built.endRecordOffset - 1));
  const clitest::Outcome r =
      clitest::Run({"repair", "-v", (dir / "a.zip").string(), (dir / "b.zip").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Recovered \"notes.txt\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Lost \"Photos/bell\\x07.jpg\": damaged: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Recovered \"secret.bin\", copied without a check: "), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("4 entries recovered, 1 lost"), std::string::npos) << r.out;
  const clitest::Outcome info = clitest::Run({"info", (dir / "b.zip").string(), "notes.txt"});
  EXPECT_NE(info.out.find("say \"hi\""), std::string::npos) << "the entry comment survives\n"
                                                            << info.out;
}

}  // namespace
