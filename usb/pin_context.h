#pragma once
// The kernel streaming side of the driver's filters: the context of each
// streaming pin, the pin dispatch (create, close, process, set data format,
// set state), the data intersection of wave pins and the audio properties
// of filters, pins and nodes, gathered as the behaviour that every filter
// descriptor is built with.
//
// Threads and locks: pin close, process, set data format and set state run
// under the device mutex (the class layer holds the filter's control mutex
// around all but process); property handlers take no lock beyond reading
// the engine's format under the device mutex.

#include <cstdint>
#include <memory>

#include "platform/ks/ks.h"
#include "usb/filter_descriptors.h"
#include "usb/format_record.h"
#include "usb/stream_engine.h"

namespace usb {

class AudioDevice;

inline constexpr std::uint32_t pin_context_stamp = 0x55884736;

struct PinContext {
  std::uint32_t stamp = pin_context_stamp;
  std::uint32_t type = 0;  // pin_type_*
  ks::ks_pin* pin = nullptr;
  AudioDevice* device = nullptr;
  std::uint32_t session_id = 0;  // the session of the pin's filter
  // The engine the pin is attached to, from the acquire state on.
  std::shared_ptr<stream_engine> engine;
  format_record format{};
  bool has_format = false;
  ks::ks_audio_position position{};
};

// The pin type of a streaming pin of a filter kind (pin_type_*), or 0.
std::uint32_t pin_type_of(std::uint32_t filter_kind, std::uint32_t pin_id);
// The direction of a pin type's stream.
std::uint32_t pin_direction(std::uint32_t pin_type);

// The pin context of a created pin, or null.
PinContext* pin_context_of(ks::ks_pin* pin);

// Dispatch, intersection and automation tables of the driver's filters.
const filter_behaviour& driver_filter_behaviour();

}  // namespace usb
