#pragma once
// The driver's and the USB device's parameter tables (defaults of the named
// registry values), the descriptor tables that the control panel lists, and
// the set of names that clients may write or delete.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/records.h"
#include "common/status.h"

namespace usb {

using common::nt_status;

// A row keeps its old value when the registry has none.
inline constexpr std::uint32_t param_keep_when_missing = 0x1000;

struct ParamTableEntry {
  std::size_t target;  // index of the loaded value among the table's targets
  std::uint32_t default_value;
  const char16_t* name;
  std::uint32_t flags;
};

// Targets of the driver table (driver globals), in table order.
enum driver_param : std::size_t {
  driver_param_midi_level,
  driver_param_midi_timestamp_pt,
  driver_param_midi_timestamp_st,
  driver_param_count,
};

// Targets of the USB device table (live fields of the device), in table order.
enum usb_param : std::size_t {
  usb_param_max_descriptors,
  usb_param_isoch_packets_per_descriptor,
  usb_param_def_wave_ks_buffers,
  usb_param_def_midi_ks_buffers,
  usb_param_device_sharing,
  usb_param_dynamic_isoch_buffer,
  usb_param_recording,
  usb_param_mute_wdm,
  usb_param_mute_asio,
  usb_param_disable_rukrnlap,
  usb_param_disable_midi,
  usb_param_disable_playback,
  usb_param_reverse_startup,
  usb_param_need_reset_pipe,
  usb_param_count,
};

std::span<const ParamTableEntry> driver_param_table();
std::span<const ParamTableEntry> usb_device_param_table();

// Loaded values: an array of targets, set to the table's defaults at first.
template <std::size_t N>
struct param_values {
  std::atomic<std::uint32_t> values[N];

  explicit param_values(std::span<const ParamTableEntry> table) {
    for (auto& value : values) value.store(0, std::memory_order_relaxed);
    for (const auto& row : table) values[row.target].store(row.default_value, std::memory_order_relaxed);
  }
  std::uint32_t get(std::size_t index) const { return values[index].load(std::memory_order_relaxed); }
  void set(std::size_t index, std::uint32_t value) { values[index].store(value, std::memory_order_relaxed); }
};
using driver_param_values = param_values<driver_param_count>;
using usb_param_values = param_values<usb_param_count>;

// The row whose name matches (ignoring case, over at most 64 characters), or null.
const ParamTableEntry* find_param_row(std::span<const ParamTableEntry> table, std::string_view name);

// Ranges enforced after the device table is loaded: transfers in flight,
// packets per transfer, and the slots of each pin ring (a ring of 0 or 1
// slot cannot stream).
inline constexpr std::uint32_t max_descriptors_min = 2, max_descriptors_max = 10;
inline constexpr std::uint32_t packets_per_transfer_min = 1, packets_per_transfer_max = 40;
inline constexpr std::uint32_t wave_ring_slots_min = 2, wave_ring_slots_max = 32;
inline constexpr std::uint32_t midi_ring_slots_min = 2, midi_ring_slots_max = 1024;

std::uint32_t clamp_packets_per_transfer(std::uint32_t packets);
void clamp_loaded_device_parameters(usb_param_values& values);

// Descriptor tables: kind 1 driver, 2 device. An unknown kind or an index
// past the table answers status_invalid_parameter.
nt_status get_usb_parameter_descriptor(std::uint32_t kind, std::uint32_t index, common::ru_param_descriptor& out);

// Names that clients may set or delete: the parameter and descriptor tables'
// names, "def_sr", "clock_source" and "custom_name" (ignoring case, as the
// registry does). Anything else (service or device key values of the system)
// is refused.
bool is_client_writable_parameter(std::string_view name);

// The four device parameters that take effect at once when set; ignoring
// case, since the registry stores "MUTE_WDM" as "mute_wdm".
bool is_live_parameter_name(std::string_view name);

// Packets per isochronous transfer for a direct-stream buffer of `frames` at
// `rate` Hz (-1, -1 when a client lets its buffers go).
std::uint32_t packets_for_direct_buffer(std::int32_t frames, std::int32_t rate);

}  // namespace usb
