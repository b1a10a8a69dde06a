#pragma once
// The in-driver device client as the USB device sees it: made at the
// device's first start unless "disable_rukrnlap" is set, initialised with
// the driver identity string (a client that refuses is deleted at once),
// configured at every start, told of the device's streaming, power and
// Plug and Play events, and given to the engines as their client hooks.
// The device owns it and frees it only after its completion work item has
// ended, since that item runs the hooks.
//
// The client itself is the device client (usb/device_client_plugin.h)
// unless a test installs a factory of its own; the plain client below
// accepts the driver identity and does nothing else (tests derive from it).
//
// Threads and locks: init, configure and the start, stop and reset events
// come under the device mutex; power events (5 to 8) come from the power
// path without it; the hooks run in the completion work item under the
// engine's spin lock; system-exclusive input comes from the MIDI input
// worker. The factory is installed under a lock of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "common/status.h"
#include "usb/engine_client_hooks.h"

namespace usb {

class AudioDevice;

// What the device tells its client.
inline constexpr std::uint32_t client_event_streaming_starting = 1;
inline constexpr std::uint32_t client_event_streaming_started = 2;
inline constexpr std::uint32_t client_event_streaming_stopping = 3;
inline constexpr std::uint32_t client_event_streaming_stopped = 4;
inline constexpr std::uint32_t client_event_powering_down = 5;
inline constexpr std::uint32_t client_event_powered_down = 6;
inline constexpr std::uint32_t client_event_powering_up = 7;
inline constexpr std::uint32_t client_event_powered_up = 8;
inline constexpr std::uint32_t client_event_device_started = 9;
inline constexpr std::uint32_t client_event_device_stopping = 10;

// Configuration kinds: "max_descriptors", "isoch_packets_per_descriptor",
// and the identity request to use (always 1, the universal one).
inline constexpr std::uint32_t client_config_max_descriptors = 1;
inline constexpr std::uint32_t client_config_packets_per_transfer = 2;
inline constexpr std::uint32_t client_config_identity_request = 3;
inline constexpr std::uint32_t client_identity_universal = 1;

class in_driver_client : public in_driver_client_hooks {
 public:
  // status_success for the driver identity string, else status_not_supported.
  virtual common::nt_status init(std::string_view key);
  virtual void on_event(std::uint32_t event) { (void)event; }
  virtual void configure(std::uint32_t kind, std::uint32_t value) { (void)kind, (void)value; }
  virtual void free_monitor_ring() {}
  // One complete received system-exclusive message.
  virtual void sysex_in(const std::uint8_t* bytes, std::uint32_t length) { (void)bytes, (void)length; }
};

using in_driver_client_factory = std::function<std::unique_ptr<in_driver_client>(AudioDevice& device)>;

// The client for a device: from the installed factory, else the device client.
std::unique_ptr<in_driver_client> make_in_driver_client(AudioDevice& device);

// Devices started from now on get their client from `factory`; an empty
// one restores the device client. Answers the factory it replaced.
in_driver_client_factory install_in_driver_client_factory(in_driver_client_factory factory);

}  // namespace usb
