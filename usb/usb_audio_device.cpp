/*
 * Implements the USB audio device on top of AudioDevice. The constructor wires the device's own
 * workers into the base. The destructor tears down in a fixed order. Identity strings stored at
 * hardware init feed the device information replies. Parameter requests go to the shared USB
 * parameter helpers, with the sample rate kept as the "def_sr" parameter. start and stop choose
 * their work by the current reset stage. control_dispatch answers the USB-only control codes and
 * passes every other code to the base.
 */
#include "usb/usb_audio_device.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/bounded_text.h"
#include "common/hardware_id.h"
#include "common/wide_text.h"
#include "usb/device_naming.h"
#include "usb/usb_device_parameters.h"

namespace usb {
namespace {
constexpr std::uint32_t supported_device_flags = 6;
}  // namespace

UsbAudioDevice::UsbAudioDevice() {
  queue_.enable();
  // The base's worker set is copied and only these four members are replaced, so every other
  // worker keeps what the base gave before set_workers stores the whole set back.
  request_workers own = workers();
  own.sysex = &sysex_sender_;
  own.direct_stream = &direct_streams_;
  own.notifications = &notification_queues_;
  own.groups = &group_member_;
  set_workers(own);
}

// The sessions' queues and clients go while this device's workers still
// exist; no transfer completion runs once the queue is disabled, so the
// engines stop before it and anything they call into (the in-driver
// client's hooks) goes after it.
UsbAudioDevice::~UsbAudioDevice() {
  direct_streams_.device_ending();
  release_sessions();
  for (const auto& engine : engines()) engine->stop();
  queue_.disable();
  // The view is cleared before client_ is freed, so device_client() returns null instead of a
  // pointer to a freed client.
  client_view_.store(nullptr, std::memory_order_release);
  client_.reset();
}

void UsbAudioDevice::load_parameters(std::uint32_t mask) { load_usb_parameters(*this, live_, mask); }

void UsbAudioDevice::purge_engines() {
  // Stale engines are copied out during the walk and unlinked only after it ends, so the loop
  // never walks engines() while unlink_engine runs.
  std::vector<std::shared_ptr<stream_engine>> stale;
  for (const auto& engine : engines())
    if (engine->stale) stale.push_back(engine);
  for (const auto& engine : stale) unlink_engine(engine);
}

void UsbAudioDevice::set_usb_identity(const common::device_info_usb& descriptor, std::u16string_view manufacturer,
                                      std::u16string_view product, std::u16string_view serial) {
  usb_identity_ = descriptor;
  manufacturer_ = manufacturer;
  product_ = product;
  serial_ = serial;
}

void UsbAudioDevice::get_device_info(const stream_engine& engine, common::device_info& info) {
  AudioDevice::get_device_info(engine, info);
  common::format_usb_hardware_id(info.hardware_id, sizeof info.hardware_id, usb_identity_.vendor_id,
                                 usb_identity_.product_id);
  common::copy_text_in(info.product_name, common::narrow_8bit(product_));
  // With no serial string, a serial is built from four 4-digit hex fields, the last always zero.
  // For example, vendor 0x1234, product 0x0042 and release 0x0100 give "1234004201000000".
  if (serial_.empty()) {
    char serial[sizeof info.serial_number];
    std::snprintf(serial, sizeof serial, "%04x%04x%04x%04x", usb_identity_.vendor_id, usb_identity_.product_id,
                  usb_identity_.device_release, 0u);
    common::copy_text_in(info.serial_number, serial);
  } else {
    common::copy_text_in(info.serial_number, common::narrow_8bit(serial_));
  }
  common::copy_text_in(info.manufacturer, common::narrow_8bit(manufacturer_));
}

nt_status UsbAudioDevice::get_device_info_ex(common::device_info_ex& info) {
  // Zeroing first leaves every field not set below at zero.
  info = {};
  info.size = sizeof info;
  info.bus = common::bus_usb;
  info.flags = supported_device_flags;
  return common::status_success;
}

nt_status UsbAudioDevice::get_device_name(char16_t (&name)[64]) {
  // If the base finds no name, the product string is used to derive the fallback. A failure is
  // never reported, because some name is always written.
  if (!common::nt_success(AudioDevice::get_device_name(name))) copy_wide_name(name, fallback_device_name(product_));
  return common::status_success;
}

nt_status UsbAudioDevice::set_device_parameter(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                               std::uint32_t length) {
  // A change that must reach the in-driver client is passed on only while one exists. With no
  // client, the value is still stored and the call is dropped.
  return set_usb_device_parameter(*this, live_, name, type, data, length, [this](std::uint32_t kind, std::uint32_t value) {
    if (in_driver_client* client = device_client()) client->configure(kind, value);
  });
}

nt_status UsbAudioDevice::get_parameter_descriptor(std::uint32_t kind, std::uint32_t index,
                                                   common::ru_param_descriptor& descriptor) {
  return get_usb_parameter_descriptor(kind, index, descriptor);
}

nt_status UsbAudioDevice::set_direct_buffer_size(std::int32_t frames, std::int32_t rate, std::uint32_t) {
  return set_usb_direct_buffer_size(*this, live_, frames, rate);
}

nt_status UsbAudioDevice::vendor_request_dispatch(FilterContext& session, stream_engine&, const std::uint8_t* payload,
                                                  std::uint8_t* output, std::uint32_t payload_length,
                                                  std::uint32_t output_length, std::uint32_t& returned) {
  return dispatch_usb_vendor_request(session, workers().sysex, status_block_, payload, output, payload_length,
                                     output_length, returned);
}

// Group status is not provided by this device and always fails.
nt_status UsbAudioDevice::get_group_status(std::uint32_t, std::uint32_t, common::device_status_t*, std::uint32_t&) {
  return common::status_unsuccessful;
}

nt_status UsbAudioDevice::set_samplerate(stream_engine&, std::uint32_t rate_hz) {
  std::uint8_t data[4];
  // The rate is stored as its four bytes in host order. Because the write is to "def_sr", the
  // helper answers status_reset_needed, so the rate applies only from the next start.
  std::memcpy(data, &rate_hz, sizeof data);
  return set_device_parameter("def_sr", common::parameter_type_number, data, sizeof data);
}

std::uint32_t UsbAudioDevice::configured_rate() {
  std::uint8_t data[4] = {};
  std::uint32_t type = 0, length = 0;
  const nt_status status =
      get_device_parameter("def_sr", common::parameter_type_number, data, sizeof data, type, length);
  // A failed read or a value that is not exactly 4 bytes long, such as a 2-byte entry, falls back
  // to 44100.
  if (!common::nt_success(status) || length != sizeof data) return default_stream_rate;
  std::uint32_t rate;
  std::memcpy(&rate, data, sizeof rate);
  return rate;
}

nt_status UsbAudioDevice::start() {
  // During a reset, start skips the power report, the I/O count reset, the device mutex and
  // hardware init. It reloads parameters, reconfigures the client and restarts streaming.
  if (current_reset_stage() != 0) {
    load_parameters(255);
    configure_device_client();
    return start_streaming();
  }
  if (class_device()) ks::ks_device_report_power_state(class_device(), ks::device_power_state::d0);
  io_.reset_io_count();
  // The mutex is held until return, so hardware init, client creation, streaming start and the
  // started event all run under it. A failure returns before the started event is sent.
  lock_scope mutex(device_mutex());
  load_parameters(255);
  nt_status status = hardware_init();
  if (!common::nt_success(status)) return status;
  create_device_client();
  configure_device_client();
  status = start_streaming();
  if (!common::nt_success(status)) return status;
  send_client_event(client_event_device_started);
  return common::status_success;
}

// Outside a reset the I/O still running drains after the device mutex is
// let go.
void UsbAudioDevice::stop() {
  if (!hardware_initialised()) return;
  switch (current_reset_stage()) {
    case 0: {
      // The stopping event goes out before the mutex is taken. The drain waits outside the mutex
      // so that requests still running can complete.
      send_client_event(client_event_device_stopping);
      {
        lock_scope mutex(device_mutex());
        hardware_release();
      }
      io_.wait_for_io_drain();
      if (class_device()) ks::ks_device_report_power_state(class_device(), ks::device_power_state::d3);
      break;
    }
    case 2: stop_streaming(); break;
    // Stages other than 0 and 2 leave everything running.
    default: break;
  }
}

void UsbAudioDevice::set_power(std::uint32_t new_state, std::uint32_t old_state) {
  run_power_change(new_state, old_state);
}

nt_status UsbAudioDevice::control_dispatch(FilterContext& session, stream_engine& engine, std::uint32_t code,
                                           const std::uint8_t* payload, std::uint8_t* output,
                                           std::uint32_t payload_length, std::uint32_t output_length,
                                           std::uint32_t& returned) {
  if (code == common::ctrl_client_query)
    return dispatch_client_query(has_device_client(), payload, output, payload_length, output_length, returned);
  if (code == common::ctrl_usb_info) {
    // returned is zeroed first, so a size failure reports nothing written. On success it reports
    // the full record size even though the copy ends at the pad byte.
    returned = 0;
    if (payload_length != sizeof usb_identity_) return common::status_buffer_too_small;
    // The pad byte keeps what the caller sent.
    std::memcpy(output, &usb_identity_, offsetof(common::device_info_usb, pad));
    returned = sizeof usb_identity_;
    return common::status_success;
  }
  return AudioDevice::control_dispatch(session, engine, code, payload, output, payload_length, output_length,
                                       returned);
}

}  // namespace usb
