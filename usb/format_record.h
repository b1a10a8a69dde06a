#pragma once
// The stream format record: an engine's wire format, its pin-side format
// and every format a pin or a client asks for. A plain value; no locks.

#include <cstdint>

#include "common/status.h"

namespace usb {

using common::nt_status;

inline constexpr std::uint32_t format_kind_pcm = 1;
inline constexpr std::uint32_t format_kind_midi = 2;
inline constexpr std::uint32_t format_kind_digital_pcm = 3;
inline constexpr std::uint32_t format_kind_digital_pcm_alt = 4;
inline constexpr std::uint32_t format_kind_ac3 = 8;

inline constexpr std::uint32_t format_direction_output = 1;
inline constexpr std::uint32_t format_direction_input = 2;

struct format_record {
  std::uint32_t kind = 0;
  std::uint32_t direction = 0;
  std::uint32_t container_bits = 0;
  std::uint32_t valid_bits = 0;
  std::uint32_t rate = 0;  // Hz
  std::uint32_t channels = 0;
  std::uint32_t rate_mask = 0;           // rate bits
  std::uint32_t sample_format_mask = 0;  // sample-format bits

  bool operator==(const format_record&) const = default;
  std::uint32_t frame_bytes() const { return channels * (container_bits / 8); }
};
static_assert(sizeof(format_record) == 32);

// Refusals of the format check that are not kernel statuses: the requested
// kind, direction or channel count does not fit (-1), its sample format is
// not offered (-2), its rate is not offered (-3), or it needs a rate other
// than the one the engine runs at (-7).
inline constexpr nt_status format_refused_layout = static_cast<nt_status>(-1);
inline constexpr nt_status format_refused_bits = static_cast<nt_status>(-2);
inline constexpr nt_status format_refused_rate = static_cast<nt_status>(-3);
inline constexpr nt_status format_refused_other_rate = static_cast<nt_status>(-7);

// The rules every engine applies to a requested format: status_success or
// the refusal of the first rule broken.
nt_status check_format_rules(const format_record& engine, const format_record& requested);

// The rules of an isochronous engine, whose rate changes only with a device
// reset: a format that passes at another rate answers status_reset_needed
// when it would be applied, else format_refused_other_rate.
nt_status check_isochronous_format(const format_record& engine, const format_record& requested, bool apply);

}  // namespace usb
