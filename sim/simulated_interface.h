#pragma once
// A simulated M9v or P3.4e on the USB bus: descriptors, audio streaming with
// capture, loopback and generators, the USB-MIDI function with its
// system-exclusive responder, and the HID reports. Everything it receives is
// recorded for tests. Safe to drive from a test thread while the bus runs.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/usb/usb_device_model.h"
#include "sim/audio_function.h"
#include "sim/device_script.h"
#include "sim/interface_descriptors.h"
#include "sim/interface_options.h"
#include "sim/sysex_responder.h"
#include "sim/usb_midi.h"

namespace sim {

struct rate_request {
  uint8_t endpoint = 0;
  uint32_t rate = 0;
};

struct control_record {
  platform::usb::usb_setup_packet setup;
  std::vector<uint8_t> data;  // bytes the host sent
};

class simulated_interface final : public platform::usb::usb_device_model {
 public:
  explicit simulated_interface(interface_options options = {});

  // The bus side.
  bool get_descriptor(uint8_t type, uint8_t index, uint16_t language_or_interface,
                      std::vector<uint8_t>& out) override;
  uint32_t control_request(const platform::usb::usb_setup_packet& setup, uint8_t* data,
                           uint32_t& transferred) override;
  void set_configuration(uint8_t value) override;
  void set_interface(uint8_t number, uint8_t alternate_setting) override;
  void start_of_frame(uint32_t frame) override;
  void isoch_out(uint8_t endpoint, uint32_t frame, const uint8_t* data, uint32_t length) override;
  uint32_t isoch_in(uint8_t endpoint, uint32_t frame, uint8_t* data, uint32_t room) override;
  uint32_t bulk_out(uint8_t endpoint, const uint8_t* data, uint32_t length) override;
  uint32_t bulk_in(uint8_t endpoint, uint8_t* data, uint32_t room, uint32_t& transferred) override;
  void clear_halt(uint8_t endpoint) override;

  // Hostile descriptor sets for the fault cases (replacing the built ones).
  void replace_device_descriptor(std::vector<uint8_t> bytes);
  void replace_configuration(std::vector<uint8_t> bytes);
  descriptor_set configuration_set() const;

  // What the interface does, now or on a schedule of bus frames.
  void perform(const script_action& action);
  void run_script(std::vector<script_step> steps);

  void set_loopback(bool on);
  void set_input_source(std::unique_ptr<audio_source> source);
  void set_calibration_outcome(calibration_outcome outcome);

  // What it received and its state.
  const interface_options& options() const { return options_; }
  interface_layout layout() const { return layout_; }
  std::vector<int32_t> captured_output() const;
  void clear_captured_output();
  std::vector<rate_request> rate_requests() const;
  std::vector<control_record> control_requests() const;
  std::vector<sysex_message> received_sysex() const;
  std::vector<received_midi> received_midi_messages() const;  // everything but system exclusive
  std::vector<uint8_t> received_midi_packets() const;         // the bulk output as it came
  size_t halt_clears(uint8_t endpoint) const;                 // pipe resets of the endpoint
  size_t abandoned_sysex() const;
  host_state host() const;
  device_controls controls() const;
  uint8_t configuration() const;
  uint8_t alternate_setting(uint8_t interface_number) const;
  uint32_t sample_rate(bool input) const;
  size_t queued_midi_bytes() const;

 private:
  void perform_locked(const script_action& action);
  void send_locked(const sysex_message& message, uint8_t cable = 0);
  uint32_t audio_class_request_locked(const platform::usb::usb_setup_packet& setup, uint8_t* data,
                                      uint32_t& transferred);

  interface_options options_;
  interface_layout layout_;
  mutable std::mutex lock_;
  std::vector<uint8_t> device_descriptor_;
  std::vector<uint8_t> configuration_;
  audio_function audio_;
  sysex_responder responder_;
  usb_midi_reader reader_;
  uint8_t configuration_value_ = 0;
  std::map<uint8_t, uint8_t> alternates_;
  uint64_t elapsed_frames_ = 0;
  std::multimap<uint64_t, script_action> schedule_;
  std::deque<uint8_t> midi_to_host_;
  std::deque<std::vector<uint8_t>> hid_reports_;
  std::vector<rate_request> rate_requests_;
  std::vector<control_record> control_requests_;
  std::vector<sysex_message> received_sysex_;
  std::vector<received_midi> received_midi_;
  std::vector<uint8_t> received_packets_;
  std::map<uint8_t, size_t> halt_clears_;
};

}  // namespace sim
