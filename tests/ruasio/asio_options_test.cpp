// The tuning-option table byte for byte, and read_asio_option's clamping of
// stored values.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/product_identity.h"
#include "platform/registry/registry.h"
#include "ruasio/asio_options.h"
#include "tests/common/golden_bytes.h"
#include "tests/ruasio/settings_helpers.h"
#include "tests/support/machine_fixture.h"

namespace ruasio_test {
namespace {

// One expected table row: the text fields and numeric limits that fields_of places at fixed byte
// offsets.
struct option_row {
  const char* name;
  const char* label;
  std::uint32_t widget;
  std::vector<const char*> options;
  std::int32_t minimum, maximum, step, default_value;
};

// These are in table order, because the test compares the table's rows with these by index.
const std::vector<option_row> expected_rows = {
    {"sync_mode", "Sync Mode", 4, {"Event", "Sleep"}, 1, 2, 1, 1},
    {"trace_level", "Trace Level", 4, {"None", "Errors Only", "Medium", "Full"}, 1, 4, 1, 3},
    {"wait_timeout_retry_max", "Wait Timeout Tolerance", 4, {}, 2, 16, 1, 4},
    {"wrong_toggle_retry_max", "Wrong Toggle Tolerance", 4, {}, 2, 16, 1, 1},
    {"wrong_ts_retry_max", "Wrong Timestamp Tolerance", 4, {}, 2, 16, 1, 4},
    {"wrong_wd_retry_max", "Wrong WaitDiff Tolerance", 4, {}, 2, 16, 1, 4},
    {"resync_retry_max", "Force resync instead of reset", 4, {}, 2, 16, 2, 4},
    {"max_buggy_cases", "Overall Bug Tolerance", 4, {}, 1, 32, 1, 4},
    {"msg_on_stop", "Notify me on ASIO drop-outs", 2, {}, 0, 1, 1, 0},
    {"lock_sr", "Lock Sample Rate to CPL", 4, {}, 0, 1, 1, 0},
    {"buffer_size_in_samples", "internal option - never show", 4, {}, 0, 1, 1, 0},
    {"vista_optimization", "Optimize Vista performance", 4, {}, 0, 1, 1, 1},
};

// Name at 0 and label at 72; the four limits as 4-byte words from 360 to 372; option strings
// packed NUL-terminated from 104. For trace_level: "None" at 104, "Errors Only" at 109, "Medium"
// at 121, "Full" at 128.
std::vector<golden::field> fields_of(const option_row& row) {
  // A negative limit is read as unsigned 32-bit before widening, so -1 would be expected as
  // 0xFFFFFFFF and not sign-extended to 64 bits.
  auto as_word = [](std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value)); };
  std::vector<golden::field> fields = {
      golden::text("name", 0, row.name),
      golden::number("value_kind", 64, 4, 0),
      golden::number("widget", 68, 4, row.widget),
      golden::text("label", 72, row.label),
      golden::number("minimum", 360, 4, as_word(row.minimum)),
      golden::number("maximum", 364, 4, as_word(row.maximum)),
      golden::number("step", 368, 4, as_word(row.step)),
      golden::number("default", 372, 4, as_word(row.default_value)),
  };
  std::size_t offset = 104;
  for (const char* option : row.options) {
    fields.push_back(golden::text("option", offset, option));
    offset += std::string(option).size() + 1;
  }
  return fields;
}

TEST(AsioOptionTableTest, EveryRowMatchesItsBytes) {
  // The row count must match before any row is compared, so a missing or extra entry fails here
  // and not as an out-of-range read.
  ASSERT_EQ(std::size(AsioParamDescriptors), expected_rows.size());
  for (std::size_t i = 0; i < expected_rows.size(); ++i) {
    SCOPED_TRACE(expected_rows[i].name);
    golden::expect_record_bytes(AsioParamDescriptors[i], fields_of(expected_rows[i]));
  }
}

using AsioOptionReadTest = yelt::test::MachineTest;

struct read_case {
  const char* name;
  std::optional<std::uint32_t> stored;  // nothing: the value is absent
  std::uint32_t expected;
};

// A read clamps the value into minimum..maximum and rounds it down to a whole step from the
// minimum. For resync_retry_max (minimum 2, step 2), 5 becomes 2 + 2 = 4. Defaults are clamped
// too.
TEST_F(AsioOptionReadTest, StoredValuesAreClampedAndMissingOnesDefault) {
  const read_case cases[] = {
      {"wrong_toggle_retry_max", std::nullopt, 2},  // its default lies below the minimum
      {"wrong_toggle_retry_max", 17, 16},
      {"resync_retry_max", 5, 4},  // lowered to a whole step
      {"resync_retry_max", 1, 2},
      {"max_buggy_cases", 0, 1},
      {"max_buggy_cases", 32, 32},
      {"sync_mode", std::nullopt, 1},
      {"sync_mode", 0xFFFFFFFF, 1},  // read as -1, raised to the minimum
      {"trace_level", std::nullopt, 3},
      {"msg_on_stop", 7, 1},
      {"vista_optimization", std::nullopt, 1},
      {"lock_sr", std::nullopt, 0},
      {"no_such_option", 77, 0},  // not an option: 0, whatever is stored
  };
  ASSERT_TRUE(create_asio_driver_key());
  platform::scoped_reg_key key;
  ASSERT_EQ(platform::reg_open_key(platform::hkey_local_machine, common::asio_driver_key,
                                   platform::registry::key_all_access, key.out()),
            0);
  for (const read_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.stored ? " = " + std::to_string(*c.stored) : " absent"));
    // Deleting first keeps each case independent of an earlier case with the same name; the result
    // is ignored because the value may not exist.
    platform::reg_delete_value(key.get(), c.name);
    if (c.stored) {
      ASSERT_EQ(platform::reg_set_dword(key.get(), c.name, *c.stored), 0);
    }
    EXPECT_EQ(read_asio_option(c.name), c.expected);
  }
}

// With no key, the default 4 comes back. A string value is not used as a number either. Names are
// matched exactly, so "LOCK_SR" reads 0 and not the stored 1.
TEST_F(AsioOptionReadTest, NoKeyOrAValueOfAnotherTypeGivesTheDefault) {
  EXPECT_EQ(read_asio_option("max_buggy_cases"), 4u);
  ASSERT_TRUE(create_asio_driver_key());
  platform::scoped_reg_key key;
  ASSERT_EQ(platform::reg_open_key(platform::hkey_local_machine, common::asio_driver_key,
                                   platform::registry::key_all_access, key.out()),
            0);
  ASSERT_EQ(platform::reg_set_string(key.get(), "max_buggy_cases", "9"), 0);
  EXPECT_EQ(read_asio_option("max_buggy_cases"), 4u);
  // Names match exactly.
  ASSERT_EQ(platform::reg_set_dword(key.get(), "lock_sr", 1), 0);
  EXPECT_EQ(read_asio_option("lock_sr"), 1u);
  EXPECT_EQ(read_asio_option("LOCK_SR"), 0u);
}

// For a bit mask, minimum holds the allowed bits. 0xC shares 0x4 with 0x6 and is kept whole, 0x8
// included. 0x9 and 0 share no allowed bit, so both fall back to the default 0x2.
TEST(AsioOptionClampTest, BitMaskOptionsKeepValuesThatShareAnAllowedBit) {
  asio_param_descriptor mask{};
  mask.descriptor.value_kind = common::param_value_bit_mask;
  mask.descriptor.minimum = 0x6;  // allowed bits
  mask.default_value = 0x2;
  EXPECT_EQ(clamp_asio_option(mask, 0x4), 0x4u);
  EXPECT_EQ(clamp_asio_option(mask, 0xC), 0xCu);
  EXPECT_EQ(clamp_asio_option(mask, 0x9), 0x2u);
  EXPECT_EQ(clamp_asio_option(mask, 0), 0x2u);
}

}  // namespace
}  // namespace ruasio_test
