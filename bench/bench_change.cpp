// What a crash-safe change costs on a large archive, side by side with its
// peers in one run.
//
// A 200 MiB archive of 20 stored entries (made by Python's zipfile) is
// copied afresh for every run, outside the timing. Then:
// - add: `pellarc add` of one small file (the undo record saves only the
//   directory, never the data);
// - delete: `pellarc delete` of one entry in the middle, which compacts into
//   a new file, against `zip -d` of the same entry, which does the same.
// With PELLARC_BASELINE naming another pellarc binary (an older build), the
// add and delete are timed with it too. Each figure is the median of five
// runs, in seconds, wall clock, caches warm.
#include <sys/wait.h>

#include <algorithm>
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

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

bool run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Median seconds of `command` over five runs, each on a fresh copy.
double timed(const fs::path& original, const fs::path& work, const std::string& command) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    fs::copy_file(original, work, fs::copy_options::overwrite_existing);
    run("sync " + quote(work));
    const auto start = std::chrono::steady_clock::now();
    if (!run(command)) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[2];
}
}  // namespace

int main(int, char** argv) {
  bench::RemoveScratch cleanup;
  const fs::path dir = bench::Scratch();
  const fs::path tool = fs::canonical("/proc/self/exe").parent_path() / "pellarc";
  (void)argv;
  const fs::path original = dir / "big.zip";
  const fs::path work = dir / "work.zip";
  if (!run("python3 -c \"import zipfile, os\n"
           "z = zipfile.ZipFile('" + original.string() + "', 'w', zipfile.ZIP_STORED)\n"
           "for i in range(20): z.writestr('entry-%02d.bin' % i, os.urandom(10 << 20))\n"
           "z.close()\"")) {
    std::fprintf(stderr, "python3 is needed to make the archive\n");
    return 1;
  }
  std::ofstream(dir / "small.txt") << "one small file\n";
  const std::string add = " -q add " + quote(work) + " " + quote(dir / "small.txt");
  const std::string del = " -q delete " + quote(work) + " entry-10.bin";
  struct Row {
    std::string what;
    double seconds;
  };
  std::vector<Row> rows = {
      {"pellarc add one file", timed(original, work, quote(tool) + add)},
      {"pellarc delete one entry", timed(original, work, quote(tool) + del)},
      {"zip -d one entry", timed(original, work, "zip -q -d " + quote(work) + " entry-10.bin")},
  };
  if (const char* baseline = std::getenv("PELLARC_BASELINE")) {
    rows.push_back({"baseline add one file", timed(original, work, quote(baseline) + add)});
    rows.push_back({"baseline delete one entry", timed(original, work, quote(baseline) + del)});
  }
  std::printf("200 MiB archive, median of 5 runs\n");
  for (const Row& r : rows) std::printf("  %-28s %8.3f s\n", r.what.c_str(), r.seconds);
  std::printf("  delete / zip -d: %.2fx\n", rows[1].seconds / rows[2].seconds);
  return 0;
}
