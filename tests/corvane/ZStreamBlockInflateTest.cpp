// ZStreamBlock's Inflate through the real plug-in: a whole small deflate
// stream in one call, sound only when it is exactly one stream of exactly
// the promised size; every other input is refused, and the object stays
// usable after a refusal.
#include <gtest/gtest.h>

#include "GzipTestSupport.h"
#include "platform/plugin/PluginHost.h"
#include "platform/plugin/ZStreamBlock.h"

namespace {

using namespace gztest;

struct InflateCase {
  const char* name;
  std::string input;
  int32_t size;
  // The expected output on success; ignored when `error` is not 0.
  std::string output;
  int32_t error;
};

std::vector<InflateCase> Cases() {
  const std::string text = SampleText(5000);
  const std::string noise = NoiseBytes(3000);
  const std::string packed = RawDeflate(text);
  const auto sz = [](const std::string& s) { return static_cast<int32_t>(s.size()); };
  return {
      {"Text", packed, sz(text), text, 0},
      {"IncompressibleBytes", RawDeflate(noise), sz(noise), noise, 0},
      {"EmptyStream", RawDeflate(""), 0, "", 0},
      {"SizeSaysOneByteLess", packed, sz(text) - 1, "", -3},
      {"SizeSaysOneByteMore", packed, sz(text) + 1, "", -5},
      {"BytesBehindTheStream", packed + "x", sz(text), "", -3},
      {"StreamCutShort", packed.substr(0, packed.size() - 3), sz(text), "", -3},
      {"NotDeflateData", std::string("\xFF\xFF\xFF\xFF", 4), 10, "", -3},
      {"NoInputAtAll", "", 0, "", -3},
      {"NegativeSize", packed, -1, "", -2},
  };
}

class WholeInflate : public testing::TestWithParam<InflateCase> {};

TEST_P(WholeInflate, GivesTheBytesOnlyForOneWholeStreamOfTheSize) {
  const InflateCase& c = GetParam();
  auto host = PluginHost::Instance();
  ASSERT_TRUE(host->Ok()) << host->Error();
  ZStreamBlock z(host);
  const std::string out = z.Inflate(c.input, c.size);
  EXPECT_EQ(z.LastError(), c.error);
  if (c.error == 0) {
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(z.Crc(), Crc32(c.output));
  } else {
    EXPECT_EQ(out, "");
    EXPECT_EQ(z.Crc(), 0u);
  }
  // The same object inflates the next entry as if new.
  const std::string next = SampleText(300, 3);
  EXPECT_EQ(z.Inflate(RawDeflate(next), static_cast<int32_t>(next.size())), next);
  EXPECT_EQ(z.LastError(), 0);
  EXPECT_EQ(z.Crc(), Crc32(next));
}

INSTANTIATE_TEST_SUITE_P(Inputs, WholeInflate, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<InflateCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
