/*
 * Fixes the layout of every record passed through the private control requests, together with the
 * operation codes and flag bits each record carries. Each struct is followed by static_asserts on
 * its size and field offsets, so resizing or moving a field stops the build instead of shifting
 * the bytes the other side reads. Four records are only a header with data after it:
 * parameter_request and bus_request_head are followed by data_length bytes, group_status_request
 * by count status entries, and vendor_request by its data. The in and out markers on fields tell
 * which side fills them.
 */
#pragma once
// Records of the private control requests, byte-exact on both sides of the
// kernel boundary: packed, little-endian, 32-bit words. A text field of n
// bytes holds at most n - 1 characters and a NUL (see bounded_text.h).

#include <cstddef>
#include <cstdint>

#include "common/control_request.h"

namespace common {

#pragma pack(push, 1)

// ctrl_open
struct open_request {
  char client_identity[64];  // in
  char driver_identity[64];  // out
  std::uint32_t session_id;  // out
};
// The offsets follow from the sizes: 64 + 64 puts session_id at 128, and its 4 bytes bring the
// record to 132.
static_assert(sizeof(open_request) == 132);
static_assert(offsetof(open_request, driver_identity) == 64);
static_assert(offsetof(open_request, session_id) == 128);

// ctrl_parameter: this header, then data_length bytes of data.
inline constexpr std::uint32_t parameter_op_get_driver = 1;
// Odd codes address driver-wide values and even codes the device's, paired as get, set and delete.
inline constexpr std::uint32_t parameter_op_get_device = 2;
inline constexpr std::uint32_t parameter_op_set_driver = 3;
inline constexpr std::uint32_t parameter_op_set_device = 4;
inline constexpr std::uint32_t parameter_op_delete_driver = 5;
inline constexpr std::uint32_t parameter_op_delete_device = 6;
inline constexpr std::uint32_t parameter_type_number = 1;  // 32-bit
// A text "abc" therefore travels with data_length 3, and no NUL appears in the data.
inline constexpr std::uint32_t parameter_type_text = 2;    // sent without its NUL
inline constexpr std::uint32_t parameter_type_bytes = 4;

// The value's bytes come straight after this 76-byte header, so setting a 32-bit number takes 76 +
// 4 = 80 bytes with data_length 4.
struct parameter_request {
  std::uint32_t op;
  char name[64];
  std::uint32_t value_type;
  std::uint32_t data_length;  // bytes
};
static_assert(sizeof(parameter_request) == 76);
static_assert(offsetof(parameter_request, name) == 4);
static_assert(offsetof(parameter_request, value_type) == 68);
static_assert(offsetof(parameter_request, data_length) == 72);

// Codes for ru_param_descriptor::widget.
inline constexpr std::uint32_t param_widget_drop_down = 0;
inline constexpr std::uint32_t param_widget_radio = 1;
inline constexpr std::uint32_t param_widget_check_box = 2;
inline constexpr std::uint32_t param_widget_spin = 3;
inline constexpr std::uint32_t param_widget_hidden = 4;  // any other value is not shown either
inline constexpr std::uint32_t param_value_range = 0;
inline constexpr std::uint32_t param_value_bit_mask = 1;  // allowed bits in the minimum field

// One parameter as returned by ctrl_param_descriptor: 64 + 4 + 4 + 32 + 256 bytes put minimum at
// 360, and three 32-bit bounds bring the record to 372.
struct ru_param_descriptor {
  char name[64];  // registry value name
  std::uint32_t value_kind;
  std::uint32_t widget;
  char label[32];
  // For example "Low\0High\0\0" uses 4 + 5 + 1 = 10 bytes; all names together with the closing
  // empty name must fit in 256.
  char options[256];  // NUL-ended names, ended by an empty name
  // Signed, unlike most numeric fields here, so these bounds may be negative.
  std::int32_t minimum;
  std::int32_t maximum;
  std::int32_t step;
};
static_assert(sizeof(ru_param_descriptor) == 372);
static_assert(offsetof(ru_param_descriptor, value_kind) == 64);
static_assert(offsetof(ru_param_descriptor, widget) == 68);
static_assert(offsetof(ru_param_descriptor, label) == 72);
static_assert(offsetof(ru_param_descriptor, options) == 104);
static_assert(offsetof(ru_param_descriptor, minimum) == 360);
static_assert(offsetof(ru_param_descriptor, maximum) == 364);
static_assert(offsetof(ru_param_descriptor, step) == 368);

// ctrl_param_descriptor
inline constexpr std::uint32_t param_kind_driver = 1;
// Values of param_descriptor_request::kind, choosing the driver-wide or the device parameter list
// that index counts through.
inline constexpr std::uint32_t param_kind_device = 2;

// Embeds the whole descriptor after two words, so each descriptor offset shifts by 8 and the
// record is 8 + 372 = 380 bytes.
struct param_descriptor_request {
  std::uint32_t kind;   // in
  // One descriptor comes back per request, so reading n descriptors takes n requests with index 0
  // to n - 1.
  std::uint32_t index;  // in, from 0
  ru_param_descriptor descriptor;  // out
};
static_assert(sizeof(param_descriptor_request) == 380);
static_assert(offsetof(param_descriptor_request, index) == 4);
static_assert(offsetof(param_descriptor_request, descriptor) == 8);

// ctrl_driver_info
struct driver_info {
  // 392 is 4 + 64 + 4 + 5 × 64: the size word, the file name, the build number and five 64-byte
  // fields.
  std::uint32_t size;  // 392
  char file_name[64];
  std::uint32_t build_number;
  char version[64];
  char framework_version[64];
  char build_date[64];
  char legal_notice[64];
  std::uint8_t reserved[64];  // zero
};
static_assert(sizeof(driver_info) == 392);
static_assert(offsetof(driver_info, file_name) == 4);
static_assert(offsetof(driver_info, build_number) == 68);
static_assert(offsetof(driver_info, version) == 72);
static_assert(offsetof(driver_info, framework_version) == 136);
static_assert(offsetof(driver_info, build_date) == 200);
static_assert(offsetof(driver_info, legal_notice) == 264);
static_assert(offsetof(driver_info, reserved) == 328);

// ctrl_device_info
inline constexpr std::uint32_t engine_kind_other = 0;
// engine_kind_* values go in device_info::kind and audio_kind_* values in device_info::audio_kind.
inline constexpr std::uint32_t engine_kind_audio = 1;
inline constexpr std::uint32_t engine_kind_midi = 2;
inline constexpr std::uint32_t audio_kind_pcm = 1;
inline constexpr std::uint32_t audio_kind_digital = 2;

// Six 32-bit words then four 64-byte texts: 24 + 4 × 64 = 280 bytes, with hardware_id at 24.
struct device_info {
  std::uint32_t kind;
  std::uint32_t audio_kind;
  std::uint32_t input_channels;
  std::uint32_t output_channels;
  // Rate bits from sample_rates.h: a device offering 48 and 96 kHz reports rate_bit_48000 |
  // rate_bit_96000 = 0x24.
  std::uint32_t rate_mask;           // rate bits
  // Sample-format bits from sample_rates.h, e.g. 0x5 for 16-bit together with 24 in 32.
  std::uint32_t sample_format_mask;  // sample-format bits
  char hardware_id[64];              // format_usb_hardware_id
  char product_name[64];
  char serial_number[64];
  char manufacturer[64];
};
static_assert(sizeof(device_info) == 280);
static_assert(offsetof(device_info, audio_kind) == 4);
static_assert(offsetof(device_info, input_channels) == 8);
static_assert(offsetof(device_info, output_channels) == 12);
static_assert(offsetof(device_info, rate_mask) == 16);
static_assert(offsetof(device_info, sample_format_mask) == 20);
static_assert(offsetof(device_info, hardware_id) == 24);
static_assert(offsetof(device_info, product_name) == 88);
static_assert(offsetof(device_info, serial_number) == 152);
static_assert(offsetof(device_info, manufacturer) == 216);

// ctrl_device_info_ex
inline constexpr std::uint32_t bus_usb = 2;

struct device_info_ex {
  // Six 4-byte words, so size holds sizeof(device_info_ex).
  std::uint32_t size;  // 24
  // A bus code such as bus_usb.
  std::uint32_t bus;
  std::uint32_t flags;
  std::int32_t firmware_major;
  std::uint32_t firmware_revision;
  std::uint32_t reserved;
};
static_assert(sizeof(device_info_ex) == 24);
static_assert(offsetof(device_info_ex, bus) == 4);
static_assert(offsetof(device_info_ex, flags) == 8);
static_assert(offsetof(device_info_ex, firmware_major) == 12);
static_assert(offsetof(device_info_ex, firmware_revision) == 16);
static_assert(offsetof(device_info_ex, reserved) == 20);

// ctrl_usb_info, from the USB device descriptor
struct device_info_usb {
  // Copied from the USB device descriptor, whose 16-bit fields are little-endian like the rest of
  // the record.
  std::uint16_t vendor_id;
  std::uint16_t product_id;
  std::uint16_t device_release;  // bcdDevice
  // Binary-coded decimal as in the USB descriptor: USB 2.0 reads 0x0200.
  std::uint16_t usb_release;     // bcdUSB
  std::uint8_t device_class;
  std::uint8_t device_subclass;
  std::uint8_t device_protocol;
  std::uint8_t max_packet_size0;
  std::uint8_t configuration_count;
  // Rounds the 13 bytes of fields up to 14.
  std::uint8_t pad;  // not written
};
static_assert(sizeof(device_info_usb) == 14);
static_assert(offsetof(device_info_usb, product_id) == 2);
static_assert(offsetof(device_info_usb, device_release) == 4);
static_assert(offsetof(device_info_usb, usb_release) == 6);
static_assert(offsetof(device_info_usb, device_class) == 8);
static_assert(offsetof(device_info_usb, device_subclass) == 9);
static_assert(offsetof(device_info_usb, device_protocol) == 10);
static_assert(offsetof(device_info_usb, max_packet_size0) == 11);
static_assert(offsetof(device_info_usb, configuration_count) == 12);
static_assert(offsetof(device_info_usb, pad) == 13);

// ctrl_latencies, frames at the current rate
struct latency_info_t {
  // In frames, so time is frames over rate: 480 frames at 48000 Hz is 10 ms.
  std::uint32_t input_latency;
  std::uint32_t output_latency;
  std::uint32_t extra_input_latency;
  std::uint32_t extra_output_latency;
};
static_assert(sizeof(latency_info_t) == 16);
static_assert(offsetof(latency_info_t, output_latency) == 4);
static_assert(offsetof(latency_info_t, extra_input_latency) == 8);
static_assert(offsetof(latency_info_t, extra_output_latency) == 12);

// Filled for clocksource_op_get as the status field of clocksource_request.
struct clock_status_t {
  std::uint32_t valid;
  std::uint32_t nominal_rate;
  std::uint32_t measured_rate;  // Hz
  std::uint32_t second_rate;    // no defined meaning
  std::uint32_t locked;
  std::uint32_t error;
};
static_assert(sizeof(clock_status_t) == 24);
static_assert(offsetof(clock_status_t, nominal_rate) == 4);
static_assert(offsetof(clock_status_t, measured_rate) == 8);
static_assert(offsetof(clock_status_t, second_rate) == 12);
static_assert(offsetof(clock_status_t, locked) == 16);
static_assert(offsetof(clock_status_t, error) == 20);

// ctrl_clocksource
inline constexpr std::uint32_t clocksource_op_get = 0;
inline constexpr std::uint32_t clocksource_op_set = 1;
inline constexpr std::uint32_t clocksource_op_get_mask = 2;
inline constexpr std::uint32_t clocksource_op_get_name = 3;
// Source codes are single bits so that clocksource_op_get_mask can report several at once:
// internal together with word clock gives 0x1 | 0x4 = 0x5.
inline constexpr std::uint32_t clock_source_internal = 1;
inline constexpr std::uint32_t clock_source_spdif = 2;
inline constexpr std::uint32_t clock_source_word_clock = 4;
inline constexpr std::uint32_t clock_source_adat = 8;
inline constexpr std::uint32_t clock_source_syt = 16;
inline constexpr std::uint32_t clock_source_tdif = 32;
inline constexpr std::uint32_t clock_source_device = 0x8000;

// One record for all four ops; which of value, name and status carry a result depends on op, as
// the field comments say: 4 + 4 + 64 + 24 = 96 bytes.
struct clocksource_request {
  std::uint32_t op;
  std::uint32_t value;  // source (ops 0, 1, 3) or mask (op 2)
  char name[64];        // out for op 3
  clock_status_t status;  // out for op 0
};
static_assert(sizeof(clocksource_request) == 96);
static_assert(offsetof(clocksource_request, value) == 4);
static_assert(offsetof(clocksource_request, name) == 8);
static_assert(offsetof(clocksource_request, status) == 72);

// ctrl_samplerate
inline constexpr std::uint32_t samplerate_op_get = 0;        // value: Hz
inline constexpr std::uint32_t samplerate_op_set = 1;        // value: Hz
inline constexpr std::uint32_t samplerate_op_get_mask = 2;   // value: rate bits

// value holds Hz for ops 0 and 1, e.g. 48000, but rate bits for op 2, e.g. 0x7 for 32, 44.1 and 48
// kHz.
struct samplerate_request {
  std::uint32_t op;
  std::uint32_t value;
};
static_assert(sizeof(samplerate_request) == 8);
static_assert(offsetof(samplerate_request, value) == 4);

// ctrl_reset
inline constexpr std::uint32_t reset_op_run_stage = 0;
inline constexpr std::uint32_t reset_op_mark_session = 1;

struct reset_request {
  std::uint32_t op;
  std::uint32_t stage;  // 1 to 3
};
static_assert(sizeof(reset_request) == 8);
static_assert(offsetof(reset_request, stage) == 4);

// ctrl_buffer_limits, frames per channel buffer
struct buffer_limits_request {
  // A single rate bit, e.g. rate_bit_48000 = 0x4; the four limits come back for that rate.
  std::uint32_t rate_bit;  // in
  std::uint32_t granularity;
  std::uint32_t minimum;
  std::uint32_t maximum;
  std::uint32_t preferred;
};
static_assert(sizeof(buffer_limits_request) == 20);
static_assert(offsetof(buffer_limits_request, granularity) == 4);
static_assert(offsetof(buffer_limits_request, minimum) == 8);
static_assert(offsetof(buffer_limits_request, maximum) == 12);
static_assert(offsetof(buffer_limits_request, preferred) == 16);

// Filled by no device of this driver; begins with a NUL-terminated channel name.
struct channel_info_t {
  char data[68];
};
static_assert(sizeof(channel_info_t) == 68);

// ctrl_1394_info: a FireWire device's identity. Only the vendor and model
// words are read on this side; the rest is carried whole.
struct device_info_1394 {
  // The 12 leading bytes place vendor at 12 and model at 16; with the 60 trailing bytes the record
  // is 80 bytes.
  std::uint8_t head[12];
  std::uint32_t vendor;
  std::uint32_t model;
  std::uint8_t rest[60];
};
static_assert(sizeof(device_info_1394) == 80);
static_assert(offsetof(device_info_1394, vendor) == 12);
static_assert(offsetof(device_info_1394, model) == 16);

// ctrl_1394_bus: this head, then data_length bytes of data whose 32-bit
// words travel in bus (big-endian) order.
inline constexpr std::uint32_t bus_op_read_register = 1;
inline constexpr std::uint32_t bus_op_write_register = 2;
inline constexpr std::uint32_t bus_op_async_read = 4;
inline constexpr std::uint32_t bus_op_async_write = 5;
inline constexpr std::uint32_t bus_op_compare_swap = 6;

// Header of every ctrl_1394_bus op; a 4-byte payload makes 24 + 4 = 28 bytes, the size of
// bus_compare_swap_request.
struct bus_request_head {
  std::uint32_t op;
  std::uint32_t register_offset;  // register operations
  std::uint32_t data_length;      // bytes
  std::uint32_t address_first;    // the bus address's first word
  std::uint32_t address_second;   // and its second
  std::uint32_t compare_value;    // compare-and-swap only, else 0
};
static_assert(sizeof(bus_request_head) == 24);
static_assert(offsetof(bus_request_head, register_offset) == 4);
static_assert(offsetof(bus_request_head, data_length) == 8);
static_assert(offsetof(bus_request_head, address_first) == 12);
static_assert(offsetof(bus_request_head, address_second) == 16);
static_assert(offsetof(bus_request_head, compare_value) == 20);

struct bus_compare_swap_request {
  bus_request_head head;  // data_length 4
  // Big-endian unlike the header: the value 1 travels as bytes 00 00 00 01.
  std::uint32_t data;     // bus order
};
static_assert(sizeof(bus_compare_swap_request) == 28);
static_assert(offsetof(bus_compare_swap_request, data) == 24);

// ctrl_avc_command and ctrl_avc_response
inline constexpr std::size_t avc_frame_bytes = 258;
inline constexpr std::uint8_t avc_response_interim = 0x0F;
inline constexpr std::uint8_t avc_response_in_transition = 0x0B;

// first, second and third take 6 bytes, so frame starts at 6 and length at 6 + 258 = 264;
// response_code and 3 reserved bytes close the record at 272.
struct avc_request {
  std::uint32_t first;
  std::uint8_t second;
  std::uint8_t third;
  std::uint8_t frame[avc_frame_bytes];  // command out, response back
  std::uint32_t length;                 // command length; before a poll the caller's capacity
  std::uint8_t response_code;
  std::uint8_t reserved[3];
};
static_assert(sizeof(avc_request) == 272);
static_assert(offsetof(avc_request, second) == 4);
static_assert(offsetof(avc_request, third) == 5);
static_assert(offsetof(avc_request, frame) == 6);
static_assert(offsetof(avc_request, length) == 264);
static_assert(offsetof(avc_request, response_code) == 268);
static_assert(offsetof(avc_request, reserved) == 269);

// ctrl_describe_channel
struct channel_info_request {
  // The 4-byte index plus the 68-byte channel_info_t make 72 bytes.
  std::uint32_t channel_index;  // in, written back
  channel_info_t info;          // out
};
static_assert(sizeof(channel_info_request) == 72);
static_assert(offsetof(channel_info_request, info) == 4);

// ctrl_input_monitoring: five arguments passed on in record order
struct input_monitoring_request {
  std::int32_t arguments[5];
};
static_assert(sizeof(input_monitoring_request) == 20);

// ctrl_streaming_status
inline constexpr std::uint32_t stream_direction_output = 1;
inline constexpr std::uint32_t stream_direction_input = 2;

// Four words put the 64-bit stream_position at offset 16; transfer_count and 20 reserved bytes
// bring the entry to 16 + 8 + 4 + 20 = 48.
struct streaming_status_entry {
  std::uint32_t valid;
  std::uint32_t error;
  std::uint32_t index;
  std::uint32_t direction;
  // In 100-ns units one second of streaming adds 10,000,000.
  std::uint64_t stream_position;  // 100-ns units
  std::uint32_t transfer_count;
  std::uint8_t reserved[20];
};
static_assert(sizeof(streaming_status_entry) == 48);
static_assert(offsetof(streaming_status_entry, error) == 4);
static_assert(offsetof(streaming_status_entry, index) == 8);
static_assert(offsetof(streaming_status_entry, direction) == 12);
static_assert(offsetof(streaming_status_entry, stream_position) == 16);
static_assert(offsetof(streaming_status_entry, transfer_count) == 24);
static_assert(offsetof(streaming_status_entry, reserved) == 28);

inline constexpr std::size_t streaming_status_entry_count = 10;

// A fixed array of ten 48-byte entries, 480 bytes in all.
struct streaming_status_t {
  streaming_status_entry entries[streaming_status_entry_count];
};
static_assert(sizeof(streaming_status_t) == 480);

// ctrl_client_query
inline constexpr std::uint32_t client_query_answer = 0x12345678;

struct client_plugin_query {
  std::uint32_t query;  // 0 in, client_query_answer out
  std::uint32_t reserved;
};
static_assert(sizeof(client_plugin_query) == 8);
static_assert(offsetof(client_plugin_query, reserved) == 4);

// ctrl_notification
inline constexpr std::uint32_t notification_op_register = 1;
inline constexpr std::uint32_t notification_op_unregister = 2;

struct notification_request {
  std::uint32_t op;
  std::uint32_t event_handle;  // the caller's event (op 1)
  std::int32_t reserved;
};
static_assert(sizeof(notification_request) == 12);
static_assert(offsetof(notification_request, event_handle) == 4);
static_assert(offsetof(notification_request, reserved) == 8);

// ctrl_join and ctrl_release
struct group_token_request {
  std::uint32_t token;  // 0 in a join creates a group
};
static_assert(sizeof(group_token_request) == 4);

// One member device's status entry; only moved, never read, by the package.
struct device_status_t {
  std::uint8_t data[48];
};
static_assert(sizeof(device_status_t) == 48);

// ctrl_get_status: this header, then count device_status_t entries.
struct group_status_request {
  // Both ways: the caller sets how many entries it wants and reads back how many were written. The
  // buffer after this 8-byte header holds count × 48 bytes, so asking for 4 takes 8 + 4 × 48 = 200
  // bytes.
  std::uint32_t count;  // in: wanted; out: written
  std::uint32_t token;
};
static_assert(sizeof(group_status_request) == 8);
static_assert(offsetof(group_status_request, token) == 4);

// ctrl_vendor: this header, then the data.
struct vendor_request {
  std::uint32_t tag;  // vendor_tag_*
  std::uint32_t op;
};
static_assert(sizeof(vendor_request) == 8);
static_assert(offsetof(vendor_request, op) == 4);

// Answer of vendor_tag_status / vendor_op_status_read.
struct vendor_status_answer {
  vendor_request header;
  // Ten 32-bit words after the repeated 8-byte header make 8 + 10 × 4 = 48 bytes.
  std::uint32_t status[10];
};
static_assert(sizeof(vendor_status_answer) == 48);
static_assert(offsetof(vendor_status_answer, status) == 8);

#pragma pack(pop)

}  // namespace common
