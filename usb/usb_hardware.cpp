// The USB device's bus side: hardware init and release, the descriptor
// parse into the interface table, the streaming alternate settings, and
// the buffer limits and latencies that follow from the rates.

#include <cstring>

#include "common/package_constants.h"
#include "common/sample_rates.h"
#include "platform/usb/usb_descriptors.h"
#include "usb/string_descriptor.h"
#include "usb/usb_audio_device.h"

namespace usb {
namespace {

namespace pu = platform::usb;

// The rate get_latencies assumes when the device mutex cannot be taken at once or no isochronous
// audio engine reports a rate above zero.
constexpr std::uint32_t default_latency_rate = 48000;

std::u16string device_string(urb_channel& io, std::uint8_t index) {
  std::u16string text = io.get_string(index);
  strip_trailing_blanks(text);
  return text;
}

}  // namespace

// Cached on first success; while there is no class device it stays null and is looked up again on
// the next call.
pu::usb_bus_device* UsbAudioDevice::bus() {
  if (!bus_ && class_device()) bus_ = static_cast<pu::usb_bus_device*>(class_device()->physical_device);
  return bus_;
}

// Reads the device descriptor, records the identity, refuses unsupported devices, then reads the
// whole configuration descriptor and selects it; the device counts as initialised only once that
// selection succeeds.
nt_status UsbAudioDevice::hardware_init() {
  io_.attach(bus());
  std::uint32_t received = 0;
  nt_status status = io_.get_descriptor(pu::descriptor_type_device, 0, 0, device_descriptor_,
                                        sizeof device_descriptor_, received);
  if (!common::nt_success(status)) return status;
  // The fields below are read at fixed offsets up to 17, so a shorter reply is refused before any
  // of them is touched.
  if (received < sizeof device_descriptor_) return common::status_unsuccessful;
  const std::uint8_t* d = device_descriptor_;
  common::device_info_usb identity{};
  identity.usb_release = pu::read_le16(d + 2);
  identity.device_class = d[4];
  identity.device_subclass = d[5];
  identity.device_protocol = d[6];
  identity.max_packet_size0 = d[7];
  identity.vendor_id = pu::read_le16(d + 8);
  identity.product_id = pu::read_le16(d + 10);
  identity.device_release = pu::read_le16(d + 12);
  identity.configuration_count = d[17];
  const std::u16string manufacturer = device_string(io_, d[14]);
  const std::u16string product = device_string(io_, d[15]);
  const std::u16string serial = device_string(io_, d[16]);
  // The identity is recorded before the support check, so a refused device still reports who it
  // is.
  set_usb_identity(identity, manufacturer, product, serial);

  if (!common::is_supported_usb_device(identity.vendor_id, identity.product_id)) return common::status_not_supported;
  if (identity.configuration_count == 0) return common::status_unsuccessful;

  // Read in two steps: the fixed header first, whose total length at offset 2 sizes the second
  // read. A total of 180 gives a 180-byte buffer; a total smaller than the header still gets the
  // header's size.
  std::uint8_t head[pu::configuration_descriptor_size] = {};
  status = io_.get_descriptor(pu::descriptor_type_configuration, 0, 0, head, sizeof head, received);
  if (!common::nt_success(status)) return status;
  if (received < sizeof head) return common::status_unsuccessful;
  std::vector<std::uint8_t> whole(std::max<std::size_t>(pu::read_le16(head + 2), sizeof head));
  status = io_.get_descriptor(pu::descriptor_type_configuration, 0, 0, whole.data(),
                              static_cast<std::uint32_t>(whole.size()), received);
  if (!common::nt_success(status)) return status;
  whole.resize(received);  // only what the device sent is ever read
  configuration_ = std::move(whole);
  (void)io_.get_string(configuration_.size() > 6 ? configuration_[6] : 0);
  status = io_.select_configuration(configuration_.data(), configuration_.size());
  if (common::nt_success(status)) set_hardware_initialised(true);
  return status;
}

// Streaming stops first, while the engines still hold pipes; engines are unlinked from a copy of
// the list, so the walk does not rely on the device's list staying as it was.
void UsbAudioDevice::hardware_release() {
  stop_streaming();
  for (const auto& engine : std::vector<std::shared_ptr<stream_engine>>(engines())) unlink_engine(engine);
  release_midi_endpoints();
  if (io_.configuration_handle() != 0) io_.select_no_configuration();
  configuration_.clear();
  // With the parse emptied, later stops and selections find no interfaces to set.
  parsed_ = {};
  set_hardware_initialised(false);
}

parse_options UsbAudioDevice::current_parse_options() {
  parse_options options;
  options.rate_hz = configured_rate();
  options.recording = live_.get(usb_param_recording) != 0;
  options.disable_playback = live_.get(usb_param_disable_playback) != 0;
  options.disable_midi = live_.get(usb_param_disable_midi) != 0;
  return options;
}

// Every engine is marked stale before the parse; update_engines clears the mark on those it finds
// again. An engine the new parse no longer names stays stale, and the start and the pipe hand-out
// skip it. The options come from the live values at this moment.
nt_status UsbAudioDevice::parse_descriptors() {
  for (const auto& engine : engines()) engine->stale = true;
  parsed_ = parse_configuration(configuration_.data(), configuration_.size(), current_parse_options());
  update_engines();
  return common::status_success;
}

// Entry 0 is never selected here. Every other interface is first set to alternate 0, and only in
// the second pass to its streaming alternate, whose pipes then go to the engines; with three
// entries, entries 1 and 2 get two selections each.
nt_status UsbAudioDevice::select_streaming_alternates() {
  const std::size_t count = std::min<std::size_t>(parsed_.interfaces.size(), parsed_.capacity);
  pu::usbd_interface_information pipes;
  for (const bool streaming : {false, true})
    for (std::size_t i = 1; i < count; ++i) {
      const interface_entry& entry = parsed_.interfaces[i];
      const nt_status status = io_.select_alternate_setting(configuration_.data(), configuration_.size(), entry.number,
                                                            streaming ? entry.alternate_setting : 0, pipes);
      // The first failure ends both passes; interfaces already selected keep their setting.
      if (!common::nt_success(status)) return status;
      if (streaming) hand_out_pipes(pipes);
    }
  return common::status_success;
}

// The descriptors are parsed afresh at each start, so rate, recording and disable flags set since
// the last start take effect here. A failed parse or selection returns without the started event.
nt_status UsbAudioDevice::start_streaming() {
  send_client_event(client_event_streaming_starting);
  nt_status status = parse_descriptors();
  if (!common::nt_success(status)) return status;
  status = select_streaming_alternates();
  if (!common::nt_success(status)) return status;
  status = start_engines();
  // Also after a failed engine start: the engines before it run.
  send_client_event(client_event_streaming_started);
  return status;
}

// Once a pipe reset finds the device gone, no further pipe is reset and
// no alternate setting selected.
void UsbAudioDevice::stop_streaming() {
  send_client_event(client_event_streaming_stopping);
  bool gone = false;
  for (const auto& engine : engines()) {
    // Every engine is stopped, even after the device is found gone; only the pipe resets are
    // skipped.
    engine->stop();
    if (gone) continue;
    const nt_status status = engine->reset_pipe();
    gone = device_gone_status(status);
  }
  for (const auto& engine : engines())
    if (auto* isoch = dynamic_cast<IsochAudioEngine*>(engine.get())) isoch->forget_pipe();
  forget_midi_and_hid_pipes();
  pu::usbd_interface_information pipes;
  const std::size_t count = std::min<std::size_t>(parsed_.interfaces.size(), parsed_.capacity);
  for (std::size_t i = 1; i < count && !gone; ++i) {
    const nt_status status =
        io_.select_alternate_setting(configuration_.data(), configuration_.size(), parsed_.interfaces[i].number, 0, pipes);
    gone = device_gone_status(status);
  }
  send_client_event(client_event_streaming_stopped);
}

// Limits in frames from the rate: 1 ms minimum, 40 ms maximum, 10 ms preferred, step 1. At 48000
// Hz that is 48, 1920 and 480; an unknown rate bit gives 0 and fails.
nt_status UsbAudioDevice::get_buffer_limits(std::uint32_t rate_bit, std::uint32_t& minimum, std::uint32_t& maximum,
                                            std::uint32_t& preferred, std::uint32_t& granularity) {
  const std::uint32_t rate = common::bit_to_rate(rate_bit);
  if (rate == 0) return common::status_device_failure;
  granularity = 1;
  minimum = rate / 1000;
  maximum = rate * 40 / 1000;
  preferred = std::max(rate * 10 / 1000, minimum);
  return common::status_success;
}

nt_status UsbAudioDevice::get_latencies(common::latency_info_t& latencies) {
  std::uint32_t rate = default_latency_rate;
  // Tried without waiting: if the mutex is held, the default rate is used instead of blocking.
  if (device_mutex().acquire(0) == platform::wait_signalled_0) {
    for (const auto& engine : engines())
      if (engine->is_isochronous_audio() && engine->current_rate() > 0) {
        rate = engine->current_rate();
        break;
      }
    device_mutex().release();
  }
  latencies.input_latency = 0;
  // Packets per descriptor times descriptors times the rate, divided by 1000, in 64 bits. With 8
  // packets, 4 descriptors and 48000 Hz: 8 × 4 × 48000 / 1000 = 1536.
  latencies.output_latency = static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(live_.get(usb_param_isoch_packets_per_descriptor)) *
      live_.get(usb_param_max_descriptors) * rate / 1000);
  // 1.5 ms of frames each way: 48000 × 15 / 10000 = 72.
  latencies.extra_input_latency = rate * 15 / 10000;
  latencies.extra_output_latency = latencies.extra_input_latency;
  return common::status_success;
}

}  // namespace usb
