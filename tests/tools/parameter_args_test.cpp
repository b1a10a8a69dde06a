/*
 * Checks parseParameterSetting on "index=value" texts: it yields a non-negative integer index and
 * a plain decimal value from 0 to 1, and nothing for any other text.
 */
#include "tools/modulehost/parameter_args.h"

#include <gtest/gtest.h>

namespace {

using yelt::modulehost::parseParameterSetting;

TEST(ParameterSetting, ParsesIndexAndValue) {
  struct Case {
    const char* text;
    int index;
    float value;
  };
  for (const Case& c : {Case{"0=1", 0, 1.0f}, Case{"3=0.25", 3, 0.25f}, Case{"12=0", 12, 0.0f}, Case{"1=.5", 1, 0.5f}}) {
    auto setting = parseParameterSetting(c.text);
    ASSERT_TRUE(setting) << c.text;
    EXPECT_EQ(setting->index, c.index) << c.text;
    EXPECT_EQ(setting->value, c.value) << c.text;
  }
}

TEST(ParameterSetting, RejectsAnythingElse) {
  // Each text breaks one rule: a missing side, a negative index, a value outside 0 to 1, nan or
  // inf, stray characters or spaces, a second '=', an eleven-digit index, or exponent notation.
  for (const char* text : {"", "=", "1", "1=", "=0.5", "-1=0.5", "1=1.5", "1=-0.1", "1=nan", "1=inf", "a=0.5",
                           "1=0.5x", "1 =0.5", "1=0.5=0", "99999999999=0", "1=1e-1"}) {
    EXPECT_FALSE(parseParameterSetting(text)) << text;
  }
}

}  // namespace
