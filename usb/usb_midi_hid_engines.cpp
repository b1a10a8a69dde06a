// The USB device's USB-MIDI endpoints with their MIDI engines and its HID
// engines: made or found again from the descriptor parse, handed their
// pipes, and the way system-exclusive output and messages from the
// interface take through the device.

#include <algorithm>

#include "usb/hid_interrupt_engine.h"
#include "usb/usb_audio_device.h"
#include "usb/usb_midi_engine.h"

namespace usb {

namespace pu = platform::usb;

// Reconciles the parse with what exists. A known endpoint matching a parsed entry is reused, so
// engines made earlier still point at it. An engine already there for an endpoint and jack, or for
// a HID interface and address, has stale cleared instead of being made again. Only missing engines
// are added.
void UsbAudioDevice::update_midi_and_hid_engines() {
  for (const midi_endpoint_entry& entry : parsed_.midi_endpoints) {
    std::shared_ptr<UsbMidiEndpoint> endpoint;
    for (const auto& known : midi_endpoints_)
      if (known->matches(entry)) endpoint = known;
    if (!endpoint) {
      endpoint = std::make_shared<UsbMidiEndpoint>(entry, &messages_);
      midi_endpoints_.push_back(endpoint);
    }
    for (const std::uint8_t jack : entry.jacks) {
      bool found = false;
      for (const auto& engine : engines()) {
        auto* midi = dynamic_cast<UsbMidiEngine*>(engine.get());
        // Engines are matched by endpoint object, so reusing the known endpoint above is what lets
        // an older engine be found.
        if (midi && &midi->endpoint() == endpoint.get() && midi->jack() == jack) {
          engine->stale = false;
          found = true;
        }
      }
      if (!found) add_engine(std::make_shared<UsbMidiEngine>(&services_, endpoint, jack));
    }
  }
  // The target is the first non-input endpoint in list order; with every endpoint input it is null
  // and send_sysex answers invalid parameter.
  std::shared_ptr<UsbMidiEndpoint> target;
  for (const auto& endpoint : midi_endpoints_)
    if (!target && !endpoint->is_input()) target = endpoint;
  {
    platform::kernel::spin_lock_guard guard(sysex_target_lock_);
    // Swapping under the lock publishes the new target at once; the old one moves into target and
    // is let go after the guard has released the spin lock.
    sysex_target_.swap(target);
  }
  for (const hid_endpoint_entry& entry : parsed_.hid_endpoints) {
    bool found = false;
    for (const auto& engine : engines()) {
      auto* hid = dynamic_cast<HidInterruptEngine*>(engine.get());
      if (hid && hid->endpoint().interface_number == entry.interface_number &&
          hid->endpoint().endpoint_address == entry.endpoint_address) {
        engine->stale = false;
        found = true;
      }
    }
    if (!found) add_engine(std::make_shared<HidInterruptEngine>(&services_, entry, &messages_));
  }
}

void UsbAudioDevice::hand_out_midi_and_hid_pipes(const pu::usbd_interface_information& pipes) {
  // The reported count is capped by the array's size: 8 reported with room for 4 hands out 4.
  const std::uint32_t count = std::min<std::uint32_t>(pipes.number_of_pipes, pipes.pipes.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const pu::usbd_pipe_information& pipe = pipes.pipes[i];
    // MIDI endpoints match on interface, alternate setting and address. HID engines match on
    // interface and address only, and stale ones get no pipe.
    for (const auto& endpoint : midi_endpoints_)
      if (endpoint->interface_number() == pipes.interface_number &&
          endpoint->alternate_setting() == pipes.alternate_setting && endpoint->address() == pipe.endpoint_address)
        endpoint->set_pipe(bus(), pipe);
    for (const auto& engine : engines())
      if (auto* hid = dynamic_cast<HidInterruptEngine*>(engine.get()))
        if (!engine->stale && hid->endpoint().interface_number == pipes.interface_number &&
            hid->endpoint().endpoint_address == pipe.endpoint_address)
          hid->set_pipe(bus(), pipe);
  }
}

void UsbAudioDevice::forget_midi_and_hid_pipes() {
  for (const auto& endpoint : midi_endpoints_) endpoint->forget_pipe();
  for (const auto& engine : engines())
    if (auto* hid = dynamic_cast<HidInterruptEngine*>(engine.get())) hid->forget_pipe();
}

// The engines have gone by now; an endpoint a pin still holds through its
// engine lives on with it.
void UsbAudioDevice::release_midi_endpoints() {
  // Taken out under the lock so a concurrent send_sysex finds null rather than an endpoint being
  // let go.
  std::shared_ptr<UsbMidiEndpoint> target;
  {
    platform::kernel::spin_lock_guard guard(sysex_target_lock_);
    sysex_target_.swap(target);
  }
  // Each endpoint drops its tie to the device before the list releases it.
  for (const auto& endpoint : midi_endpoints_) endpoint->forget_device();
  midi_endpoints_.clear();
}

nt_status UsbAudioDevice::send_sysex(const std::uint8_t* bytes, std::uint32_t length) {
  std::shared_ptr<UsbMidiEndpoint> output;
  {
    platform::kernel::spin_lock_guard guard(sysex_target_lock_);
    // Copied under the lock so the send runs without the spin lock held, and the copy keeps the
    // endpoint alive if the target is swapped out meanwhile.
    output = sysex_target_;
  }
  if (!output) return common::status_invalid_parameter;
  return output->send_sysex(bytes, length);
}

void UsbAudioDevice::set_message_sink(device_message_sink* sink) { messages_.given.store(sink); }

void UsbAudioDevice::message_router::broadcast(const std::uint8_t* bytes, std::uint32_t length) {
  // A sink given through set_message_sink comes first. Without one, broadcasts go to the engine
  // services and client sysex to the in-driver client, and is dropped when there is none.
  if (device_message_sink* sink = given.load())
    sink->broadcast(bytes, length);
  else
    owner_.engine_services().broadcast_device_message(bytes, length);
}

void UsbAudioDevice::message_router::client_sysex_input(const std::uint8_t* bytes, std::uint32_t length) {
  if (device_message_sink* sink = given.load())
    sink->client_sysex_input(bytes, length);
  else if (in_driver_client* client = owner_.device_client())
    client->sysex_in(bytes, length);
}

}  // namespace usb
