#pragma once
// A minimal kernel streaming filter for an isochronous engine, standing in
// for the driver's real filters until they are built: the session dispatch
// and private property of every filter of the driver, and one streaming pin
// whose create, close, state and process calls go straight to the engine
// of the filter's factory. No intersection, nodes or bridge pins.

#include "platform/ks/ks.h"

namespace usb_test {

inline constexpr std::uint32_t isoch_test_pin = 0;

// The filter of an output (render) or input (capture) engine.
const ks::ks_filter_descriptor* isoch_test_filter(bool output);

}  // namespace usb_test
