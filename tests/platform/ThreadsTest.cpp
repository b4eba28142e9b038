#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "platform/Heap.h"

namespace {

TEST(WorkerThread, RunsItsWorkOnceAndIsWaitedForWhenItGoes) {
  std::atomic<int> runs{0};
  {
    std::vector<WorkerThread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { ++runs; });
    threads[0].Join();
    threads[0].Join();  // a second wait does nothing
  }
  EXPECT_EQ(runs, 8);
}

#if defined(__linux__)
// A worker starts away from its maker's core, but it must not stay held
// there: once running it may use every core the process may.
TEST(WorkerThread, MayRunOnEveryCoreItsMakerMay) {
  cpu_set_t maker;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof maker, &maker), 0);
  cpu_set_t worker;
  CPU_ZERO(&worker);
  WorkerThread([&] { pthread_getaffinity_np(pthread_self(), sizeof worker, &worker); }).Join();
  EXPECT_TRUE(CPU_EQUAL(&maker, &worker));
}
#endif

// The prepared pages keep what they hold, and the bytes around them too.
TEST(PrepareToFill, LeavesEveryByteAsItWas) {
  for (const size_t size : {size_t{0}, size_t{100}, size_t{3} << 20}) {
    std::string bytes(size + 2, 'x');
    for (size_t i = 0; i < bytes.size(); i += 997) bytes[i] = static_cast<char>(i);
    const std::string before = bytes;
    PrepareToFill(bytes.data() + 1, size);
    EXPECT_EQ(bytes, before) << size;
  }
}

}  // namespace
