// Several threads compressing and decompressing at once, each with streams of
// its own: the plug-in host's reference counts, its first-use routine
// look-ups and Corvane's pool of zlib states are shared by all of them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GzipTestSupport.h"
#include "platform/MemoryBlock.h"
#include "platform/plugin/HostRuntime.h"
#include "platform/plugin/PluginHost.h"
#include "platform/plugin/ZStream.h"

namespace {

using gztest::GzipMember;
using gztest::RecordingWriter;
using gztest::SampleText;
using gztest::ScriptedReader;

constexpr int kThreads = 6;
// More streams per thread than the pool keeps states, so that states go
// back and forth between threads.
constexpr int kStreamsPerThread = 24;

std::string Compress(const std::string& data) {
  auto writer = std::make_shared<RecordingWriter>();
  ZStream out(true, writer, nullptr);
  for (size_t at = 0; at < data.size(); at += 5000) out.Write(std::string_view(data).substr(at, 5000));
  out.Close();
  return out.ErrorValue() == 0 ? writer->All() : std::string();
}

std::string Decompress(const std::string& member) {
  ZStream in(false, nullptr, std::make_shared<ScriptedReader>(member, -39, 3000));
  std::string all;
  for (std::string piece; !(piece = in.Read(4096)).empty();) all += piece;
  return in.ErrorValue() == 0 ? all : std::string("error");
}

TEST(StreamThreadsTest, ThreadsWithStreamsOfTheirOwnGetTheBytesOneThreadGets) {
  ASSERT_TRUE(PluginHost::Instance()->Ok()) << PluginHost::Instance()->Error();
  // What one thread makes of each input is what every thread must make.
  std::vector<std::string> inputs, expected;
  for (int i = 0; i < kStreamsPerThread; ++i) {
    inputs.push_back(SampleText(20000 + 3000 * static_cast<size_t>(i), static_cast<uint32_t>(i + 1)));
    expected.push_back(Compress(inputs.back()));
    ASSERT_FALSE(expected.back().empty());
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kStreamsPerThread; ++n) {
        // Each thread walks the inputs from a different place.
        const size_t i = static_cast<size_t>((n + t * 5) % kStreamsPerThread);
        const std::string packed = Compress(inputs[i]);
        if (packed != expected[i]) ++mismatches;
        if (Decompress(packed) != inputs[i]) ++mismatches;
        // A member framed by zlib itself, not by the plug-in.
        if (Decompress(GzipMember(inputs[i])) != inputs[i]) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(StreamThreadsTest, AnObjectSharedByThreadsGoesOnceWithItsLastReference) {
  auto block = MemoryBlock::Make(16);
  std::weak_ptr<MemoryBlock> watch = block;
  pluginhost::ObjectRef object = pluginhost::WrapMemoryBlock(std::move(block));
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int n = 0; n < kRounds; ++n) {
        pluginhost::ObjectRef more = pluginhost::ObjectRef::Share(object.get());
        (void)more;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Every borrowed reference went; the one held here keeps the block.
  EXPECT_FALSE(watch.expired());
  object = pluginhost::ObjectRef();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
