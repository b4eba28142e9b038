// ZStreamBlock through the real plug-in: blocks compressed apart, each primed
// with the input before it, make one deflate stream together, whatever the
// order or the thread they were compressed on.
#include <gtest/gtest.h>

#include <thread>

#include "GzipTestSupport.h"
#include "platform/Exceptions.h"
#include "platform/plugin/PluginHost.h"
#include "platform/plugin/ZStream.h"
#include "platform/plugin/ZStreamBlock.h"

namespace {

using namespace gztest;

// EXPECT rather than ASSERT, so a failed host is still returned and the test fails later at its
// own checks.
std::shared_ptr<PluginHost> Host() {
  auto host = PluginHost::Instance();
  EXPECT_TRUE(host->Ok()) << host->Error();
  return host;
}

// The bytes of all blocks joined, and the CRC the stream reported after each block.
struct Compressed {
  std::string bytes;
  std::vector<uint32_t> crcs;
};

// The up to 32768 bytes just before `at`, used as the block's primer: at 40000 it is bytes 7232 to
// 39999, at 5000 bytes 0 to 4999, at 0 nothing.
std::string_view Before(std::string_view data, size_t at) {
  const size_t from = at > 32768 ? at - 32768 : 0;
  return data.substr(from, at - from);
}

// `data` cut into blocks of `blockSize`, compressed one by one in order.
Compressed InBlocks(std::string_view data, size_t blockSize) {
  // One ZStreamBlock compresses every block in turn.
  ZStreamBlock z(Host());
  Compressed out;
  size_t at = 0;
  // do-while so that empty input still makes one call, with an empty block marked last.
  do {
    const std::string_view block = data.substr(at, blockSize);
    // A block is last when it reaches the end: 65537 bytes in blocks of 65536 give a first block
    // that is not last and a 1-byte last block.
    const bool last = at + block.size() >= data.size();
    out.bytes += z.Deflate(block, Before(data, at), last);
    EXPECT_EQ(z.LastError(), 0);
    out.crcs.push_back(z.Crc());
    at += block.size();
  } while (at < data.size());
  return out;
}

struct BlockCase {
  const char* name;
  std::string data;
  size_t blockSize;
};

class BlocksMakeOneStream : public testing::TestWithParam<BlockCase> {};

TEST_P(BlocksMakeOneStream, InflatesToTheInputWithEachBlocksCrc) {
  const BlockCase& c = GetParam();
  const Compressed out = InBlocks(c.data, c.blockSize);
  bool complete = false;
  // `complete` reports whether the inflater met the final block.
  EXPECT_EQ(RawInflate(out.bytes, &complete), c.data);
  EXPECT_TRUE(complete) << "the last block ends the deflate stream, and nothing follows it";
  // One CRC per block, of that block's bytes alone; for empty input the single CRC is of an empty
  // string.
  for (size_t i = 0; i < out.crcs.size(); ++i) {
    EXPECT_EQ(out.crcs[i], Crc32(std::string_view(c.data).substr(i * c.blockSize, c.blockSize)))
        << "block " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BlocksMakeOneStream,
    testing::Values(BlockCase{"OneBlockExactly", SampleText(65536), 65536},
                    BlockCase{"OneBlockAndOneByte", SampleText(65537), 65536},
                    BlockCase{"ManyTextBlocks", SampleText(300000), 40000},
                    BlockCase{"BlocksSmallerThanTheWindow", SampleText(100000), 5000},
                    BlockCase{"IncompressibleBlocks", NoiseBytes(200000), 65536},
                    BlockCase{"EmptyInput", std::string(), 65536}),
    [](const testing::TestParamInfo<BlockCase>& param) { return std::string(param.param.name); });

// A file of one block is compressed exactly as a ZStream compresses it, so
// small entries don't change with the block form.
TEST(ZStreamBlockDeflateTest, OneLastBlockIsWhatAZStreamMakes) {
  // Each input is written in pieces of 16384 through a ZStream and compared with a single last
  // block.
  for (const std::string& data : {SampleText(100000), NoiseBytes(20000), std::string("x"), std::string()}) {
    auto sink = std::make_shared<RecordingWriter>();
    {
      ZStream z(true, sink, nullptr);
      for (size_t at = 0; at < data.size(); at += 16384) z.Write(std::string_view(data).substr(at, 16384));
      z.Close();
    }
    const std::string member = sink->All();
    ASSERT_GT(member.size(), 18u);
    ZStreamBlock block(Host());
    // Strips the 10 bytes before and the 8 bytes after the deflate data of the gzip member: its
    // fixed header, and the CRC and length trailer.
    EXPECT_EQ(block.Deflate(data, "", true), member.substr(10, member.size() - 18));
  }
}

TEST(ZStreamBlockDeflateTest, BlocksEndOnAByteBoundaryWithASyncMarker) {
  const std::string data = SampleText(50000);
  ZStreamBlock z(Host());
  const std::string first = z.Deflate(std::string_view(data).substr(0, 25000), "", false);
  ASSERT_GE(first.size(), 4u);
  // 00 00 FF FF is the empty stored block a zlib sync flush writes, which ends the block on a byte
  // boundary so the next block can follow directly.
  EXPECT_EQ(first.substr(first.size() - 4), std::string("\x00\x00\xFF\xFF", 4));
}

// The bytes depend on the input alone: the same blocks compressed in another
// order, on several threads at once, come out the same.
TEST(ZStreamBlockDeflateTest, SameBytesWhateverOrderOrThread) {
  // 500000 bytes in blocks of 50000 give 10 blocks, whose primers mix text and noise.
  const std::string data = SampleText(400000, 3) + NoiseBytes(100000);
  constexpr size_t kBlock = 50000;
  const Compressed inOrder = InBlocks(data, kBlock);
  const size_t count = (data.size() + kBlock - 1) / kBlock;
  std::vector<std::string> pieces(count);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Thread t takes the blocks whose index leaves remainder t when divided by 4, from the last
    // back to the first, each thread with a ZStreamBlock of its own; every index belongs to one
    // thread, so `pieces` needs no lock.
    threads.emplace_back([&, t] {
      ZStreamBlock z(PluginHost::Instance());
      for (size_t i = count; i-- > 0;) {
        if (i % 4 != static_cast<size_t>(t)) continue;
        pieces[i] = z.Deflate(std::string_view(data).substr(i * kBlock, kBlock), Before(data, i * kBlock),
                              i + 1 == count);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::string joined;
  for (const auto& p : pieces) joined += p;
  EXPECT_EQ(joined, inOrder.bytes);
}

TEST(ZStreamBlockDeflateTest, OnlyTheLast32KiBOfTheDictionaryCount) {
  const std::string before = SampleText(100000, 5);
  const std::string block = before.substr(before.size() - 20000);
  ZStreamBlock z(Host());
  const std::string whole = z.Deflate(block, before, true);
  // Only the last 32768 bytes of the primer can be referred to, so priming with them alone must
  // give the same bytes as priming with all 100000.
  EXPECT_EQ(z.Deflate(block, std::string_view(before).substr(before.size() - 32768), true), whole);
  // The primer is what makes a repeat cheap.
  EXPECT_LT(whole.size(), z.Deflate(block, "", true).size());
}

TEST(ZStreamBlockDeflateTest, OnlyHostsFrom5_6HaveTheClass) {
  EXPECT_TRUE(ZStreamBlock::Available(*Host()));
  PluginHost::Options options;
  options.version = 5.5;
  auto older = PluginHost::Load(options);
  ASSERT_TRUE(older->Ok()) << older->Error();
  // A 5.5 host does not register ZStreamBlock, so Available is false and the constructor throws.
  EXPECT_FALSE(ZStreamBlock::Available(*older));
  EXPECT_THROW(ZStreamBlock block(older), RuntimeException);
}

}  // namespace
