// One large entry of each method beyond deflate, tested and extracted by
// pellarc side by side with the library's own tool on the same compressed
// bytes:
//
//   bzip2 (12)      against `bzip2 -dc`
//   LZMA (14)       against `xz -dc --format=lzma` (the same raw LZMA stream)
//   XZ (95)         against `xz -dc`
//   Zstandard (93)  against `zstd -dc`
//
// "Test" writes nothing (the tool writes to /dev/null); "Extract" writes the
// file into the scratch folder (the tool through its standard output). Each
// run reports its wall time, the processor time of the command (cpu_ms, user
// and system: what to compare on a busy machine) and its peak resident
// memory (peak_MiB).
//
// The text is made here (words drawn at random, so that it compresses about
// as well as prose) and compressed once by the tools themselves, single
// threaded; each stream is then wrapped into a one-entry ZIP archive. Its
// size is PELLARC_BENCH_MIB mebibytes, 256 unless set: 1024 takes several
// minutes to compress with bzip2 alone.
//
//   build/bin/bench_methods [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/BenchScratch.h"

namespace fs = std::filesystem;

namespace {

struct Method {
  const char* name;
  uint16_t zipMethod;
  uint16_t flags;
  // Compresses "data" into the named file, in the scratch folder.
  const char* compress;
  const char* file;
  // Bytes before the stream proper that the tool's format has and ZIP's
  // form doesn't, and what ZIP puts in their place (the 5 property bytes of
  // LZMA follow it, from the tool's own header).
  size_t skip;
  std::string zipPrefix;
  const char* decompress;
};

// xz's .lzma header is 5 property bytes and an 8-byte size; ZIP's LZMA form
// is a 4-byte header (LZMA SDK version, property length 5) and the same 5
// property bytes. Flag bit 1: the stream ends with an end marker, which xz
// always writes.
const std::vector<Method>& Methods() {
  static const std::vector<Method> methods = {
      {"Bzip2", 12, 0, "bzip2 -9 -c data > data.bz2", "data.bz2", 0, "", "bzip2 -dc data.bz2"},
      {"Lzma", 14, 0x0002, "xz --format=lzma -6 -T1 -c data > data.lzma", "data.lzma", 13,
       std::string("\x10\x04\x05\x00", 4), "xz -dc --format=lzma data.lzma"},
      {"Xz", 95, 0, "xz -6 -T1 -c data > data.xz", "data.xz", 0, "", "xz -dc data.xz"},
      {"Zstd", 93, 0, "zstd -q -3 -T1 -c data > data.zst", "data.zst", 0, "",
       "zstd -q -dc data.zst"},
  };
  return methods;
}

int64_t gSize = 0;
uint32_t gCrc = 0;

void fail(const std::string& what) {
  std::cerr << "bench_methods: " << what << "\n";
  std::exit(1);
}

// What a finished command cost.
struct Cost {
  double peakMiB = -1;  // negative when the command failed
  double cpuSeconds = 0;
};

// Runs `command` in the scratch folder.
Cost runMeasured(const std::string& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(bench::Scratch().c_str()) != 0) _exit(127);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return {};
  }
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {static_cast<double>(usage.ru_maxrss) / 1024.0,
          seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

// Random words, a line at a time, with the CRC-32 of it all.
void makeText(const fs::path& path, int64_t size) {
  std::vector<std::string> words;
  uint32_t seed = 42;
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return seed >> 8;
  };
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    const int n = 2 + static_cast<int>(next() % 8);
    for (int k = 0; k < n; ++k) w += static_cast<char>('a' + next() % 26);
    words.push_back(w);
  }
  std::ofstream out(path, std::ios::binary);
  std::string block;
  int64_t left = size;
  uLong crc = crc32(0, nullptr, 0);
  while (left > 0) {
    block.clear();
    while (block.size() < (1 << 20)) {
      const int count = 4 + static_cast<int>(next() % 11);
      for (int k = 0; k < count; ++k) {
        block += words[next() % words.size()];
        block += k + 1 < count ? ' ' : '\n';
      }
    }
    block.resize(static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size()))));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    left -= static_cast<int64_t>(block.size());
  }
  gCrc = static_cast<uint32_t>(crc);
}

// A one-entry archive "<name>.zip" holding the tool's stream as entry "data".
void wrap(const Method& m) {
  const fs::path dir = bench::Scratch();
  std::ifstream in(dir / m.file, std::ios::binary);
  auto streamSize = static_cast<int64_t>(fs::file_size(dir / m.file)) -
                          static_cast<int64_t>(m.skip);
  // The property bytes open both headers.
  std::string prefix = m.zipPrefix;
  if (m.skip > 0) {
    prefix.resize(prefix.size() + 5);
    in.read(prefix.data() + prefix.size() - 5, 5);
    streamSize += 5;
  }
  in.seekg(static_cast<std::streamoff>(m.skip));
  const auto compressed = static_cast<uint32_t>(streamSize + static_cast<int64_t>(m.zipPrefix.size()));
  const uint16_t version = m.zipMethod == 12 ? 46 : 63;
  std::string fields;
  put16(fields, version);
  put16(fields, m.flags);
  put16(fields, m.zipMethod);
  put32(fields, 0x00210000);  // 1980-01-01 00:00
  put32(fields, gCrc);
  put32(fields, compressed);
  put32(fields, static_cast<uint32_t>(gSize));
  std::string local;
  put32(local, 0x04034B50);
  local += fields;
  put16(local, 4);
  put16(local, 0);
  local += "data";
  std::ofstream out(dir / (std::string(m.name) + ".zip"), std::ios::binary);
  out << local << prefix;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.write(buffer.data(), in.gcount());
  }
  const uint32_t dirAt = static_cast<uint32_t>(local.size()) + compressed;
  std::string central;
  put32(central, 0x02014B50);
  put16(central, 0x0300 | 63);
  central += fields;
  put16(central, 4);
  for (int i = 0; i < 4; ++i) put16(central, 0);
  put32(central, 0100644u << 16);
  put32(central, 0);
  central += "data";
  std::string end;
  put32(end, 0x06054B50);
  put32(end, 0);
  put16(end, 1);
  put16(end, 1);
  put32(end, static_cast<uint32_t>(central.size()));
  put32(end, dirAt);
  put16(end, 0);
  out << central << end;
  if (!out) fail("writing " + std::string(m.name) + ".zip failed");
}

// The text, made once, and each method's archive, made when a benchmark of
// the method first runs: a filtered run compresses only what it measures.
void prepare(const Method& m) {
  static bool textMade = false;
  if (!textMade) {
    const char* mib = std::getenv("PELLARC_BENCH_MIB");
    gSize = int64_t{mib ? std::atoi(mib) : 256} << 20;
    if (gSize <= 0 || gSize >= (int64_t{4} << 30)) fail("PELLARC_BENCH_MIB must be 1 to 4095");
    makeText(bench::Scratch() / "data", gSize);
    textMade = true;
  }
  if (fs::exists(bench::Scratch() / (std::string(m.name) + ".zip"))) return;
  std::cerr << "compressing " << (gSize >> 20) << " MiB: " << m.compress << "\n";
  if (runMeasured(m.compress).peakMiB < 0) fail(std::string("failed: ") + m.compress);
  wrap(m);
}

std::string pellarc() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / "pellarc").string();
}

void runEach(benchmark::State& state, const Method& m, const std::string& command,
             bool extracts) {
  prepare(m);
  double peak = 0;
  double cpu = 0;
  for (auto _ : state) {
    const Cost cost = runMeasured(command);
    if (cost.peakMiB < 0) {
      state.SkipWithError(("failed: " + command).c_str());
      break;
    }
    peak = std::max(peak, cost.peakMiB);
    cpu += cost.cpuSeconds;
    if (extracts) {
      state.PauseTiming();
      std::error_code ec;
      fs::remove_all(bench::Scratch() / "out", ec);
      state.ResumeTiming();
    }
  }
  state.counters["peak_MiB"] = peak;
  // On a busy machine the wall time waits for other processes; the time the
  // command itself ran (user and system) compares the work done.
  state.counters["cpu_ms"] =
      benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() * gSize);
}

void registerAll() {
  for (const Method& m : Methods()) {
    const std::string zip = std::string(m.name) + ".zip";
    const std::string tool = m.decompress;
    const std::string name = m.name;
    auto add = [&m](const std::string& label, const std::string& command, bool extracts) {
      benchmark::RegisterBenchmark(label.c_str(),
                                   [&m, command, extracts](benchmark::State& state) {
                                     runEach(state, m, command, extracts);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(3);
    };
    add("BM_" + name + "_PellarcTest", "'" + pellarc() + "' -q test " + zip, false);
    add("BM_" + name + "_ToolToNull", tool + " > /dev/null", false);
    add("BM_" + name + "_PellarcExtract", "'" + pellarc() + "' -q extract " + zip + " -d out", true);
    add("BM_" + name + "_ToolToFile", "mkdir -p out && " + tool + " > out/data", true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::RemoveScratch cleanup;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
