/*
 * Drives a simulated kernel streaming device the way a Windows audio program would. Free functions
 * find interface paths through the setup API and build format blocks. ks_client then opens a
 * filter handle, negotiates a format by data intersection, opens a pin with that format, sets pin
 * states and queues frames. It keeps a map from each queued frame's token to its size so that
 * collecting can size the buffer the driver fills. open_filter must come before open_pin, and
 * open_pin before any state, frame or event call, because those use the pin handle.
 */
#include "platform/user/ks_client.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/core/clock.h"
#include "platform/ks/ks_guid.h"
#include "platform/user/setup_api.h"

namespace user {

std::vector<std::string> ks_interface_paths(const common::guid& category) {
  std::vector<std::string> paths;
  // Only present devices that expose the category's interface are listed; a set that cannot be
  // built gives an empty list.
  const hdevinfo set = setup_di_get_class_devs(&category, nullptr, digcf_present | digcf_deviceinterface);
  if (set == invalid_handle_value) return paths;
  // Enumeration stops at the first index the setup API rejects, so indices are dense from zero.
  for (std::uint32_t index = 0;; ++index) {
    sp_device_interface_data data{sizeof(data)};
    if (!setup_di_enum_device_interfaces(set, nullptr, &category, index, &data)) break;
    std::uint32_t needed = 0;
    // This first call passes no buffer and only learns the size the detail record needs; the
    // second call fills a buffer of that size.
    setup_di_get_device_interface_detail(set, &data, nullptr, 0, &needed, nullptr);
    std::vector<std::uint8_t> buffer(needed);
    auto* detail = reinterpret_cast<sp_device_interface_detail_data_a*>(buffer.data());
    // cb_size is the fixed record size, not the buffer size, because the path runs on past the
    // record's end inside the buffer.
    detail->cb_size = sizeof(sp_device_interface_detail_data_a);
    if (setup_di_get_device_interface_detail(set, &data, detail, needed, nullptr, nullptr))
      paths.emplace_back(detail->device_path);
  }
  // The set is destroyed after every path string has been copied out, so the returned strings do
  // not depend on it.
  setup_di_destroy_device_info_list(set);
  return paths;
}

std::string ks_filter_path(std::string_view reference) {
  // The suffix is a backslash plus the lower-cased reference. For example, reference "Wave"
  // becomes "\wave", which matches a path ending in "...\wave" but not one ending in "...\mywave".
  std::string suffix = "\\";
  for (char c : reference) suffix += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Render interfaces are searched before capture interfaces, and the first match wins.
  for (const common::guid* category : {&ks::category_render, &ks::category_capture})
    for (const std::string& path : ks_interface_paths(*category))
      if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), std::string::npos, suffix) == 0)
        return path;
  return {};
}

std::vector<std::uint8_t> ks_pcm_format(std::uint16_t channels, std::uint32_t rate, std::uint16_t container_bits,
                                        std::uint16_t valid_bits) {
  ks::ks_data_format_wave_format_extensible format{};
  format.data_format.format_size = sizeof(format);
  format.data_format.major_format = ks::dataformat_type_audio;
  format.data_format.sub_format = ks::dataformat_subtype_pcm;
  format.data_format.specifier = ks::dataformat_specifier_waveformatex;
  // Block alignment is the bytes per frame of all channels. For example, 2 channels of 16-bit
  // containers give 2*16/8 = 4, so at 48000 Hz the average byte rate is 48000*4 = 192000.
  const auto block = static_cast<std::uint16_t>(channels * container_bits / 8);
  format.data_format.sample_size = block;
  format.wave_format.format = {ks::wave_format_tag_extensible, channels, rate, rate * block, block, container_bits, 22};
  format.wave_format.valid_bits_per_sample = valid_bits;
  format.wave_format.channel_mask = channels == 1 ? 0x4 : 0x3;
  format.wave_format.sub_format = ks::dataformat_subtype_pcm;
  // The format struct is returned byte for byte, so its size field matches the vector's length.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&format);
  return {bytes, bytes + sizeof(format)};
}

// A music format has no specifier, so the block is just the bare data-format header.
std::vector<std::uint8_t> ks_midi_format() {
  ks::ks_data_format format{};
  format.format_size = sizeof format;
  format.major_format = ks::dataformat_type_music;
  format.sub_format = ks::dataformat_subtype_midi;
  format.specifier = ks::dataformat_specifier_none;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&format);
  return {bytes, bytes + sizeof format};
}

ks_client::~ks_client() { close(); }

std::uint32_t ks_client::open_filter(const std::string& path) {
  // Any earlier pin and filter are closed first, so reopening never leaks a handle.
  close();
  filter_ = create_file(path.c_str(), generic_read | generic_write, file_share_read | file_share_write,
                        open_existing, file_flag_overlapped);
  return filter_ == invalid_handle_value ? get_last_error() : error_success;
}

std::uint32_t ks_client::property(const void* request, std::uint32_t request_size, void* data,
                                  std::uint32_t data_size, std::uint32_t* returned, bool on_pin) {
  std::uint32_t count = 0;
  // The request and the data travel as the input and output buffers of one property I/O control.
  // The byte count is reported even when the call fails, so a warning such as error_more_data
  // still tells the caller the size it needs.
  const bool ok =
      device_io_control(on_pin ? pin_ : filter_, ks::ioctl_ks_property, request, request_size, data, data_size, &count);
  if (returned != nullptr) *returned = count;
  return ok ? error_success : get_last_error();
}

std::uint32_t ks_client::intersect(std::uint32_t pin_id, const ks::ks_data_range_audio& range,
                                   std::vector<std::uint8_t>* format) {
#pragma pack(push, 1)
  struct {
    ks::ks_p_pin pin;
    ks::ks_multiple_item list;
    ks::ks_data_range_audio range;
  } request{};
#pragma pack(pop)
  // The request packs the pin property, then a multiple-item header, then one audio range. pack(1)
  // keeps them adjacent with no padding, as the driver reads them.
  request.pin.property = {ks::propsetid_pin, ks::property_pin_dataintersection, ks::property_type_get};
  request.pin.pin_id = pin_id;
  // The list header's size counts the header itself plus the one range that follows, and its count
  // is 1.
  request.list = {sizeof(request.list) + sizeof(range), 1};
  request.range = range;
  std::uint32_t needed = 0;
  // The first query has no output buffer and is expected to answer error_more_data together with
  // the size of the resulting format.
  std::uint32_t code = property(&request, sizeof(request), nullptr, 0, &needed);
  // Success on a zero-length output means no format can be returned, so it is answered as
  // error_invalid_function. Any other error is passed through unchanged.
  if (code != error_more_data) return code == error_success ? error_invalid_function : code;
  format->assign(needed, 0);
  std::uint32_t returned = 0;
  code = property(&request, sizeof(request), format->data(), needed, &returned);
  // The vector is trimmed to the bytes actually written, which can be fewer than the size
  // announced by the first query.
  format->resize(returned);
  return code;
}

std::uint32_t ks_client::open_pin(std::uint32_t pin_id, const std::vector<std::uint8_t>& format) {
  // Opening a pin replaces any previous pin and drops the extents of that pin's frames.
  close_pin();
  // The create block is the connect record followed directly by the format bytes, the layout
  // ks_create_pin expects.
  std::vector<std::uint8_t> create(sizeof(ks::ks_pin_connect) + format.size());
  ks::ks_pin_connect connect{};
  connect.pin_id = pin_id;
  connect.priority_class = 1;
  connect.priority_sub_class = 1;
  std::memcpy(create.data(), &connect, sizeof(connect));
  std::memcpy(create.data() + sizeof(connect), format.data(), format.size());
  return ks_create_pin(filter_, reinterpret_cast<const ks::ks_pin_connect*>(create.data()),
                       generic_read | generic_write, &pin_);
}

std::uint32_t ks_client::set_state(ks::ks_state state) {
  ks::ks_property request{ks::propsetid_connection, ks::property_connection_state, ks::property_type_set};
  auto value = static_cast<std::uint32_t>(state);
  // State is a pin property, so the request goes to the pin handle rather than the filter.
  return property(&request, sizeof(request), &value, sizeof(value), nullptr, true);
}

std::uint32_t ks_client::get_state(ks::ks_state* state) {
  ks::ks_property request{ks::propsetid_connection, ks::property_connection_state, ks::property_type_get};
  std::uint32_t value = 0;
  const std::uint32_t code = property(&request, sizeof(request), &value, sizeof(value), nullptr, true);
  // *state is written only on success; on failure the caller's value is left as it was.
  if (code == error_success) *state = static_cast<ks::ks_state>(value);
  return code;
}

std::uint32_t ks_client::push(const std::vector<std::uint8_t>& bytes, std::uint64_t* token,
                              std::uint32_t options_flags) {
  ks::ks_stream_header header{};
  header.size = sizeof(header);
  // A pushed frame is full: both its extent and its data_used equal the byte count.
  header.frame_extent = static_cast<std::uint32_t>(bytes.size());
  header.data_used = header.frame_extent;
  header.options_flags = options_flags;
  const std::uint32_t code = ks_submit_frame(pin_, ks::ioctl_ks_write_stream, header, bytes.data(), token);
  // The size is remembered only for frames that were actually queued, keyed by the token the
  // submit call assigned.
  if (code == error_success) extents_[*token] = header.frame_extent;
  return code;
}

std::uint32_t ks_client::pull(std::uint32_t size, std::uint64_t* token) {
  ks::ks_stream_header header{};
  header.size = sizeof(header);
  header.frame_extent = size;
  // data_used stays 0 and the zero-filled buffer only gives the frame its extent; the driver fills
  // the frame and reports what it used when the frame is collected.
  std::vector<std::uint8_t> room(size, 0);
  const std::uint32_t code = ks_submit_frame(pin_, ks::ioctl_ks_read_stream, header, room.data(), token);
  if (code == error_success) extents_[*token] = size;
  return code;
}

std::uint32_t ks_client::collect(std::uint64_t token, std::vector<std::uint8_t>* bytes,
                                 ks::ks_stream_header* header_out) {
  ks::ks_stream_header header{};
  auto extent = extents_.find(token);
  // An unknown token gets an empty buffer, so its completion code and header can still be read but
  // no bytes come back.
  std::vector<std::uint8_t> data(extent == extents_.end() ? 0 : extent->second);
  const std::uint32_t code =
      ks_collect_frame(pin_, token, &header, data.data(), static_cast<std::uint32_t>(data.size()));
  // A pending frame keeps its extent entry, so a later collect can size its buffer again.
  if (code == error_io_pending) return code;
  // Once a frame has completed its token is forgotten, and collecting it a second time gets an
  // empty buffer.
  if (extent != extents_.end()) extents_.erase(extent);
  // The bytes returned are data_used, clipped to the buffer. For example, a frame pulled with 4096
  // bytes of which the driver used 1000 yields 1000 bytes.
  if (bytes != nullptr) bytes->assign(data.begin(), data.begin() + std::min<std::size_t>(header.data_used, data.size()));
  if (header_out != nullptr) *header_out = header;
  return code;
}

std::uint32_t ks_client::wait(std::uint64_t token, std::uint32_t timeout_ms, std::vector<std::uint8_t>* bytes,
                              ks::ks_stream_header* header) {
  platform::clock& clock = platform::the_clock();
  // The deadline is fixed once, before the first try, so the total wait does not grow with the
  // number of retries.
  const std::int64_t deadline = clock.deadline_after_ms(timeout_ms);
  for (;;) {
    const std::uint32_t code = collect(token, bytes, header);
    // collect runs at least once, even with a zero timeout. Once the deadline has passed, the last
    // code, error_io_pending, is returned.
    if (code != error_io_pending || clock.now() >= deadline) return code;
    clock.sleep_ms(1);
  }
}

std::uint32_t ks_client::enable_end_of_stream_event(handle event) {
  const ks::ks_event request{ks::eventsetid_connection, ks::event_connection_endofstream, ks::event_type_enable};
  ks::ks_event_data data{ks::event_notify_event_handle, event, {0, 0}};
  std::uint32_t returned = 0;
  // The enable request travels as input, and the event data (notify-by-handle with the caller's
  // event) as the output buffer.
  return device_io_control(pin_, ks::ioctl_ks_enable_event, &request, sizeof(request), &data, sizeof(data), &returned)
             ? error_success
             : get_last_error();
}

std::uint32_t ks_client::disable_end_of_stream_event(handle event) {
  ks::ks_event_data data{ks::event_notify_event_handle, event, {0, 0}};
  std::uint32_t returned = 0;
  // Disabling passes only the event data as input, with no request record; that data names the
  // same event that was enabled.
  return device_io_control(pin_, ks::ioctl_ks_disable_event, &data, sizeof(data), nullptr, 0, &returned)
             ? error_success
             : get_last_error();
}

void ks_client::close_pin() {
  // Extents belong to the pin's frames, so they are cleared whenever the pin goes away.
  extents_.clear();
  if (pin_ != invalid_handle_value) close_handle(pin_);
  pin_ = invalid_handle_value;
}

void ks_client::close() {
  // The pin is closed before the filter it was created on.
  close_pin();
  if (filter_ != invalid_handle_value) close_handle(filter_);
  filter_ = invalid_handle_value;
}

}  // namespace user
