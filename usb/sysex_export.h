#pragma once
// The driver's export for other kernel code: system-exclusive bytes for a
// device's first USB-MIDI output endpoint. Callable at any level up to
// dispatch; it takes only the ring's lock and sets the worker's event.

#include <cstdint>

#include "common/status.h"

// device: the audio device object (its stamp is tested). status_success, or
// status_invalid_parameter for another object, a device without a MIDI
// output endpoint, a full ring, or bytes that would break into an open
// message.
extern "C" __attribute__((visibility("default"))) common::nt_status iUsbDevice_send_sysex_data(
    void* device, const std::uint8_t* bytes, std::uint32_t length);
