#pragma once
// Request codes as the library sends them: the request number with bit 31
// set, so every request travels as a get.

#include <cstdint>

namespace ruaudapi {

inline constexpr std::uint32_t code_get_bit = 0x80000000u;
inline constexpr std::uint32_t code_set_bit = 0x40000000u;
inline constexpr std::uint32_t code_number_mask = 0x0FFFFFFFu;

constexpr int get_request(std::uint32_t number) { return static_cast<int>(code_get_bit | number); }

}  // namespace ruaudapi
