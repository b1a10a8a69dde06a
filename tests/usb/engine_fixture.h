#pragma once
// The smallest stand-in for an engine's surroundings: device services with
// a real device mutex and live parameters the test sets, and an engine of
// the base with a chosen pin-side format that records which pins it asked
// to process. Its pins are tokens, never opened on a filter, so only the
// paths that do not move a stream pointer run on them, unless the engine
// stands behind engine_test_filters (real_pins).

#include <cstdint>
#include <cstring>
#include <vector>

#include "usb/kernel_locks.h"
#include "usb/parameter_tables.h"
#include "usb/stream_engine.h"

namespace usb_test {

struct engine_services : usb::engine_device_services {
  engine_services() { usb::clamp_loaded_device_parameters(live); }
  bool device_mutex_held() const override { return mutex.held_by_me(); }
  const usb::usb_param_values& live_parameters() const override { return live; }
  std::uint32_t midi_timestamp_st() const override { return timestamp_st; }

  mutable usb::device_mutex_type mutex{platform::kernel::lock_class::device_mutex};
  usb::usb_param_values live{usb::usb_device_param_table()};
  std::uint32_t timestamp_st = 1;
};

class base_engine : public usb::stream_engine {
 public:
  base_engine(engine_services& services, const usb::format_record& format) : stream_engine(&services) {
    format_ = format;
  }
  std::uint32_t filter_kind() const override { return usb::filter_kind_wave_out; }
  void fill_device_info(common::device_info&) const override {}
  std::uint32_t rate_mask() const override { return format_.rate_mask; }
  std::uint32_t current_rate() const override { return format_.rate; }
  bool is_isochronous_audio() const override { return format_.kind != usb::format_kind_midi; }
  common::nt_status apply_format(const usb::format_record&) override { return common::status_reset_needed; }
  std::uint32_t engine_kind() const override { return usb::engine_kind_isochronous; }
  std::uint32_t frames_per_transfer() const override { return 0; }
  common::nt_status start() override { return common::status_success; }
  void stop() override {}
  common::nt_status set_sampling_frequency(std::uint32_t) override { return common::status_success; }

  using stream_engine::find_pin_stream;
  common::nt_status add_pin_stream(ks::ks_pin* pin, void* context, const usb::format_record& format,
                                   std::uint32_t session) override {
    const common::nt_status status = stream_engine::add_pin_stream(pin, context, format, session);
    if (status == common::status_success) last_pin = pin;
    return status;
  }
  ks::ks_pin* last_pin = nullptr;  // the pin added last
  // Pins asked to process again (engine lock); passed on to the class layer
  // when the pins are real.
  std::vector<ks::ks_pin*> processing_requests;
  bool real_pins = false;

 protected:
  void request_processing(usb::PinStream& stream) override {
    processing_requests.push_back(stream.pin);
    if (real_pins) stream_engine::request_processing(stream);
  }
};

// Transfers of ten 1 ms packets at 48000 Hz.
struct ten_ms_engine : base_engine {
  using base_engine::base_engine;
  std::uint32_t frames_per_transfer() const override { return 480; }
};

// A pin known only by its address.
struct token_pin : ks::ks_pin {};

inline usb::format_record pcm(std::uint32_t direction, std::uint32_t channels, std::uint32_t container,
                              std::uint32_t valid, std::uint32_t rate = 48000,
                              std::uint32_t kind = usb::format_kind_pcm) {
  return {kind, direction, container, valid, rate, channels, 0, 0};
}

}  // namespace usb_test
