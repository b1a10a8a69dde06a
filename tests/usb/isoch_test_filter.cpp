/*
 * Implements the minimal filter's single pin, whose dispatch routines find the engine through the
 * factory's binding and the device and session through the filter's binding, then forward the call
 * to that engine. Create, close and state changes run under the device mutex; process calls the
 * engine without it. The two descriptors, render and capture, are built once and shared by every
 * filter of their kind.
 */
#include "tests/usb/isoch_test_filter.h"

#include <algorithm>
#include <cstring>

#include "common/status.h"
#include "platform/ks/ks_guid.h"
#include "usb/ks_binding.h"
#include "usb/private_property_handler.h"

namespace usb_test {

namespace {

// The factory's context holds a factory_binding that owns the engine; a missing factory or binding
// gives null, which the callers treat as "no engine".
usb::stream_engine* engine_of(ks::ks_pin* pin) {
  ks::ks_filter_factory* factory = ks::ks_filter_get_factory(ks::ks_pin_get_parent_filter(pin));
  const auto* binding = factory ? static_cast<const usb::factory_binding*>(factory->context) : nullptr;
  return binding ? binding->engine.get() : nullptr;
}

// The filter's own context holds a different record, a filter_binding, which carries the device
// and the session rather than the engine.
usb::AudioDevice* device_of_pin(ks::ks_pin* pin) {
  const auto* binding = static_cast<const usb::filter_binding*>(ks::ks_pin_get_parent_filter(pin)->context);
  return binding ? binding->device : nullptr;
}

// Gives session 0 when the filter has no binding.
std::uint32_t session_of(ks::ks_pin* pin) {
  const auto* binding = static_cast<const usb::filter_binding*>(ks::ks_pin_get_parent_filter(pin)->context);
  return binding ? binding->session_id : 0;
}

// Refuses a format too short to hold the wave header, so the copy below never reads past it.
common::nt_status pin_create(ks::ks_pin* pin, ks::ks_request&) {
  usb::stream_engine* engine = engine_of(pin);
  usb::AudioDevice* device = device_of_pin(pin);
  if (!engine || !device || pin->connection_format->format_size < sizeof(ks::ks_data_format_wave_format_ex))
    return common::status_invalid_parameter;
  ks::ks_data_format_wave_format_ex wave;
  std::memcpy(&wave, pin->connection_format, sizeof wave);
  std::uint32_t valid_bits = wave.wave_format.bits_per_sample;
  // Valid bits come from the extensible part only when the format is long enough to hold it;
  // otherwise they equal the container size. For example, 32-bit extensible with 24 valid gives
  // container 32 and valid 24, while plain 16-bit gives 16 and 16.
  if (wave.wave_format.format_tag == ks::wave_format_tag_extensible &&
      pin->connection_format->format_size >= sizeof(ks::ks_data_format) + sizeof(ks::wave_format_extensible)) {
    ks::wave_format_extensible extensible;
    std::memcpy(&extensible, reinterpret_cast<const std::uint8_t*>(pin->connection_format) + sizeof(ks::ks_data_format),
                sizeof extensible);
    valid_bits = extensible.valid_bits_per_sample;
  }
  // Starts from the engine's format so fields the pin does not set keep the engine's values.
  usb::format_record format;
  engine->get_format(format);
  format.container_bits = wave.wave_format.bits_per_sample;
  format.valid_bits = valid_bits;
  format.rate = wave.wave_format.samples_per_sec;
  format.channels = wave.wave_format.channels;
  usb::lock_scope mutex(device->device_mutex());
  return engine->add_pin_stream(pin, nullptr, format, session_of(pin));
}

common::nt_status pin_close(ks::ks_pin* pin, ks::ks_request&) {
  usb::stream_engine* engine = engine_of(pin);
  usb::AudioDevice* device = device_of_pin(pin);
  // Unbound pins close and change state without error, so teardown never fails here.
  if (!engine || !device) return common::status_success;
  usb::lock_scope mutex(device->device_mutex());
  engine->remove_pin_stream(pin);
  return common::status_success;
}

common::nt_status pin_set_state(ks::ks_pin* pin, ks::ks_state to, ks::ks_state from) {
  usb::stream_engine* engine = engine_of(pin);
  usb::AudioDevice* device = device_of_pin(pin);
  if (!engine || !device) return common::status_success;
  usb::lock_scope mutex(device->device_mutex());
  // Only entering or leaving run matters; a change such as acquire to pause does nothing.
  if (to == ks::ks_state::run) return engine->start_pin_stream(pin);
  if (from == ks::ks_state::run) return engine->stop_pin_stream(pin);
  return common::status_success;
}

common::nt_status pin_process(ks::ks_pin* pin) {
  usb::stream_engine* engine = engine_of(pin);
  return engine ? engine->pin_process(pin) : common::status_success;
}

const ks::ks_pin_dispatch pin_dispatch{pin_create, pin_close, pin_process, nullptr, pin_set_state};

constexpr ks::ks_data_range_audio pcm_range{
    {sizeof(ks::ks_data_range_audio), 0, 0, 0, ks::dataformat_type_audio, ks::dataformat_subtype_pcm,
     ks::dataformat_specifier_waveformatex},
    8, 16, 32, 44100, 48000};

ks::ks_filter_descriptor make_descriptor(bool output) {
  ks::ks_pin_descriptor pin;
  pin.dispatch = &pin_dispatch;
  pin.data_ranges = {&pcm_range.data_range};
  // The render filter's pin takes data in and the capture filter's pin sends it out.
  pin.data_flow = output ? ks::ks_pin_data_flow::in : ks::ks_pin_data_flow::out;
  pin.communication = ks::ks_pin_communication::sink;
  pin.category = &ks::category_audio;
  pin.flags = ks::pin_flag_process_in_run_state_only;
  // Each filter instance accepts one pin, so the test opens a separate filter for each capture
  // client.
  pin.instances_possible = 1;
  ks::ks_filter_descriptor d;
  d.dispatch = &usb::session_filter_dispatch();
  d.automation = &usb::private_automation_table();
  d.reference_guid = &ks::name_filter;
  d.pins = {pin};
  d.categories = {ks::category_audio, output ? ks::category_render : ks::category_capture};
  return d;
}

}  // namespace

// Function-local statics are built once, on the first call, and live until exit, so the returned
// pointers stay valid.
const ks::ks_filter_descriptor* isoch_test_filter(bool output) {
  static const ks::ks_filter_descriptor render = make_descriptor(true);
  static const ks::ks_filter_descriptor capture = make_descriptor(false);
  return output ? &render : &capture;
}

}  // namespace usb_test
