/*
 * Tests the value calls of the user-mode registry on one key that the fixture creates per test. It
 * covers the size rules of reg_query_value, conversion between 8-bit and UTF-16 strings, and the
 * typed set and query helpers with their type checks. It also covers the rights of read-only and
 * write-only handles.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace platform;
using namespace platform::registry;

class RegistryValues : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\YELT\\QOV", key_all_access, key_.out()), error_success);
  }
  reg_key key() const { return key_.get(); }

  scoped_reg_key key_;
};

// One value to store: its name, registry type and raw bytes.
struct stored_value {
  const char* name;
  std::uint32_t type;
  std::vector<std::uint8_t> data;
};

TEST_F(RegistryValues, QueriesAnswerTheSizeAndMoreDataWhenTheBufferIsTooSmall) {
  // The empty name addresses a value without a name; its reg_sz data is the UTF-16 bytes of ab and
  // a NUL, six bytes.
  const std::vector<stored_value> values = {
      {"dword", reg_dword, {0x80, 0xBB, 0x00, 0x00}},
      {"binary", reg_binary, {1, 2, 3, 4, 5, 6, 7}},
      {"empty", reg_binary, {}},
      {"", reg_sz, {'a', 0, 'b', 0, 0, 0}},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    ASSERT_EQ(reg_set_value(key(), v.name, v.type, v.data.data(), static_cast<std::uint32_t>(v.data.size())),
              error_success);
    const auto stored = static_cast<std::uint32_t>(v.data.size());

    // type starts at 99 so a call that leaves it unset shows up.
    std::uint32_t type = 99, size = 0;
    EXPECT_EQ(reg_query_value(key(), v.name, &type, nullptr, &size), error_success);
    EXPECT_EQ(type, v.type);
    EXPECT_EQ(size, stored);

    // An empty value has no shorter buffer to try, and stored - 1 would wrap around.
    if (stored != 0) {
      // A buffer one byte short gets error_more_data with size set to the full length, and none of
      // its bytes change.
      std::vector<std::uint8_t> small(stored - 1, 0xEE);
      size = stored - 1;
      EXPECT_EQ(reg_query_value(key(), v.name, &type, small.data(), &size), error_more_data);
      EXPECT_EQ(size, stored);
      EXPECT_EQ(small, std::vector<std::uint8_t>(stored - 1, 0xEE)) << "nothing is copied";
    }

    // One guard byte past the exact size shows the call writes no more than size bytes.
    std::vector<std::uint8_t> exact(stored + 1, 0xEE);
    size = stored;
    EXPECT_EQ(reg_query_value(key(), v.name, &type, exact.data(), &size), error_success);
    EXPECT_EQ(size, stored);
    EXPECT_TRUE(std::equal(v.data.begin(), v.data.end(), exact.begin()));
    EXPECT_EQ(exact[stored], 0xEE) << "nothing past the value is written";
  }
  std::uint8_t buffer[4];
  // Data without a size pointer is refused.
  EXPECT_EQ(reg_query_value(key(), "dword", nullptr, buffer, nullptr), error_invalid_parameter);
  std::uint32_t size = sizeof buffer;
  EXPECT_EQ(reg_query_value(key(), "missing", nullptr, buffer, &size), error_file_not_found);
}

TEST_F(RegistryValues, EightBitQueriesConvertStoredWideStringsAndCountTheirOwnSize) {
  // A path of 300 characters does not fit a 256-byte buffer; the answer names
  // the size the 8-bit text needs.
  const std::string long_path = "C:\\" + std::string(296, 'p') + "\\";
  ASSERT_EQ(reg_set_string(key(), "Path", long_path), error_success);
  char buffer[256];
  std::uint32_t size = sizeof buffer, type = 0;
  EXPECT_EQ(reg_query_value_a(key(), "path", &type, buffer, &size), error_more_data);
  EXPECT_EQ(size, long_path.size() + 1);

  // This text is 22 bytes of UTF-8, one two-byte sequence of which is a single UTF-16 unit. So the
  // 8-bit query reports 22 + 1 = 23 bytes, while the stored form is 21 units plus NUL, 44 bytes.
  ASSERT_EQ(reg_set_string(key(), "Path", "C:\\Program Files\\Y\xC3\xA9lt"), error_success);
  size = sizeof buffer;
  ASSERT_EQ(reg_query_value_a(key(), "Path", &type, buffer, &size), error_success);
  EXPECT_EQ(type, reg_sz);
  EXPECT_EQ(size, 23u);
  EXPECT_STREQ(buffer, "C:\\Program Files\\Y\xC3\xA9lt");
  size = 0;
  ASSERT_EQ(reg_query_value(key(), "Path", nullptr, nullptr, &size), error_success);
  EXPECT_EQ(size, 2 * 22u) << "stored as UTF-16 with its NUL";

  // Set through the 8-bit form, read back wide; a multi-string keeps its NULs.
  const char list[] = "mixer.so,CoInstProc\0other.so,Proc\0";
  ASSERT_EQ(reg_set_value_a(key(), "list", reg_multi_sz, list, sizeof list), error_success);
  std::vector<std::string> texts;
  ASSERT_EQ(reg_query_multi_string(key(), "list", texts), error_success);
  EXPECT_EQ(texts, (std::vector<std::string>{"mixer.so,CoInstProc", "other.so,Proc"}));
  char narrow[64];
  size = sizeof narrow;
  ASSERT_EQ(reg_query_value_a(key(), "list", &type, narrow, &size), error_success);
  EXPECT_EQ(size, sizeof list);
  EXPECT_EQ(std::memcmp(narrow, list, sizeof list), 0);
}

TEST_F(RegistryValues, TypedHelpersRoundTripAndRefuseOtherTypes) {
  ASSERT_EQ(reg_set_dword(key(), "sample_rate", 48000), error_success);
  // reg_query_string later returns this expand string as stored, with %SystemRoot% not replaced.
  ASSERT_EQ(reg_set_string(key(), "expand", "%SystemRoot%\\x", reg_expand_sz), error_success);
  ASSERT_EQ(reg_set_string_w(key(), "wide", u"M9v \u00DC"), error_success);
  ASSERT_EQ(reg_set_multi_string(key(), "empty list", {}), error_success);
  const std::uint8_t two[2] = {1, 2};
  ASSERT_EQ(reg_set_value(key(), "short dword", reg_dword, two, 2), error_success);

  std::uint32_t number = 0;
  EXPECT_EQ(reg_query_dword(key(), "SAMPLE_RATE", number), error_success);
  EXPECT_EQ(number, 48000u);
  std::string text;
  EXPECT_EQ(reg_query_string(key(), "expand", text), error_success);
  EXPECT_EQ(text, "%SystemRoot%\\x");
  EXPECT_EQ(reg_query_string(key(), "wide", text), error_success);
  EXPECT_EQ(text, "M9v \xC3\x9C");
  // texts starts non-empty to show the query replaces the vector rather than appending to it.
  std::vector<std::string> texts{"stale"};
  EXPECT_EQ(reg_query_multi_string(key(), "empty list", texts), error_success);
  EXPECT_TRUE(texts.empty());

  // A string asked for as a dword, or a dword as a string, is error_unsupported_type; a reg_dword
  // of only 2 bytes is error_datatype_mismatch instead.
  EXPECT_EQ(reg_query_dword(key(), "wide", number), error_unsupported_type);
  EXPECT_EQ(reg_query_dword(key(), "short dword", number), error_datatype_mismatch);
  EXPECT_EQ(reg_query_string(key(), "sample_rate", text), error_unsupported_type);
  EXPECT_EQ(reg_query_dword(key(), "missing", number), error_file_not_found);

  // Setting again replaces type and data and keeps one value.
  ASSERT_EQ(reg_set_string(key(), "Sample_Rate", "fast"), error_success);
  EXPECT_EQ(reg_query_string(key(), "sample_rate", text), error_success);
  EXPECT_EQ(text, "fast");
}

TEST_F(RegistryValues, DeleteValueAndRightsOfReadOnlyHandles) {
  ASSERT_EQ(reg_set_dword(key(), "x", 1), error_success);
  // Value names match without regard to case, so X deletes x and the second delete finds nothing.
  EXPECT_EQ(reg_delete_value(key(), "X"), error_success);
  EXPECT_EQ(reg_delete_value(key(), "x"), error_file_not_found);

  scoped_reg_key reader;
  // key_read allows queries but not set or delete; key_write allows set but not query.
  ASSERT_EQ(reg_open_key(hkey_local_machine, "software\\yelt\\qov", key_read, reader.out()), error_success);
  EXPECT_EQ(reg_set_dword(reader.get(), "x", 2), error_access_denied);
  EXPECT_EQ(reg_delete_value(reader.get(), "x"), error_access_denied);
  scoped_reg_key writer;
  ASSERT_EQ(reg_open_key(hkey_local_machine, "software\\yelt\\qov", key_write, writer.out()), error_success);
  EXPECT_EQ(reg_set_dword(writer.get(), "x", 2), error_success);
  std::uint32_t number = 0;
  EXPECT_EQ(reg_query_dword(writer.get(), "x", number), error_access_denied);
  EXPECT_EQ(reg_query_dword(reader.get(), "x", number), error_success);
  EXPECT_EQ(number, 2u);

  // A null data pointer with a non-zero size is refused.
  EXPECT_EQ(reg_set_value(key(), "x", reg_binary, nullptr, 4), error_invalid_parameter);
  // Neither 0 nor 12345 is a handle opened here, so both writing and opening a subkey through them
  // answer error_invalid_handle.
  for (reg_key invalid : {0u, 12345u}) {
    scoped_reg_key sub;
    EXPECT_EQ(reg_set_dword(invalid, "x", 1), error_invalid_handle);
    EXPECT_EQ(reg_open_key(invalid, "SOFTWARE", key_read, sub.out()), error_invalid_handle);
  }
}

}  // namespace
