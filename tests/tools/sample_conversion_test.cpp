// The test ASIO host's conversion of its samples to float and back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tools/asiohost/sample_conversion.h"

namespace {

TEST(SampleConversion, TwentyFourBitSamplesComeBackBitForBit) {
  std::vector<std::int32_t> in;
  // Each 24-bit value is moved into the top three bytes of an int32, so 1 becomes 256; the round
  // trip must keep every one exactly.
  for (const std::int32_t s24 : {0, 1, -1, 0x7FFFFF, -0x800000, 0x123456, -0x654321}) in.push_back(s24 * 256);
  std::vector<float> floats(in.size());
  // Filled with 42 first, so a conversion that writes nothing cannot pass.
  std::vector<std::int32_t> out(in.size(), 42);
  asiohost::int32_to_float(in.data(), floats.data(), in.size());
  asiohost::float_to_int32(floats.data(), out.data(), in.size());
  EXPECT_EQ(out, in);
  EXPECT_EQ(floats[4], -1.0f);  // full scale
  // The scale is 2^23 per unit, so the largest positive 24-bit value lands just below 1.0.
  EXPECT_FLOAT_EQ(floats[3], 0x7FFFFF / 8388608.0f);
}

TEST(SampleConversion, FloatsOutsideTheRangeSaturateAndNanIsSilence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in{1.0f, 7.5f, inf, -1.0f, -7.5f, -inf, nan, 0.5f};
  std::vector<std::int32_t> out(in.size());
  asiohost::float_to_int32(in.data(), out.data(), in.size());
  const std::int32_t top = 0x7FFFFF80;  // the largest float below full scale
  const std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
  // 1.0 and above, inf included, clip to top; -1.0 and below clip to the int32 minimum; NaN gives
  // 0; 0.5 gives 2^30.
  EXPECT_EQ(out, (std::vector<std::int32_t>{top, top, top, bottom, bottom, bottom, 0, 0x40000000}));
}

}  // namespace
