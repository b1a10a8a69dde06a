#pragma once
// The USB device's vendor request (system-exclusive send and receive, device
// status read) and its in-driver client query.

#include <cstdint>

#include "usb/filter_context.h"

namespace usb {

inline constexpr std::size_t device_status_words = 10;

nt_status dispatch_usb_vendor_request(FilterContext& session, sysex_output* sysex,
                                      const std::uint32_t (&status_block)[device_status_words],
                                      const std::uint8_t* payload, std::uint8_t* output, std::uint32_t payload_length,
                                      std::uint32_t output_length, std::uint32_t& returned);

// ctrl_client_query: only a device with an in-driver client answers it.
nt_status dispatch_client_query(bool has_client, const std::uint8_t* payload, std::uint8_t* output,
                                std::uint32_t payload_length, std::uint32_t output_length, std::uint32_t& returned);

}  // namespace usb
