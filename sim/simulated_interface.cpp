/*
 * Stands in for a USB audio interface on a simulated bus. The host side calls get_descriptor,
 * control_request, set_configuration, set_interface and the isochronous, bulk and frame calls.
 * Audio goes to and from audio_; MIDI from the host passes through reader_ and, for
 * system-exclusive messages, through responder_, whose replies queue as USB-MIDI packets in
 * midi_to_host_ for bulk_in. Scripted actions wait in schedule_, keyed by frame count, and run on
 * start_of_frame. Every public method takes lock_ and the _locked helpers expect it held; the
 * recorded requests and messages are copied out for tests.
 */
#include "sim/simulated_interface.h"

#include <algorithm>

#include "platform/core/status.h"
#include "platform/usb/urb.h"

namespace sim {

namespace pu = platform::usb;

namespace {
constexpr uint8_t set_cur = 0x01;
constexpr uint8_t get_cur = 0x81;
constexpr uint16_t sampling_frequency_control = 0x0100;
}  // namespace

// Descriptors are built once from options_, and the configuration is stored serialized so
// replace_configuration can swap in other bytes.
simulated_interface::simulated_interface(interface_options options)
    : options_(std::move(options)),
      layout_(layout_of(options_)),
      device_descriptor_(build_device_descriptor(options_)),
      configuration_(build_configuration(options_).serialize()),
      audio_(options_),
      responder_(options_) {}

// The language id argument is ignored; string descriptors are built on each request so they follow
// the options.
bool simulated_interface::get_descriptor(uint8_t type, uint8_t index, uint16_t, std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> guard(lock_);
  switch (type) {
    case pu::descriptor_type_device:
      out = device_descriptor_;
      return true;
    case pu::descriptor_type_configuration:
      // Only configuration index 0 exists, and none at all when has_configuration is off.
      if (!options_.has_configuration || index != 0) return false;
      out = configuration_;
      return true;
    case pu::descriptor_type_string:
      switch (index) {
        case 0: out = build_language_table(); return true;
        case string_manufacturer: out = build_string_descriptor(options_.manufacturer); return true;
        case string_product: out = build_string_descriptor(options_.product_name()); return true;
        case string_serial:
          if (!options_.serial_number) return false;
          out = build_string_descriptor(options_.serial);
          return true;
        case string_configuration: out = build_string_descriptor("Yelt Audio"); return true;
        default: return false;
      }
    case pu::descriptor_type_hid_report:
      if (!options_.hid) return false;
      out = hid_report_descriptor();
      return true;
    default:
      return false;
  }
}

uint32_t simulated_interface::control_request(const pu::usb_setup_packet& setup, uint8_t* data,
                                              uint32_t& transferred) {
  std::lock_guard<std::mutex> guard(lock_);
  control_record record{setup, {}};
  // Every request is logged before dispatch; for host-to-device requests the setup.length data
  // bytes are copied as well.
  if (!(setup.request_type & pu::request_type_in) && data != nullptr) record.data.assign(data, data + setup.length);
  control_requests_.push_back(std::move(record));
  // Masking with 0x7F drops the direction bit, so both GET and SET class requests to an endpoint
  // match; only the sampling frequency selector (0x0100) is served, and everything else stalls.
  bool class_endpoint = (setup.request_type & 0x7F) == (pu::request_type_class | pu::request_recipient_endpoint);
  if (class_endpoint && setup.value == sampling_frequency_control)
    return audio_class_request_locked(setup, data, transferred);
  return pu::usbd_status_stall_pid;
}

uint32_t simulated_interface::audio_class_request_locked(const pu::usb_setup_packet& setup, uint8_t* data,
                                                         uint32_t& transferred) {
  // wIndex carries the endpoint address; an endpoint whose stream is absent stalls just like an
  // unknown one.
  uint8_t endpoint = static_cast<uint8_t>(setup.index);
  bool input = endpoint == interface_layout::input_endpoint && options_.input.present;
  bool output = endpoint == interface_layout::output_endpoint && options_.output.present;
  if (!input && !output) return pu::usbd_status_stall_pid;
  const stream_options& stream = input ? options_.input : options_.output;
  audio_stream_state& state = input ? audio_.input() : audio_.output();
  // A three-byte rate is required.
  if (!stream.frequency_control || setup.length < 3 || data == nullptr) return pu::usbd_status_stall_pid;
  if (setup.request == set_cur && !(setup.request_type & pu::request_type_in)) {
    uint32_t rate = pu::read_le24(data);
    // The request is logged before set_rate, so rejected rates also appear in rate_requests.
    rate_requests_.push_back({endpoint, rate});
    return state.set_rate(rate) ? pu::usbd_status_success : pu::usbd_status_stall_pid;
  }
  if (setup.request == get_cur && (setup.request_type & pu::request_type_in)) {
    uint32_t rate = state.rate();
    // Little-endian 24-bit: 48000 (0x00BB80) is sent as 80 BB 00.
    data[0] = static_cast<uint8_t>(rate);
    data[1] = static_cast<uint8_t>(rate >> 8);
    data[2] = static_cast<uint8_t>(rate >> 16);
    transferred = 3;
    return pu::usbd_status_success;
  }
  return pu::usbd_status_stall_pid;
}

void simulated_interface::set_configuration(uint8_t value) {
  std::lock_guard<std::mutex> guard(lock_);
  configuration_value_ = value;
  // Any configuration value, including 0, drops the recorded alternates and returns both streams
  // to alternate 0.
  alternates_.clear();
  audio_.output().select_alternate(0);
  audio_.input().select_alternate(0);
}

void simulated_interface::set_interface(uint8_t number, uint8_t alternate_setting) {
  std::lock_guard<std::mutex> guard(lock_);
  alternates_[number] = alternate_setting;
  // Absent interfaces are -1 and never equal an interface number, so only present streams change
  // alternate.
  if (number == layout_.output_interface) audio_.output().select_alternate(alternate_setting);
  if (number == layout_.input_interface) audio_.input().select_alternate(alternate_setting);
}

void simulated_interface::start_of_frame(uint32_t) {
  std::lock_guard<std::mutex> guard(lock_);
  // The first frame has no earlier frame to close.
  if (elapsed_frames_ > 0) audio_.end_frame();
  ++elapsed_frames_;
  // Runs every action whose frame has arrived, earliest key first, removing each from the schedule
  // before performing it.
  while (!schedule_.empty() && schedule_.begin()->first <= elapsed_frames_) {
    script_action action = std::move(schedule_.begin()->second);
    schedule_.erase(schedule_.begin());
    perform_locked(action);
  }
}

void simulated_interface::isoch_out(uint8_t endpoint, uint32_t, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  // Audio sent to any other endpoint is dropped.
  if (endpoint == interface_layout::output_endpoint) audio_.play(data, length);
}

uint32_t simulated_interface::isoch_in(uint8_t endpoint, uint32_t, uint8_t* data, uint32_t room) {
  std::lock_guard<std::mutex> guard(lock_);
  if (endpoint != interface_layout::input_endpoint) return 0;
  return audio_.record(data, room);
}

uint32_t simulated_interface::bulk_out(uint8_t endpoint, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  if (endpoint != interface_layout::midi_out_endpoint) return pu::usbd_status_stall_pid;
  // The raw bytes are kept before parsing, whatever reader_ then does with them.
  received_packets_.insert(received_packets_.end(), data, data + length);
  std::vector<received_midi> messages;
  reader_.feed(data, length, messages);
  for (received_midi& m : messages) {
    // Messages that are not system-exclusive are only recorded; system-exclusive ones are recorded
    // on every cable but answered only on cable 0.
    if (m.bytes.front() != 0xF0) {
      received_midi_.push_back(std::move(m));
      continue;
    }
    received_sysex_.push_back(m.bytes);
    if (m.cable != 0) continue;
    std::vector<sysex_message> replies;
    responder_.receive(m.bytes, replies);
    for (const sysex_message& reply : replies) send_locked(reply);
  }
  return pu::usbd_status_success;
}

uint32_t simulated_interface::bulk_in(uint8_t endpoint, uint8_t* data, uint32_t room, uint32_t& transferred) {
  std::lock_guard<std::mutex> guard(lock_);
  std::deque<uint8_t>* queue = nullptr;
  if (endpoint == interface_layout::midi_in_endpoint) {
    queue = &midi_to_host_;
    // MIDI transfers are cut to 64 bytes and then down to whole 4-byte packets: room 30 gives 28,
    // and room 3 gives 0, which leaves the transfer pending.
    room = std::min<uint32_t>(room, interface_layout::midi_packet_size) / 4 * 4;
  } else if (endpoint == interface_layout::hid_endpoint) {
    if (hid_reports_.empty()) return pu::usbd_status_pending;
    const std::vector<uint8_t>& report = hid_reports_.front();
    // One report per transfer, cut to room if room is smaller; the rest of a cut report is lost.
    transferred = static_cast<uint32_t>(std::min<size_t>(report.size(), room));
    std::copy_n(report.begin(), transferred, data);
    hid_reports_.pop_front();
    return pu::usbd_status_success;
  } else {
    return pu::usbd_status_stall_pid;
  }
  if (queue->empty() || room == 0) return pu::usbd_status_pending;
  transferred = static_cast<uint32_t>(std::min<size_t>(queue->size(), room));
  std::copy_n(queue->begin(), transferred, data);
  // Only what was copied leaves the queue; the rest waits for the next transfer.
  queue->erase(queue->begin(), queue->begin() + transferred);
  return pu::usbd_status_success;
}

void simulated_interface::clear_halt(uint8_t endpoint) {
  std::lock_guard<std::mutex> guard(lock_);
  ++halt_clears_[endpoint];
}

size_t simulated_interface::halt_clears(uint8_t endpoint) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = halt_clears_.find(endpoint);
  return it == halt_clears_.end() ? 0 : it->second;
}

void simulated_interface::replace_device_descriptor(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  device_descriptor_ = std::move(bytes);
}

void simulated_interface::replace_configuration(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  configuration_ = std::move(bytes);
}

// Rebuilt from options_, so it ignores any bytes given to replace_configuration.
descriptor_set simulated_interface::configuration_set() const { return build_configuration(options_); }

void simulated_interface::perform(const script_action& action) {
  std::lock_guard<std::mutex> guard(lock_);
  perform_locked(action);
}

void simulated_interface::run_script(std::vector<script_step> steps) {
  std::lock_guard<std::mutex> guard(lock_);
  // Times count from the next frame: with 10 frames elapsed, a step at 5 is keyed 16 and runs on
  // the sixth start_of_frame from now, and a step at 0 runs on the next one.
  for (script_step& step : steps) schedule_.emplace(elapsed_frames_ + 1 + step.at_ms, std::move(step.action));
}

void simulated_interface::send_locked(const sysex_message& message, uint8_t cable) {
  // Without a MIDI function there is no endpoint to carry the message, so it is dropped.
  if (options_.midi_jacks == 0) return;
  for (const midi_packet& packet : pack_midi_message(cable, message))
    midi_to_host_.insert(midi_to_host_.end(), packet.begin(), packet.end());
}

void simulated_interface::perform_locked(const script_action& a) {
  switch (a.kind) {
    case script_action_kind::foot_switch: send_locked(responder_.foot_switch(a.index, a.value != 0)); break;
    case script_action_kind::pedal: send_locked(responder_.pedal(static_cast<uint8_t>(a.value))); break;
    case script_action_kind::pedal_switch: send_locked(responder_.pedal_switch(a.value != 0)); break;
    case script_action_kind::setting:
      send_locked(responder_.setting(a.index, static_cast<uint8_t>(a.value)));
      break;
    case script_action_kind::value14: send_locked(responder_.value14(static_cast<uint16_t>(a.value))); break;
    case script_action_kind::version_report: send_locked(responder_.version_report()); break;
    case script_action_kind::model_reply: send_locked(responder_.model_reply()); break;
    case script_action_kind::status_report: send_locked(responder_.status_report()); break;
    case script_action_kind::identity_reply: send_locked(responder_.identity_reply()); break;
    case script_action_kind::raw_midi: send_locked(a.bytes, a.cable); break;
    case script_action_kind::raw_packets:
      // Raw bytes skip packing, so a test can queue packets exactly as given.
      midi_to_host_.insert(midi_to_host_.end(), a.bytes.begin(), a.bytes.end());
      break;
    // value counts packets of four zero bytes each.
    case script_action_kind::zero_padding: midi_to_host_.insert(midi_to_host_.end(), a.value * 4, 0); break;
    case script_action_kind::overlong_sysex: {
      sysex_message m = responder_.maker_message(0x7C, {});
      // Drops the message's final byte, then pads until one more byte would reach max(value, 6).
      // The message then ends at that length with 0xF7, or stays one byte short and unterminated
      // when index is 1. For example, value 10 pads to 9 bytes and 0xF7 makes 10; a message
      // already at least that long gets no padding.
      m.pop_back();
      while (m.size() + 1 < std::max<uint32_t>(a.value, 6)) m.push_back(0x01);
      if (a.index != 1) m.push_back(0xF7);
      send_locked(m);
      break;
    }
    case script_action_kind::hid_report:
      // Reports are discarded when the HID function is off.
      if (options_.hid) hid_reports_.push_back(a.bytes);
      break;
  }
}

void simulated_interface::set_loopback(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  audio_.set_loopback(on);
}

void simulated_interface::set_input_source(std::unique_ptr<audio_source> source) {
  std::lock_guard<std::mutex> guard(lock_);
  audio_.set_source(std::move(source));
}

void simulated_interface::set_calibration_outcome(calibration_outcome outcome) {
  std::lock_guard<std::mutex> guard(lock_);
  responder_.set_calibration_outcome(outcome);
}

std::vector<int32_t> simulated_interface::captured_output() const {
  std::lock_guard<std::mutex> guard(lock_);
  const std::span<const int32_t> captured = audio_.captured();
  // Copied while the lock is held, so the caller gets a snapshot.
  return {captured.begin(), captured.end()};
}

void simulated_interface::clear_captured_output() {
  std::lock_guard<std::mutex> guard(lock_);
  audio_.clear_captured();
}

std::vector<rate_request> simulated_interface::rate_requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return rate_requests_;
}

std::vector<control_record> simulated_interface::control_requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return control_requests_;
}

std::vector<sysex_message> simulated_interface::received_sysex() const {
  std::lock_guard<std::mutex> guard(lock_);
  return received_sysex_;
}

std::vector<received_midi> simulated_interface::received_midi_messages() const {
  std::lock_guard<std::mutex> guard(lock_);
  return received_midi_;
}

std::vector<uint8_t> simulated_interface::received_midi_packets() const {
  std::lock_guard<std::mutex> guard(lock_);
  return received_packets_;
}

size_t simulated_interface::abandoned_sysex() const {
  std::lock_guard<std::mutex> guard(lock_);
  return reader_.abandoned();
}

host_state simulated_interface::host() const {
  std::lock_guard<std::mutex> guard(lock_);
  return responder_.host();
}

device_controls simulated_interface::controls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return responder_.controls();
}

uint8_t simulated_interface::configuration() const {
  std::lock_guard<std::mutex> guard(lock_);
  return configuration_value_;
}

uint8_t simulated_interface::alternate_setting(uint8_t interface_number) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = alternates_.find(interface_number);
  // An interface that was never set reports alternate 0.
  return it == alternates_.end() ? 0 : it->second;
}

uint32_t simulated_interface::sample_rate(bool input) const {
  std::lock_guard<std::mutex> guard(lock_);
  return input ? audio_.input().rate() : audio_.output().rate();
}

size_t simulated_interface::queued_midi_bytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return midi_to_host_.size();
}

}  // namespace sim
