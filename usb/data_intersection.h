#pragma once
// Data formats of the wave and S/PDIF streaming pins: the answer to a data
// intersection and the reading of a format that a pin is set to. Both read
// what applications send, so every size is checked before a field is read.
//
// Pure functions; the caller reads the engine's format under the device
// mutex and hands it in.

#include <cstdint>

#include "common/status.h"
#include "platform/ks/ks_records.h"
#include "usb/format_record.h"

namespace usb {

using common::nt_status;

// Pin types (also the pin context's type).
inline constexpr std::uint32_t pin_type_wave_out = 1;
inline constexpr std::uint32_t pin_type_midi_out = 2;
inline constexpr std::uint32_t pin_type_ac3_out = 3;
inline constexpr std::uint32_t pin_type_wave_in = 101;
inline constexpr std::uint32_t pin_type_midi_in = 102;

// What the engine streams at, as an intersection answers it.
struct engine_pin_format {
  std::uint32_t rate_hz = 0;
  std::uint32_t channels = 0;
  std::uint32_t container_bits = 0;
  std::uint32_t valid_bits = 0;
};

// The speaker positions of a channel count.
std::uint32_t channel_mask_for(std::uint32_t channels);

// caller: one of the caller's ranges, format_size bytes readable; pin_range:
// the pin's audio range it matched. A size query (buffer_size 0) answers
// status_buffer_overflow with the size in *data_size.
nt_status intersect_audio_range(std::uint32_t pin_type, const ks::ks_data_range* caller,
                                const ks::ks_data_range_audio& pin_range, bool vista_or_later,
                                const engine_pin_format& engine, std::uint32_t buffer_size, void* data,
                                std::uint32_t* data_size);

// The format record of a format a pin is set to (kind, bits, rate and
// channels; the caller gives the direction). format: format_size bytes
// readable; matched_range: the pin's range it fell into.
nt_status read_requested_format(const ks::ks_data_format* format, const ks::ks_data_range* matched_range,
                                format_record& out);

}  // namespace usb
