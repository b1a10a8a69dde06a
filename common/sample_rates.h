#pragma once
// Rate bits and sample-format bits, the codes in which rates and sample
// formats travel between the kernel driver and its clients, with the
// sample-rate table that pairs each rate bit with its rate and label.

#include <array>
#include <cstddef>
#include <cstdint>

namespace common {

inline constexpr std::uint32_t rate_bit_32000 = 0x1;
inline constexpr std::uint32_t rate_bit_44100 = 0x2;
inline constexpr std::uint32_t rate_bit_48000 = 0x4;
inline constexpr std::uint32_t rate_bit_64000 = 0x8;
inline constexpr std::uint32_t rate_bit_88200 = 0x10;
inline constexpr std::uint32_t rate_bit_96000 = 0x20;
inline constexpr std::uint32_t rate_bit_176400 = 0x40;
inline constexpr std::uint32_t rate_bit_192000 = 0x80;
inline constexpr std::uint32_t rate_bit_352800 = 0x100;
inline constexpr std::uint32_t rate_bit_384000 = 0x200;
inline constexpr std::uint32_t all_rate_bits = 0x3FF;

struct sample_rate_record {
  std::uint32_t rate;      // Hz
  std::uint32_t bit;       // rate bit
  std::int32_t avc_code;   // AV/C sampling-frequency code, -1 where none
  std::int32_t sfc_code;   // IEC 61883-6 sampling-frequency code, -1 where none
  const char* label;
};

// Ascending by rate; the FireWire code columns are kept so that every reader
// compiles the same records.
inline constexpr std::array<sample_rate_record, 10> SampleRateTable = {{
    {32000, rate_bit_32000, 2, 0, "32000 Hz"},
    {44100, rate_bit_44100, 3, 1, "44100 Hz"},
    {48000, rate_bit_48000, 4, 2, "48000 Hz"},
    {64000, rate_bit_64000, -1, -1, "64000 Hz"},
    {88200, rate_bit_88200, 10, 3, "88200 Hz"},
    {96000, rate_bit_96000, 5, 4, "96000 Hz"},
    {176400, rate_bit_176400, 6, 5, "176400 Hz"},
    {192000, rate_bit_192000, 7, 6, "192000 Hz"},
    {352800, rate_bit_352800, -1, -1, "352800 Hz"},
    {384000, rate_bit_384000, -1, -1, "384000 Hz"},
}};

constexpr bool rate_table_is_ordered() {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < SampleRateTable.size(); ++i) {
    if (SampleRateTable[i].bit != 1u << i) return false;
    if (i > 0 && SampleRateTable[i].rate <= SampleRateTable[i - 1].rate) return false;
    mask |= SampleRateTable[i].bit;
  }
  return mask == all_rate_bits;
}
static_assert(rate_table_is_ordered(), "one bit per rate, ascending");

// The bit of the first record with this rate, or 0.
constexpr std::uint32_t rate_to_bit(std::uint32_t rate_hz) {
  for (const auto& record : SampleRateTable)
    if (record.rate == rate_hz) return record.bit;
  return 0;
}

// The first record with this rate bit, or null.
constexpr const sample_rate_record* find_rate_record(std::uint32_t bit) {
  for (const auto& record : SampleRateTable)
    if (record.bit == bit) return &record;
  return nullptr;
}

// The rate of the first record with this bit, or 0 (also for 0 and for masks
// of several bits).
constexpr std::uint32_t bit_to_rate(std::uint32_t bit) {
  const sample_rate_record* record = find_rate_record(bit);
  return record ? record->rate : 0;
}

inline constexpr std::uint32_t sample_format_16 = 0x1;         // 16 in 16
inline constexpr std::uint32_t sample_format_24_packed = 0x2;  // 24 in 24
inline constexpr std::uint32_t sample_format_24_in_32 = 0x4;   // 24 in 32
inline constexpr std::uint32_t sample_format_32 = 0x8;         // 32 in 32
inline constexpr std::uint32_t all_sample_format_bits = 0xF;

struct sample_format_record {
  std::uint32_t bit;
  std::uint32_t container_bits;
  std::uint32_t valid_bits;
};

inline constexpr std::array<sample_format_record, 4> SampleFormatTable = {{
    {sample_format_16, 16, 16},
    {sample_format_24_packed, 24, 24},
    {sample_format_24_in_32, 32, 24},
    {sample_format_32, 32, 32},
}};

// The record of a sample-format bit, or null (also for 0 and for masks).
constexpr const sample_format_record* find_sample_format(std::uint32_t bit) {
  for (const auto& record : SampleFormatTable)
    if (record.bit == bit) return &record;
  return nullptr;
}

}  // namespace common
