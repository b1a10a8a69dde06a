/*
 * Checks the sample-rate table in both directions. Each rate from 32000 Hz to 384000 Hz owns one
 * bit, from 0x1 to 0x200, and has a label, and rate_to_bit, bit_to_rate and find_rate_record must
 * agree on every row. Separate tests cover values outside the table, rates without FireWire codes
 * and the four sample-format bits with their container and valid sizes.
 */
#include <gtest/gtest.h>

#include "common/sample_rates.h"

namespace {

struct rate_row {
  std::uint32_t rate;
  std::uint32_t bit;
  const char* label;
};

// Each row holds a single bit, and the bit doubles from one rate to the next.
constexpr rate_row every_rate[] = {
    {32000, 0x1, "32000 Hz"},     {44100, 0x2, "44100 Hz"},     {48000, 0x4, "48000 Hz"},
    {64000, 0x8, "64000 Hz"},     {88200, 0x10, "88200 Hz"},    {96000, 0x20, "96000 Hz"},
    {176400, 0x40, "176400 Hz"},  {192000, 0x80, "192000 Hz"},  {352800, 0x100, "352800 Hz"},
    {384000, 0x200, "384000 Hz"},
};

TEST(SampleRateTable, EveryRateMapsBothWaysWithItsLabel) {
  for (const rate_row& row : every_rate) {
    SCOPED_TRACE(row.rate);
    EXPECT_EQ(common::rate_to_bit(row.rate), row.bit);
    EXPECT_EQ(common::bit_to_rate(row.bit), row.rate);
    const common::sample_rate_record* record = common::find_rate_record(row.bit);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->label, row.label);
  }
}

TEST(SampleRateTable, ValuesWithoutARowMapToZero) {
  for (std::uint32_t rate : {0u, 22050u, 44101u, 768000u}) EXPECT_EQ(common::rate_to_bit(rate), 0u) << rate;
  // 0x3 sets two table bits and 0x3FF sets all ten, so neither combination counts as a rate. 0x400
  // is the first bit past the table.
  for (std::uint32_t bit : {0u, 0x3u, 0x400u, 0x3FFu, 0x80000000u}) {
    EXPECT_EQ(common::bit_to_rate(bit), 0u) << bit;
    EXPECT_EQ(common::find_rate_record(bit), nullptr) << bit;
  }
}

TEST(SampleRateTable, RatesWithoutFireWireCodesStillHaveRows) {
  for (std::uint32_t rate : {64000u, 352800u, 384000u}) {
    const common::sample_rate_record* record = common::find_rate_record(common::rate_to_bit(rate));
    ASSERT_NE(record, nullptr) << rate;
    // -1 marks a rate with no code of that kind. 88200 is checked below as a rate that has both
    // codes.
    EXPECT_EQ(record->avc_code, -1);
    EXPECT_EQ(record->sfc_code, -1);
  }
  const common::sample_rate_record* r88200 = common::find_rate_record(0x10);
  ASSERT_NE(r88200, nullptr);
  EXPECT_EQ(r88200->avc_code, 10);
  EXPECT_EQ(r88200->sfc_code, 3);
}

TEST(SampleFormatTable, BitsGiveContainerAndValidBits) {
  struct row {
    std::uint32_t bit, container, valid;
  };
  // 0x4 is the only format here whose 32-bit container holds fewer valid bits, namely 24.
  for (const row& r : {row{0x1, 16, 16}, row{0x2, 24, 24}, row{0x4, 32, 24}, row{0x8, 32, 32}}) {
    const common::sample_format_record* f = common::find_sample_format(r.bit);
    ASSERT_NE(f, nullptr) << r.bit;
    EXPECT_EQ(f->container_bits, r.container) << r.bit;
    EXPECT_EQ(f->valid_bits, r.valid) << r.bit;
  }
  // 0x3 combines two format bits, and 0x10 lies past the four rows.
  for (std::uint32_t bit : {0u, 0x3u, 0x10u}) EXPECT_EQ(common::find_sample_format(bit), nullptr) << bit;
}

}  // namespace
