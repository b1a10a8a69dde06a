/*
 * Holds the default rows of the driver and USB device parameters, the descriptor rows offered to
 * the control panel, and the rules on names. Table names are wide strings compared
 * case-insensitively against 8-bit names, over at most 64 characters. is_client_writable_parameter
 * joins the parameter tables, the descriptor tables and three extra names. After loading, four
 * device values are clamped to the ranges from the header. packets_for_direct_buffer turns a
 * buffer length into packets of 4 ms, rounded half up and kept within the packets-per-transfer
 * range.
 */
#include "usb/parameter_tables.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/bounded_text.h"
#include "common/text_compare.h"

namespace usb {
namespace {

// Each row's target indexes param_values, so the rows follow the enum order; a flags value of 0
// means param_keep_when_missing is not set.
constexpr ParamTableEntry driver_rows[] = {
    {driver_param_midi_level, 0, u"midi_level", 0},
    {driver_param_midi_timestamp_pt, 0, u"midi_timestamp_pt", 0},
    {driver_param_midi_timestamp_st, 1, u"midi_timestamp_st", 0},
};

constexpr ParamTableEntry usb_device_rows[] = {
    {usb_param_max_descriptors, 3, u"max_descriptors", 0},
    {usb_param_isoch_packets_per_descriptor, 10, u"isoch_packets_per_descriptor", 0},
    {usb_param_def_wave_ks_buffers, 5, u"def_wave_ks_buffers", 0},
    {usb_param_def_midi_ks_buffers, 64, u"def_midi_ks_buffers", 0},
    {usb_param_device_sharing, 1, u"device_sharing", 0},
    {usb_param_dynamic_isoch_buffer, 1, u"dynamic_isoch_buffer", 0},
    {usb_param_recording, 1, u"recording", 0},
    {usb_param_mute_wdm, 0, u"mute_wdm", 0},
    {usb_param_mute_asio, 0, u"mute_asio", 0},
    {usb_param_disable_rukrnlap, 0, u"disable_rukrnlap", 0},
    {usb_param_disable_midi, 0, u"disable_midi", 0},
    {usb_param_disable_playback, 0, u"disable_playback", 0},
    {usb_param_reverse_startup, 1, u"reverse_startup", 0},
    {usb_param_need_reset_pipe, 0, u"need_reset_pipe", 0},
};
// Only the counts are checked; a duplicated or missing target with the right count would still
// compile.
static_assert(std::size(usb_device_rows) == usb_param_count);
static_assert(std::size(driver_rows) == driver_param_count);

// One control-panel entry: its name, its widget, its label, and the minimum, maximum and step of
// its range.
struct descriptor_row {
  const char* name;
  std::uint32_t widget;
  const char* label;
  std::int32_t minimum, maximum, step;
};

// Its only row is hidden; its name still counts as writable.
constexpr descriptor_row driver_descriptors[] = {
    {"hidden", common::param_widget_hidden, "dummy hidden parameter", 0, 1, 1},
};

// A client's descriptor index is the position in this array. The wave buffer range uses the same
// constants that the loaded value is clamped to.
constexpr descriptor_row device_descriptors[] = {
    {"max_descriptors", common::param_widget_spin, "number of stream buffers", 1, 10, 1},
    {"isoch_packets_per_descriptor", common::param_widget_spin, "stream buffer size", 1, 40, 1},
    {"def_wave_ks_buffers", common::param_widget_spin, "WinMM/DirectSound buffers",
     static_cast<std::int32_t>(wave_ring_slots_min), static_cast<std::int32_t>(wave_ring_slots_max), 1},
    {"dynamic_isoch_buffer", common::param_widget_check_box, "Auto-adjust stream buffer", 0, 1, 1},
    {"hidden", common::param_widget_hidden, "dummy hidden parameter", 0, 1, 1},
};

// Names that clients may write even though no table row carries them.
constexpr const char* extra_writable_names[] = {"def_sr", "clock_source", "custom_name"};

constexpr const char* live_names[] = {"isoch_packets_per_descriptor", "mute_wdm", "mute_asio", "dynamic_isoch_buffer"};

// Longer names are compared on their first 64 characters only.
constexpr std::size_t name_limit = 64;

// The name compared as the registry does: 8-bit text against a wide name.
bool wide_name_equals(const char16_t* wide, std::string_view name) {
  // For example, u"mute_wdm" matches "MUTE_WDM", while against "mute_wd" the loop reaches i == 7
  // == name.size() and fails. Any wide character above 0x7F fails at once, so only ASCII names can
  // ever match.
  std::size_t i = 0;
  for (; wide[i] != u'\0'; ++i) {
    if (i >= name.size() || wide[i] > 0x7F) return false;
    if (common::ascii_lower(static_cast<char>(wide[i])) != common::ascii_lower(name[i])) return false;
  }
  // The whole 8-bit name must have been consumed, so "mute_wdm2" does not match u"mute_wdm".
  return i == name.size();
}

// If low exceeds high, high wins: max comes first and min caps it.
std::uint32_t clamp(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  return std::min(std::max(value, low), high);
}

}  // namespace

std::span<const ParamTableEntry> driver_param_table() { return driver_rows; }
std::span<const ParamTableEntry> usb_device_param_table() { return usb_device_rows; }

const ParamTableEntry* find_param_row(std::span<const ParamTableEntry> table, std::string_view name) {
  name = name.substr(0, std::min(name.size(), name_limit));
  for (const auto& row : table)
    if (wide_name_equals(row.name, name)) return &row;
  return nullptr;
}

// For example, 0 becomes 1 and 50 becomes 40.
std::uint32_t clamp_packets_per_transfer(std::uint32_t packets) {
  return clamp(packets, packets_per_transfer_min, packets_per_transfer_max);
}

// Only the count-like values are clamped; the flag values keep whatever was loaded.
void clamp_loaded_device_parameters(usb_param_values& values) {
  values.set(usb_param_max_descriptors,
             clamp(values.get(usb_param_max_descriptors), max_descriptors_min, max_descriptors_max));
  values.set(usb_param_isoch_packets_per_descriptor,
             clamp_packets_per_transfer(values.get(usb_param_isoch_packets_per_descriptor)));
  values.set(usb_param_def_wave_ks_buffers,
             clamp(values.get(usb_param_def_wave_ks_buffers), wave_ring_slots_min, wave_ring_slots_max));
  values.set(usb_param_def_midi_ks_buffers,
             clamp(values.get(usb_param_def_midi_ks_buffers), midi_ring_slots_min, midi_ring_slots_max));
}

nt_status get_usb_parameter_descriptor(std::uint32_t kind, std::uint32_t index, common::ru_param_descriptor& out) {
  std::span<const descriptor_row> table;
  if (kind == common::param_kind_driver)
    table = driver_descriptors;
  else if (kind == common::param_kind_device)
    table = device_descriptors;
  else
    return common::status_invalid_parameter;
  // An index is valid only below the chosen table's size; for the driver table that means only 0.
  if (index >= table.size()) return common::status_invalid_parameter;
  const descriptor_row& row = table[index];
  // The structure is zeroed first, so text fields keep zero bytes after the copied text.
  std::memset(&out, 0, sizeof out);
  common::copy_text_in(out.name, row.name);
  // Every row is reported as a range, whatever its widget.
  out.value_kind = common::param_value_range;
  out.widget = row.widget;
  common::copy_text_in(out.label, row.label);
  out.minimum = row.minimum;
  out.maximum = row.maximum;
  out.step = row.step;
  return common::status_success;
}

bool is_client_writable_parameter(std::string_view name) {
  // The parameter tables are matched through wide_name_equals with its 64-character limit; the
  // other lists use equals_ignoring_case on the whole name.
  if (find_param_row(driver_rows, name) || find_param_row(usb_device_rows, name)) return true;
  auto equals = [&](const char* candidate) { return common::equals_ignoring_case(candidate, name); };
  for (const auto& row : driver_descriptors)
    if (equals(row.name)) return true;
  for (const auto& row : device_descriptors)
    if (equals(row.name)) return true;
  return std::any_of(std::begin(extra_writable_names), std::end(extra_writable_names), equals);
}

bool is_live_parameter_name(std::string_view name) {
  return std::any_of(std::begin(live_names), std::end(live_names),
                     [&](const char* live) { return common::equals_ignoring_case(live, name); });
}

// Either argument being -1, not only both, gives 10. Otherwise the result is the buffer's length
// in milliseconds divided by 4, rounded half up. For example, 480 frames at 48000 Hz is 10 ms; 10
// / 4 = 2 remainder 2, giving 3 packets. 96000 frames at 48000 Hz is 2000 ms, or 500 packets,
// capped to 40.
std::uint32_t packets_for_direct_buffer(std::int32_t frames, std::int32_t rate) {
  if (frames == -1 || rate == -1) return 10;
  if (rate <= 0 || frames <= 0) return packets_per_transfer_min;
  // The product is taken in 64 bits, so frames times 1000 cannot overflow.
  const std::int64_t milliseconds = std::int64_t{frames} * 1000 / rate;
  std::int64_t packets = milliseconds / 4;
  if (milliseconds % 4 >= 2) ++packets;
  // Buffers under 2 ms round to 0 packets, for example 48 frames at 48000 Hz, which is 1 ms, and
  // they get the minimum.
  if (packets <= 0) return packets_per_transfer_min;
  if (packets > packets_per_transfer_max) return packets_per_transfer_max;
  return static_cast<std::uint32_t>(packets);
}

}  // namespace usb
