#pragma once
// The supported interfaces' system-exclusive messages as the in-driver
// client speaks them: the maker frame (F0, manufacturer byte, 7F, model
// byte, command, data, F7), the universal identity request and reply, the
// commands the client sends and the readers of the messages it takes.
// Plain functions on byte buffers: no state, no locks.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace usb::device_sysex {

inline constexpr std::uint8_t model_m9v = 0x48;   // 'H'
inline constexpr std::uint8_t model_p34e = 0x49;  // 'I'
inline constexpr std::uint8_t model_unknown = 0;

// Host to interface.
inline constexpr std::uint8_t command_identified = 0x79;
inline constexpr std::uint8_t command_status_request = 0x7B;
inline constexpr std::uint8_t command_streaming = 0x52;    // 00 then 7F at a start
inline constexpr std::uint8_t command_stream_state = 0x3A;  // 7F stopping, 00 settled
inline constexpr std::uint8_t command_power_down = 0x7A;
inline constexpr std::uint8_t command_clip_led = 0x60;      // input, 7F on / 00 off

// Interface to host.
inline constexpr std::uint8_t report_status = 0x7C;
inline constexpr std::uint8_t report_model = 0x51;
inline constexpr std::uint8_t report_monitor_mode = 0x30;
inline constexpr std::uint8_t report_monitor_routing = 0x31;
inline constexpr std::uint8_t report_monitor_level = 0x32;

// A message the client sends: at most F0 M 7F m c d d F7.
struct message {
  std::array<std::uint8_t, 8> bytes{};
  std::uint32_t length = 0;
};

bool is_known_model(std::uint8_t model);

message universal_identity_request();
// F0 M 7F model command data... F7, with at most two data bytes.
message maker_command(std::uint8_t model, std::uint8_t command, std::initializer_list<std::uint8_t> data = {});

// The model of an identity reply from the maker; nothing for any other
// message or a model byte other than 'H' or 'I'.
std::optional<std::uint8_t> identity_reply_model(const std::uint8_t* bytes, std::uint32_t length);

// A maker message from a known model, with its command and data (from
// position 5 up to the end byte).
struct maker_message {
  std::uint8_t model = 0;
  std::uint8_t command = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t data_length = 0;
};
std::optional<maker_message> read_maker_message(const std::uint8_t* bytes, std::uint32_t length);

// The monitor settings a report carries.
std::uint32_t monitor_mode_of_index(std::uint8_t index);
std::uint32_t stereo_flag_of_routing(std::uint8_t routing);
std::int32_t target_gain_of_level(std::uint8_t level);

}  // namespace usb::device_sysex
