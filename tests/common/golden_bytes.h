#pragma once
// Expected wire bytes written field by field from a table, independent of the
// record structs.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace golden {

struct field {
  const char* name;
  std::size_t offset;
  std::size_t width;  // bytes of a little-endian number; 0 for a text
  std::uint64_t number = 0;
  const char* text = nullptr;
};

inline field number(const char* name, std::size_t offset, std::size_t width, std::uint64_t value) {
  return {name, offset, width, value};
}
inline field text(const char* name, std::size_t offset, const char* value) { return {name, offset, 0, 0, value}; }

inline std::vector<std::uint8_t> expected_bytes(std::size_t size, const std::vector<field>& fields) {
  std::vector<std::uint8_t> bytes(size, 0);
  for (const field& f : fields) {
    if (f.text) {
      for (std::size_t i = 0; f.text[i]; ++i) bytes.at(f.offset + i) = static_cast<std::uint8_t>(f.text[i]);
    } else {
      for (std::size_t i = 0; i < f.width; ++i) bytes.at(f.offset + i) = static_cast<std::uint8_t>(f.number >> (8 * i));
    }
  }
  return bytes;
}

// Compares a record's bytes with the table and names the first field that differs.
template <class Record>
void expect_record_bytes(const Record& record, const std::vector<field>& fields) {
  const auto expected = expected_bytes(sizeof(Record), fields);
  std::vector<std::uint8_t> actual(sizeof(Record));
  std::memcpy(actual.data(), &record, sizeof(Record));
  for (const field& f : fields) {
    const std::size_t width = f.text ? std::strlen(f.text) + 1 : f.width;
    for (std::size_t i = f.offset; i < f.offset + width && i < actual.size(); ++i)
      ASSERT_EQ(actual[i], expected[i]) << "field " << f.name << " at offset " << f.offset << ", byte " << i;
  }
  EXPECT_EQ(actual, expected) << "bytes outside the listed fields differ";
}

}  // namespace golden
