/*
 * Tests the Linux processor-time source. Its aggregate "cpu" line parser splits the columns into
 * idle, kernel and user totals and refuses other lines, short lines, bad numbers and overflow. Two
 * live reads of the machine are also checked.
 */
#include <string>

#include <gtest/gtest.h>

#include "plugin/core/foundation/YLinuxServices.h"

namespace {

// In the first case, idle is 400 + 50 = 450 and kernel is 30 + 6 + 7 + 8 plus that 450, so 501.
// User is 100 + 20 = 120, and the guest columns count nowhere. A refused line must leave the
// seeded 7s untouched.
TEST(LinuxProcessorTimes, AggregateLineSplitsIdleKernelAndUser) {
  struct Case {
    const char* text;
    bool parsed;
    YProcessorTimes times;
  };
  const Case cases[] = {
      // user nice system idle iowait irq softirq steal guest guest_nice
      {"cpu  100 20 30 400 50 6 7 8 9 10\ncpu0 1 2 3 4 5 6 7 8 9 10\n", true, {450, 30 + 6 + 7 + 8 + 450, 120}},
      {"cpu 1 2 3 4\n", true, {4, 3 + 4, 3}},                  // an old kernel's four columns
      {"cpu 1 2 3 4 5 6 7", true, {4 + 5, 3 + 6 + 7 + 9, 3}},  // no newline
      {"cpu0 1 2 3 4 5 6 7 8\n", false, {}},                   // a single processor's line
      {"cpu 1 2 3\n", false, {}},
      {"cpu 1 2 x 4 5 6 7 8\n", false, {}},
      {"cpu 1 2 3 -4 5 6 7 8\n", false, {}},
      {"cpu 99999999999999999999 2 3 4\n", false, {}},         // past 64 bits
      {"cpu 1 2 3 18446744073709551615 1\n", false, {}},       // a sum past 64 bits
      {"", false, {}},
  };
  for (const Case& c : cases) {
    YProcessorTimes times{7, 7, 7};
    EXPECT_EQ(YLinuxProcessorTimeSource::parseAggregateLine(c.text, times), c.parsed) << c.text;
    const YProcessorTimes expected = c.parsed ? c.times : YProcessorTimes{7, 7, 7};
    EXPECT_EQ(times.idle, expected.idle) << c.text;
    EXPECT_EQ(times.kernel, expected.kernel) << c.text;
    EXPECT_EQ(times.user, expected.user) << c.text;
  }
}

// Kernel time includes idle time, so a read's kernel is at least its idle, and a later read never
// goes below an earlier one.
TEST(LinuxProcessorTimes, MachineTimesOnlyGrow) {
  YLinuxProcessorTimeSource source;
  YProcessorTimes first, second;
  ASSERT_TRUE(source.readProcessorTimes(first));
  ASSERT_TRUE(source.readProcessorTimes(second));
  EXPECT_GE(second.idle, first.idle);
  EXPECT_GE(second.kernel, first.kernel);
  EXPECT_GE(second.user, first.user);
  EXPECT_GE(first.kernel, first.idle);
}

}  // namespace
