#pragma once
// Type stamps of the driver's objects, tested before an object is used.

#include <cstdint>

namespace usb {

inline constexpr std::uint32_t filter_context_stamp = 0x8B8BCCAA;
inline constexpr std::uint32_t audio_device_stamp = 0x4499AACC;
inline constexpr std::uint32_t engine_stamp = 0xAA21827E;
inline constexpr std::uint32_t queue_list_stamp = 0x1AAAA444;
inline constexpr std::uint32_t direct_client_block_stamp = 0x11229948;
inline constexpr std::uint32_t notification_queue_stamp = 0x2AAAA444;
inline constexpr std::uint32_t queued_message_stamp = 0x5544AA44;
inline constexpr std::uint32_t device_group_stamp = 0x44114422;

}  // namespace usb
