#pragma once
// Kinds and directions of the stream format record.

#include <cstdint>

namespace usb {

inline constexpr std::uint32_t format_kind_pcm = 1;
inline constexpr std::uint32_t format_kind_midi = 2;
inline constexpr std::uint32_t format_kind_spdif_pcm = 3;
inline constexpr std::uint32_t format_kind_spdif_pcm_alt = 4;
inline constexpr std::uint32_t format_kind_ac3 = 8;
inline constexpr std::uint32_t direction_output = 1;
inline constexpr std::uint32_t direction_input = 2;

}  // namespace usb
