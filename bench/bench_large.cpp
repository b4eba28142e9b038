// Adding one file of 5 GiB, side by side with Info-ZIP zip in one run: wall
// time and peak memory (the child's maximum resident set) of each.
//
// The file is sparse: 5 GiB of zeros, as a fresh disk image mostly is. It is
// read once before the runs, so that neither archiver pays for the system
// filling its cache with zeroed pages; then each archiver adds it to a new
// archive, one run each (the runs take minutes); zip at its default level,
// as pellarc deflates. The ratio is pellarc's time over zip's.
// PELLARC_BENCH_LARGE_GIB changes the size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchScratch.h"

namespace {
namespace fs = std::filesystem;

struct Result {
  double seconds = 0;
  long maxRssKiB = 0;
  bool ok = false;
};

// Runs `args` as a child of its own (no shell), its output dropped.
Result run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Result r;
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.maxRssKiB = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}
}  // namespace

int main() {
  bench::RemoveScratch cleanup;
  const fs::path dir = bench::Scratch();
  const fs::path tool = fs::canonical("/proc/self/exe").parent_path() / "pellarc";
  int64_t gib = 5;
  if (const char* g = std::getenv("PELLARC_BENCH_LARGE_GIB")) gib = std::max(1L, std::atol(g));
  const fs::path file = dir / "disk.img";
  {
    std::ofstream out(file, std::ios::binary);
    out.seekp((gib << 30) - 1);
    out.put('\0');
    if (!out) {
      std::fprintf(stderr, "can't make a file of %lld GiB in %s\n", static_cast<long long>(gib),
                   dir.c_str());
      return 1;
    }
  }
  struct Row {
    const char* what;
    fs::path archive;
    std::vector<std::string> args;
  };
  const fs::path ours = dir / "pellarc.zip";
  const fs::path theirs = dir / "zip.zip";
  std::vector<Row> rows = {
      {"pellarc add", ours, {tool.string(), "-q", "add", ours.string(), file.string()}},
      {"zip", theirs, {"zip", "-q", "-j", theirs.string(), file.string()}},
  };
  if (!run({"dd", "if=" + file.string(), "of=/dev/null", "bs=1M"}).ok) return 1;
  std::printf("Adding a sparse file of %lld GiB (one run each)\n", static_cast<long long>(gib));
  std::printf("%-14s %10s %14s %14s\n", "", "seconds", "peak RSS MiB", "archive bytes");
  std::vector<Result> results;
  for (const Row& row : rows) {
    const Result r = run(row.args);
    results.push_back(r);
    if (!r.ok) {
      std::fprintf(stderr, "%s failed\n", row.what);
      return 1;
    }
    std::printf("%-14s %10.2f %14.1f %14llu\n", row.what, r.seconds, r.maxRssKiB / 1024.0,
                static_cast<unsigned long long>(fs::file_size(row.archive)));
    fs::remove(row.archive);
  }
  std::printf("time ratio pellarc / zip: %.3f\n", results[0].seconds / results[1].seconds);
  return 0;
}
