#pragma once
// The package's pin name GUIDs: every pin of a filter carries the one of
// its filter kind, so user mode can tell the package's pins by kind.

#include <cstdint>

#include "common/guid.h"

namespace common {

inline constexpr guid pin_name_wave_out = guid_from_text("6E22EBC4-A47B-494A-9FC4-8706DCACD892");
inline constexpr guid pin_name_midi_out = guid_from_text("63A4B585-3F7F-494C-A945-9C0A9D267C4D");
inline constexpr guid pin_name_spdif_out = guid_from_text("951F2047-6FAA-48ED-B5E1-D7D4DD827AA1");
inline constexpr guid pin_name_wave_in = guid_from_text("920F63AB-3DE9-48E9-9385-09EC66B3096D");
inline constexpr guid pin_name_midi_in = guid_from_text("A9356FD1-E6C6-4AF4-AF99-C2A117A8CD9E");
inline constexpr guid pin_name_spdif_in = guid_from_text("B8325308-FBAA-4ADF-BFE5-479152142019");

// The pin name of a filter kind (1, 2, 3, 101, 102, 103), or null.
constexpr const guid* pin_name_for_filter_kind(std::uint32_t kind) {
  switch (kind) {
    case 1: return &pin_name_wave_out;
    case 2: return &pin_name_midi_out;
    case 3: return &pin_name_spdif_out;
    case 101: return &pin_name_wave_in;
    case 102: return &pin_name_midi_in;
    case 103: return &pin_name_spdif_in;
    default: return nullptr;
  }
}

}  // namespace common
