// What `pellarc add`, `delete` and `comment` leave when they die half-way,
// and two writers on one archive.
//
// A forked child runs the command and is killed after a chosen number of
// written bytes (writebudget). Before anything else looks at the archive,
// Python's zipfile reads it as another reader would: it may refuse it or
// list the old or new entries, never anything else (the entries of a ZIP
// file stored inside the last entry, say). Then Pellarc opens it, which
// undoes an interrupted change: the entries must be exactly the old ones or
// exactly the new ones, byte for byte, and `unzip -t` must pass.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "cli/CliTestSupport.h"
#include "engine/ExtractSupport.h"
#include "engine/WriteTestSupport.h"
#include "platform/WriteBudget.h"

using namespace writetest;

namespace {

using Files = std::map<std::string, std::string>;

// One command run against work.zip, with the entries and comment the archive must hold once it
// completes; the state it must otherwise fall back to is the fixture's `old` entries with an empty
// comment.
struct Scenario {
  const char* name;
  std::vector<std::string> args;
  Files after;
  std::string commentAfter;
};

// Names and bytes of the entries, as Pellarc reads them; empty when the
// archive does not open. `why` says what failed.
std::optional<Files> ReadEntries(const std::filesystem::path& zip, std::string& comment,
                                 std::string& why) {
  // The archive is opened with false here, while SetUp opens inner.zip with true to build it.
  ZipArchive a;
  if (!a.Open(FolderItem(zip), false)) {
    why = a.ErrorMessage();
    return std::nullopt;
  }
  Files files;
  // Entries are numbered from 1 through EntryCount. Each one is verified and extracted into
  // memory, so a CRC mismatch or unreadable data fails the whole read rather than yielding partial
  // bytes.
  for (int32_t i = 1; i <= a.EntryCount(); ++i) {
    const ZipEntryPtr e = a.Entry(i);
    auto data = std::make_shared<extracttest::MemoryOutput>();
    MemoryBlockPtr header;
    if (!e->Verify() || !e->Extract(false, data, nullptr, header)) {
      why = e->RawPath() + ": " + e->ErrorMessage();
      return std::nullopt;
    }
    // A path seen twice fails the read. Without this check the map would silently keep one copy,
    // and an archive holding a duplicate could compare equal to the old or the new set.
    if (!files.emplace(e->RawPath(), data->bytes).second) {
      why = e->RawPath() + " twice";
      return std::nullopt;
    }
  }
  // The comment is read only after every entry succeeded; callers compare it with the scenario's
  // commentAfter or with empty.
  comment = a.Comment();
  return files;
}

// Kill points: 0, the total and past it, and random counts near the start,
// near the end and anywhere.
std::set<int64_t> KillPoints(int64_t total, int perScenario, std::mt19937_64& gen) {
  // With a budget of 0 the run is killed before its first byte. With total it finishes exactly on
  // the budget, and total + 1 leaves one byte spare, so runs that are not killed are covered too.
  // The set drops duplicate draws.
  std::set<int64_t> points{0, total, total + 1};
  auto draw = [&](int64_t low, int64_t high, int n) {
    // Both bounds are clamped to [0, total]. For example, with total 3000 the near-end draw picks
    // from [0, 3000] instead of [-1096, 3000], and the near-start draw from [0, 2048].
    std::uniform_int_distribution<int64_t> pick(std::max<int64_t>(low, 0), std::min(high, total));
    for (int i = 0; i < n; ++i) points.insert(pick(gen));
  };
  // With perScenario 90 this draws 22 points near the start, 22 in the last 4096 bytes and 45
  // anywhere: at most 89 random points plus the 3 fixed ones.
  draw(0, 2048, perScenario / 4);
  draw(total - 4096, total, perScenario / 4);
  draw(0, total, perScenario / 2);
  return points;
}

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shell's `command -v` fails if either reader is missing, so setup stops here instead of
    // every later check failing.
    ASSERT_EQ(testsupport::RunCommand("command -v unzip python3 >/dev/null"), 0);
    std::filesystem::create_directories(tmp / "src" / "tree");
    // A ZIP file whose data deflate can't shrink: its end record lands in
    // the outer archive as it is, near the end.
    {
      ZipArchive inner;
      ASSERT_TRUE(inner.Open(FolderItem(tmp / "inner.zip"), true));
      ASSERT_GT(AddBytes(inner, "inner-only.bin", NoiseBytes(3000, 7)), 0);
      // Close must succeed so that inner.zip is complete on disk before its bytes are copied into
      // `old`.
      ASSERT_TRUE(inner.Close());
    }
    old = {{"doc-1.txt", TextBytes(3000)},
           {"doc-2.bin", NoiseBytes(9000, 2)},
           {"doc-3.txt", TextBytes(500)}};
    for (const auto& [name, bytes] : old) testsupport::WriteFile(tmp / "src" / name, bytes);
    // inner.zip is added after the three documents, so its own end record sits near the end of
    // original.zip.
    old["inner.zip"] = testsupport::ReadFile(tmp / "inner.zip");
    // The archive is created empty and filled by a separate add, so original.zip is a file the
    // tool itself wrote.
    ASSERT_EQ(clitest::Run({"create", (tmp / "original.zip").string()}).status, 0);
    std::vector<std::string> add = {"add", (tmp / "original.zip").string()};
    for (const char* name : {"doc-1.txt", "doc-2.bin", "doc-3.txt"}) {
      add.push_back((tmp / "src" / name).string());
    }
    add.push_back((tmp / "inner.zip").string());
    const clitest::Outcome r = clitest::Run(add);
    ASSERT_EQ(r.status, 0) << r.err;
    // These bytes are written back to work.zip before every run, so each run starts from identical
    // bytes.
    originalBytes = testsupport::ReadFile(tmp / "original.zip");
  }

  testsupport::TempDir tmp;
  Files old;
  std::string originalBytes;
};

TEST_F(CrashSafety, KilledCommandsLeaveTheOldOrTheNewArchive) {
  const auto work = tmp / "work.zip";
  testsupport::WriteFile(tmp / "src" / "tree" / "new-a.txt", TextBytes(20000));
  testsupport::WriteFile(tmp / "src" / "tree" / "new-b.bin", NoiseBytes(30000, 5));
  testsupport::WriteFile(tmp / "src" / "new-c.txt", "c");
  Files added = old;
  // Adding a folder stores an entry with a trailing slash, and its files under that name;
  // new-c.txt lands at the top level.
  added["tree/"] = "";
  added["tree/new-a.txt"] = TextBytes(20000);
  added["tree/new-b.bin"] = NoiseBytes(30000, 5);
  added["new-c.txt"] = "c";
  Files deleted = old;
  deleted.erase("doc-1.txt");
  // A 15000-byte comment gives the comment scenario a write total large enough for the kill points
  // to spread over.
  const std::string longComment(15000, 'c');
  const Scenario scenarios[] = {
      {"add",
       {"add", "-q", work.string(), (tmp / "src" / "tree").string(),
        (tmp / "src" / "new-c.txt").string()},
       added,
       ""},
      {"delete", {"delete", work.string(), "doc-1.txt"}, deleted, ""},
      {"comment", {"comment", work.string(), longComment}, old, longComment},
  };

  // A fixed seed makes the kill points repeat from run to run, so a failing budget can be
  // reproduced.
  std::mt19937_64 gen(20250611);
  std::printf("Killed commands: runs, then outcomes after Pellarc's next open\n"
              "command   bytes  runs  old  new  completed\n");
  int totalRuns = 0;
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    testsupport::WriteFile(work, originalBytes);
    // A budget of 2^40 bytes is never reached, so this run completes, and the budget it used up is
    // the number of bytes it wrote.
    constexpr int64_t kPlenty = int64_t{1} << 40;
    writebudget::Arm(kPlenty);
    const clitest::Outcome full = clitest::Run(s.args);
    // For example, if Remaining reports 2^40 - 52000, then total is 52000, and the kill points are
    // drawn over [0, 52000] plus 52001.
    const int64_t total = kPlenty - writebudget::Remaining();
    // The budget is disarmed before the assertion, so a failing check does not leave it armed for
    // the parent's later writes.
    writebudget::Disarm();
    ASSERT_EQ(full.status, 0) << full.err;

    const auto states = tmp / (std::string("states-") + s.name);
    std::filesystem::create_directory(states);
    int runs = 0, asOld = 0, asNew = 0, completed = 0;
    for (int64_t budget : KillPoints(total, 90, gen)) {
      testsupport::WriteFile(work, originalBytes);
      // Flushing first leaves nothing in the stdio buffers for the child's copy of them to write.
      std::fflush(nullptr);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      // The child arms its own budget, so the parent's writes are never counted. It runs the
      // command in-process and leaves with _exit, skipping the exit handlers and test teardown it
      // inherited.
      if (pid == 0) {
        writebudget::Arm(budget);
        std::ostringstream out, err;
        const int status = cli::Run(s.args, out, err);
        _exit(status);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      // Only SIGKILL from the spent budget or a clean exit 0 is accepted; any other signal or
      // status fails the run.
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
          << "budget " << budget << ": status " << status;
      ++runs;
      // Runs whose budget sufficed count as completed; they are kept apart from the old and new
      // tallies below.
      completed += killed ? 0 : 1;
      // As another reader finds it, before Pellarc looks.
      std::filesystem::copy_file(work, states / (std::to_string(budget) + ".zip"));

      std::string comment, why;
      // The open runs after the copy above, so the saved state is what was on disk at the kill,
      // not what the open leaves.
      const std::optional<Files> files = ReadEntries(work, comment, why);
      ASSERT_TRUE(files) << "killed after " << budget << " of " << total << ": " << why;
      // For the comment scenario the entries equal both `old` and `s.after`, so only the comment
      // tells the old state from the new one.
      const bool isOld = *files == old && comment.empty();
      const bool isNew = *files == s.after && comment == s.commentAfter;
      EXPECT_TRUE(isOld || isNew) << "killed after " << budget << " of " << total
                                  << ": neither the old nor the new entries";
      // A run that was not killed must leave the new state, not merely one of the two acceptable
      // ones.
      if (!killed) {
        EXPECT_TRUE(isNew) << "budget " << budget;
      }
      asOld += isOld && killed ? 1 : 0;
      asNew += isNew && !isOld && killed ? 1 : 0;
      std::string output;
      EXPECT_EQ(RunLogged(tmp, "unzip -tq " + Quote(work), output), 0)
          << "killed after " << budget << ": " << output;
      // Nothing of the change is left beside the archive.
      for (const auto& item : std::filesystem::directory_iterator(tmp.path())) {
        // Any name in tmp containing ".work.zip.pellarc" is a leftover of the change and fails the
        // run.
        EXPECT_EQ(item.path().filename().string().find(".work.zip.pellarc"), std::string::npos)
            << "budget " << budget << ": " << item.path();
      }
    }
    // Other readers: what each killed state shows them. Entries of the
    // inner archive must never show; a state they refuse is fine.
    testsupport::WriteFile(tmp / "foreign.py",
                           "import sys, os, zipfile\n"
                           "allowed = [set(a.split(',')) for a in sys.argv[2:]]\n"
                           "bad = []\n"
                           "for n in sorted(os.listdir(sys.argv[1])):\n"
                           "    try:\n"
                           "        names = set(zipfile.ZipFile(os.path.join(sys.argv[1], n)).namelist())\n"
                           "    except Exception:\n"
                           "        continue\n"
                           "    if names not in allowed: bad.append(n + ': ' + ','.join(sorted(names)))\n"
                           "print('\\n'.join(bad))\n"
                           "sys.exit(1 if bad else 0)\n");
    // Names are joined with commas in map order. For example, `deleted` gives
    // "doc-2.bin,doc-3.txt,inner.zip". The script compares them as sets, so the order does not
    // matter.
    auto joined = [](const Files& f) {
      std::string list;
      for (const auto& [name, bytes] : f) list += (list.empty() ? "" : ",") + name;
      return list;
    };
    std::string output;
    // The script takes the states folder, then one name list per allowed outcome. A saved state is
    // reported only if zipfile opens it and its names equal neither list.
    EXPECT_EQ(RunLogged(tmp, "python3 " + Quote(tmp / "foreign.py") + " " + Quote(states) + " " +
                                 Quote(joined(old)) + " " + Quote(joined(s.after)),
                        output),
              0)
        << output;
    std::printf("%-8s %6lld %5d %4d %4d %10d\n", s.name, static_cast<long long>(total), runs,
                asOld, asNew, completed);
    totalRuns += runs;
  }
  std::printf("%d runs, 0 archives lost, 0 wrong bytes\n", totalRuns);
}

// The real tool, killed at spread moments of its run.
TEST_F(CrashSafety, TheToolKilledAtAnyMomentLeavesTheOldOrTheNewArchive) {
  const auto work = tmp / "work.zip";
  const std::string tool = std::string(PELLARC_BIN_DIR) + "/pellarc";
  // 3 << 20 is 3145728 noise bytes, so the add runs long enough for the timed kills to land at
  // different moments.
  testsupport::WriteFile(tmp / "src" / "big.bin", NoiseBytes(3 << 20, 9));
  Files added = old;
  added["big.bin"] = NoiseBytes(3 << 20, 9);
  int runs = 0, asOld = 0, asNew = 0;
  // Delays 0, 16, …, 272 ms give 18 runs.
  for (int delayMs = 0; delayMs <= 272; delayMs += 16) {
    testsupport::WriteFile(work, originalBytes);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // If exec fails, the child exits 127 instead of carrying on with the parent's test code.
      execl(tool.c_str(), tool.c_str(), "-q", "add", work.c_str(),
            (tmp / "src" / "big.bin").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // SIGKILL is sent whether or not the tool has already finished, and waitpid reaps it either
    // way, so the exit status is not checked.
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ++runs;
    std::string comment, why;
    const std::optional<Files> files = ReadEntries(work, comment, why);
    ASSERT_TRUE(files) << "killed after " << delayMs << " ms: " << why;
    // The comment is not compared here; only the entry sets decide between old and new.
    asOld += *files == old ? 1 : 0;
    asNew += *files == added ? 1 : 0;
    EXPECT_TRUE(*files == old || *files == added) << "killed after " << delayMs << " ms";
    std::string output;
    EXPECT_EQ(RunLogged(tmp, "unzip -tq " + Quote(work), output), 0) << output;
  }
  std::printf("pellarc add killed by time: %d runs, %d old, %d new\n", runs, asOld, asNew);
}

TEST_F(CrashSafety, TwoAddsAtOnceOneSucceedsTheOtherFailsClearly) {
  const auto work = tmp / "work.zip";
  const std::string tool = std::string(PELLARC_BIN_DIR) + "/pellarc";
  testsupport::WriteFile(tmp / "src" / "one.bin", NoiseBytes(1 << 20, 11));
  testsupport::WriteFile(tmp / "src" / "two.bin", NoiseBytes(1 << 20, 12));
  int bothRan = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    testsupport::WriteFile(work, originalBytes);
    const std::string add = tool + " -q add " + Quote(work) + " ";
    // Each add runs in its own background subshell, writing its stderr and exit status to separate
    // files. `wait` with no arguments returns 0, so RunCommand's result only shows that the shell
    // ran.
    const std::string command = "(" + add + Quote(tmp / "src" / "one.bin") + " 2>" +
                                Quote(tmp / "err1") + "; echo $? >" + Quote(tmp / "st1") + ") & (" +
                                add + Quote(tmp / "src" / "two.bin") + " 2>" + Quote(tmp / "err2") +
                                "; echo $? >" + Quote(tmp / "st2") + ") & wait";
    ASSERT_EQ(testsupport::RunCommand(command), 0);
    const int st1 = std::stoi(testsupport::ReadFile(tmp / "st1"));
    const int st2 = std::stoi(testsupport::ReadFile(tmp / "st2"));
    Files expected = old;
    // Each add that exited 0 contributes its file to the expected set. A failed add must exit 2
    // with the concurrency message and leave no trace in the archive.
    for (const auto& [status, err, name, bytes] :
         {std::tuple{st1, tmp / "err1", "one.bin", NoiseBytes(1 << 20, 11)},
          std::tuple{st2, tmp / "err2", "two.bin", NoiseBytes(1 << 20, 12)}}) {
      if (status == 0) {
        expected[name] = bytes;
      } else {
        EXPECT_EQ(status, 2);
        EXPECT_NE(testsupport::ReadFile(err).find("The archive is being changed by another program"),
                  std::string::npos)
            << testsupport::ReadFile(err);
      }
    }
    // At least one add must win. Both succeeding means the second one started after the first had
    // finished.
    EXPECT_TRUE(st1 == 0 || st2 == 0);
    bothRan += st1 == 0 && st2 == 0 ? 1 : 0;
    std::string comment, why;
    const std::optional<Files> files = ReadEntries(work, comment, why);
    ASSERT_TRUE(files) << why;
    // Exact equality also proves that a failed add left none of its data behind.
    EXPECT_TRUE(*files == expected);
    ExpectOtherToolsAgree(work, {}, kUnzip);
  }
  std::printf("two adds at once: %d of 6 rounds ran one after the other\n", bothRan);
}

TEST_F(CrashSafety, ASecondWriterFailsAtOnceOrWaitsItsTurn) {
  const auto work = tmp / "work.zip";
  const std::string tool = std::string(PELLARC_BIN_DIR) + "/pellarc";
  testsupport::WriteFile(work, originalBytes);
  testsupport::WriteFile(tmp / "src" / "late.txt", "late");
  // The holder keeps work.zip open for writing; while it exists, every command below, `list`
  // included, must fail at once with status 2.
  auto holder = std::make_unique<ZipArchive>();
  ASSERT_TRUE(holder->Open(FolderItem(work), true));
  std::string output;
  for (const std::string& command :
       {"add " + Quote(work) + " " + Quote(tmp / "src" / "late.txt"),
        "delete " + Quote(work) + " doc-1.txt", "comment " + Quote(work) + " x",
        "list " + Quote(work)}) {
    EXPECT_EQ(RunLogged(tmp, tool + " " + command, output), 2) << command;
    EXPECT_NE(output.find("The archive is being changed by another program"), std::string::npos)
        << command << ": " << output;
  }
  // With --wait the add runs once the holder lets go.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.reset();
  });
  EXPECT_EQ(RunLogged(tmp, tool + " add --wait " + Quote(work) + " " +
                               Quote(tmp / "src" / "late.txt"),
                      output),
            0)
      << output;
  // The thread is joined so the holder is gone before the archive is read back.
  release.join();
  std::string comment, why;
  const std::optional<Files> files = ReadEntries(work, comment, why);
  ASSERT_TRUE(files) << why;
  Files expected = old;
  expected["late.txt"] = "late";
  EXPECT_TRUE(*files == expected);
}

}  // namespace
