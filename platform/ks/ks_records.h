#pragma once
// The public kernel streaming records, byte-exact as they cross the kernel
// boundary of a 32-bit system (packed, little-endian, 32-bit handles).

#include <cstddef>
#include <cstdint>

#include "platform/ks/ks_guid.h"

namespace ks {

// Property request flags.
inline constexpr std::uint32_t property_type_get = 0x00000001;
inline constexpr std::uint32_t property_type_set = 0x00000002;
inline constexpr std::uint32_t property_type_setsupport = 0x00000100;
inline constexpr std::uint32_t property_type_basicsupport = 0x00000200;
inline constexpr std::uint32_t property_type_topology = 0x10000000;

// Device I/O control codes of kernel streaming objects.
inline constexpr std::uint32_t ioctl_ks_property = 0x002F0003;
inline constexpr std::uint32_t ioctl_ks_write_stream = 0x002F8013;
inline constexpr std::uint32_t ioctl_ks_read_stream = 0x002F4017;
inline constexpr std::uint32_t ioctl_ks_enable_event = 0x002F0007;
inline constexpr std::uint32_t ioctl_ks_disable_event = 0x002F000B;

// Event requests: the enable flag, signalling through an event handle, and
// the connection set's end of stream.
inline constexpr std::uint32_t event_type_enable = 0x00000001;
inline constexpr std::uint32_t event_notify_event_handle = 0x00000001;
inline constexpr std::uint32_t event_connection_endofstream = 4;

// Pin connection states, in the order a pin passes through them.
enum class ks_state : std::uint32_t { stop = 0, acquire = 1, pause = 2, run = 3 };

enum class ks_pin_data_flow : std::uint32_t { in = 1, out = 2 };
enum class ks_pin_communication : std::uint32_t { none = 0, sink = 1, source = 2, both = 3, bridge = 4 };

// Items of the built-in property sets.
inline constexpr std::uint32_t property_pin_cinstances = 0;
inline constexpr std::uint32_t property_pin_ctypes = 1;
inline constexpr std::uint32_t property_pin_dataflow = 2;
inline constexpr std::uint32_t property_pin_dataranges = 3;
inline constexpr std::uint32_t property_pin_dataintersection = 4;
inline constexpr std::uint32_t property_pin_communication = 7;
inline constexpr std::uint32_t property_pin_category = 11;
inline constexpr std::uint32_t property_pin_name = 12;
inline constexpr std::uint32_t property_connection_state = 0;
inline constexpr std::uint32_t property_connection_dataformat = 2;

// Items of the audio property set that this system uses.
inline constexpr std::uint32_t property_audio_volumelevel = 4;
inline constexpr std::uint32_t property_audio_position = 5;
inline constexpr std::uint32_t property_audio_mute = 13;
inline constexpr std::uint32_t property_audio_cpu_resources = 33;

// Basic support: the kinds of a members list, its default flag, and the
// variant type of a signed 32-bit value.
inline constexpr std::uint32_t property_member_ranges = 1;
inline constexpr std::uint32_t property_member_stepped_ranges = 2;
inline constexpr std::uint32_t property_member_values = 3;
inline constexpr std::uint32_t property_member_flag_default = 1;
inline constexpr std::uint32_t variant_type_i4 = 3;

// Stream header option flags.
inline constexpr std::uint32_t stream_header_optionsf_timevalid = 0x00000080;
inline constexpr std::uint32_t stream_header_optionsf_durationvalid = 0x00000100;
inline constexpr std::uint32_t stream_header_optionsf_endofstream = 0x00000200;

// Node id meaning "the filter's own pins" in a topology connection.
inline constexpr std::uint32_t filter_node = 0xFFFFFFFF;

#pragma pack(push, 1)

struct ks_property {
  guid set;
  std::uint32_t id;
  std::uint32_t flags;
};
static_assert(sizeof(ks_property) == 24);

// The event to enable (input of the enable request).
struct ks_event {
  guid set;
  std::uint32_t id;
  std::uint32_t flags;
};
static_assert(sizeof(ks_event) == 24);

// How the event is signalled: the enable request's output, the disable
// request's input.
struct ks_event_data {
  std::uint32_t notification_type;
  std::uint32_t event_handle;
  std::uint32_t reserved[2];
};
static_assert(sizeof(ks_event_data) == 16);

struct ks_node_property {
  ks_property property;
  std::uint32_t node_id;
  std::uint32_t reserved;
};
static_assert(sizeof(ks_node_property) == 32);

struct ks_node_property_audio_channel {
  ks_node_property node_property;
  std::int32_t channel;
  std::uint32_t reserved;
};
static_assert(sizeof(ks_node_property_audio_channel) == 40);

// A property request addressed to one pin type of a filter.
struct ks_p_pin {
  ks_property property;
  std::uint32_t pin_id;
  std::uint32_t reserved;
};
static_assert(sizeof(ks_p_pin) == 32);

struct ks_multiple_item {
  std::uint32_t size;
  std::uint32_t count;
};
static_assert(sizeof(ks_multiple_item) == 8);

struct ks_pin_cinstances {
  std::uint32_t possible_count;
  std::uint32_t current_count;
};
static_assert(sizeof(ks_pin_cinstances) == 8);

struct ks_data_format {
  std::uint32_t format_size;
  std::uint32_t flags;
  std::uint32_t sample_size;
  std::uint32_t reserved;
  guid major_format;
  guid sub_format;
  guid specifier;
};
static_assert(sizeof(ks_data_format) == 64);
static_assert(offsetof(ks_data_format, major_format) == 16);
static_assert(offsetof(ks_data_format, sub_format) == 32);
static_assert(offsetof(ks_data_format, specifier) == 48);

// A data range has the data format's header layout.
using ks_data_range = ks_data_format;

struct ks_data_range_audio {
  ks_data_range data_range;
  std::uint32_t maximum_channels;
  std::uint32_t minimum_bits_per_sample;
  std::uint32_t maximum_bits_per_sample;
  std::uint32_t minimum_sample_frequency;
  std::uint32_t maximum_sample_frequency;
};
static_assert(sizeof(ks_data_range_audio) == 84);

struct ks_data_range_music {
  ks_data_range data_range;
  guid technology;
  std::uint32_t channels;
  std::uint32_t notes;
  std::uint32_t channel_mask;
};
static_assert(sizeof(ks_data_range_music) == 92);

inline constexpr std::uint16_t wave_format_tag_pcm = 0x0001;
inline constexpr std::uint16_t wave_format_tag_dolby_ac3_spdif = 0x0092;
inline constexpr std::uint16_t wave_format_tag_extensible = 0xFFFE;

struct wave_format_ex {
  std::uint16_t format_tag;
  std::uint16_t channels;
  std::uint32_t samples_per_sec;
  std::uint32_t avg_bytes_per_sec;
  std::uint16_t block_align;
  std::uint16_t bits_per_sample;
  std::uint16_t cb_size;
};
static_assert(sizeof(wave_format_ex) == 18);

struct wave_format_extensible {
  wave_format_ex format;
  std::uint16_t valid_bits_per_sample;  // also read as samples per block
  std::uint32_t channel_mask;
  guid sub_format;
};
static_assert(sizeof(wave_format_extensible) == 40);
static_assert(offsetof(wave_format_extensible, channel_mask) == 20);
static_assert(offsetof(wave_format_extensible, sub_format) == 24);

struct ks_data_format_wave_format_ex {
  ks_data_format data_format;
  wave_format_ex wave_format;
};
static_assert(sizeof(ks_data_format_wave_format_ex) == 82);

struct ks_data_format_wave_format_extensible {
  ks_data_format data_format;
  wave_format_extensible wave_format;
};
static_assert(sizeof(ks_data_format_wave_format_extensible) == 104);

struct ks_dsound_buffer_desc {
  std::uint32_t flags;
  std::uint32_t control;
  wave_format_ex wave_format;
};
static_assert(sizeof(ks_dsound_buffer_desc) == 26);

struct ks_data_format_dsound {
  ks_data_format data_format;
  ks_dsound_buffer_desc buffer_desc;
};
static_assert(sizeof(ks_data_format_dsound) == 90);

// The DirectSound form carrying the extensible wave format.
struct ks_data_format_dsound_extensible {
  ks_data_format data_format;
  std::uint32_t flags;
  std::uint32_t control;
  wave_format_extensible wave_format;
};
static_assert(sizeof(ks_data_format_dsound_extensible) == 112);

struct ks_identifier {
  guid set;
  std::uint32_t id;
  std::uint32_t flags;
};
static_assert(sizeof(ks_identifier) == 24);

// What a pin create carries, followed by the data format.
struct ks_pin_connect {
  ks_identifier interface;
  ks_identifier medium;
  std::uint32_t pin_id;
  std::uint32_t pin_to_handle;
  std::uint32_t priority_class;
  std::uint32_t priority_sub_class;
};
static_assert(sizeof(ks_pin_connect) == 64);
static_assert(offsetof(ks_pin_connect, pin_id) == 48);

struct ks_time {
  std::int64_t time;
  std::uint32_t numerator;
  std::uint32_t denominator;
};
static_assert(sizeof(ks_time) == 16);

// One frame's header as a caller submits it; the data pointer is a 32-bit
// field that the transport does not use (the bytes travel beside it).
struct ks_stream_header {
  std::uint32_t size;
  std::uint32_t type_specific_flags;
  ks_time presentation_time;
  std::int64_t duration;
  std::uint32_t frame_extent;
  std::uint32_t data_used;
  std::uint32_t data;
  std::uint32_t options_flags;
};
static_assert(sizeof(ks_stream_header) == 48);
static_assert(offsetof(ks_stream_header, frame_extent) == 32);

struct ks_audio_position {
  std::uint64_t play_offset;
  std::uint64_t write_offset;
};
static_assert(sizeof(ks_audio_position) == 16);

struct ks_property_description {
  std::uint32_t access_flags;
  std::uint32_t description_size;
  ks_identifier prop_type_set;
  std::uint32_t members_list_count;
  std::uint32_t reserved;
};
static_assert(sizeof(ks_property_description) == 40);

// Follows the description once per members list, with the list's members.
struct ks_property_members_header {
  std::uint32_t members_flags;
  std::uint32_t members_size;
  std::uint32_t members_count;
  std::uint32_t flags;
};
static_assert(sizeof(ks_property_members_header) == 16);

struct ks_property_stepping_long {
  std::uint32_t stepping_delta;
  std::uint32_t reserved;
  std::int32_t signed_minimum;
  std::int32_t signed_maximum;
};
static_assert(sizeof(ks_property_stepping_long) == 16);

#pragma pack(pop)

constexpr bool guid_matches(const guid& range_value, const guid& value) {
  return range_value == guid_null || value == guid_null || range_value == value;
}

}  // namespace ks
