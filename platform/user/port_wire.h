#pragma once
// The device port's messages between a client program and the machine host:
// a 16-byte header (body length, kind, call id) and a body of fixed-width
// little-endian fields and length-prefixed byte strings. Decoding is bounded:
// a body longer than max_body_bytes, an unknown kind, a field that runs past
// the body or bytes left over make the message malformed. The transport
// carries bytes only; it never reads the records inside them.
//
// Pure functions; no state, no locks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/user/device_port.h"

namespace user::wire {

inline constexpr std::size_t header_bytes = 16;
inline constexpr std::uint32_t max_body_bytes = 16u << 20;
inline constexpr std::uint32_t max_devices = 4096;
inline constexpr std::uint32_t max_views = 256;

enum class kind : std::uint16_t {
  // client to host
  hello = 1,
  devices,
  open,
  open_pin,
  io_control,
  submit_frame,
  collect_frame,
  close,
  uninstall_device,
  watch,
  unwatch,
  close_process,
  control,
  event_identity,  // the answer to an event query
  install_driver,  // text: the instance id; first: the service name
  // host to client
  answer = 0x40,
  interface_notice,
  event_query,  // asks which shared event a handle of the calling process names
};

struct header {
  std::uint32_t body_length = 0;
  kind message_kind{};
  std::uint64_t id = 0;  // the call's id; a notice's watch id
};

std::vector<std::uint8_t> encode_header(const header& h);
// Nothing when the kind is unknown or the body is longer than the limit.
std::optional<header> decode_header(std::span<const std::uint8_t, header_bytes> bytes);

// A call from a client. Which fields a kind carries is one table in
// port_wire.cpp; the others stay at their defaults.
struct request {
  kind call{};
  std::uint64_t id = 0;
  std::uint32_t process = 0;  // the calling simulated process within the client
  std::uint64_t file = 0;     // a kernel file (open_pin: the filter)
  std::uint32_t code = 0;     // an I/O control code
  std::uint64_t token = 0;    // a frame token, a watch id
  std::uint32_t range_base = 0;  // hello: the client's reserved low range
  std::uint32_t range_size = 0;
  std::vector<std::uint8_t> first;   // input, the pin create record, the frame header
  std::vector<std::uint8_t> second;  // output, frame data
  std::string text;                  // a path, an instance id, a control command
};

// A view that the host placed in the client's reserved range; a mapped
// view travels with one descriptor of its memory.
struct view {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
};

struct answer {
  std::uint64_t id = 0;
  std::uint32_t status = 0;
  std::uint32_t information = 0;
  std::uint64_t value = 0;  // a kernel file, a frame token, a watch id
  std::vector<std::uint8_t> first;   // output, frame header
  std::vector<std::uint8_t> second;  // frame data
  std::vector<device_record> devices;
  std::vector<view> mapped;
  std::vector<view> unmapped;
  std::string text;
};

struct notice {
  std::uint64_t watch = 0;
  interface_change change;
};

struct event_query {
  std::uint64_t id = 0;  // the call in progress
  std::uint32_t handle = 0;
};

struct event_identity {
  std::uint64_t id = 0;
  std::uint32_t status = 0;
  std::uint32_t index = 0;
  std::uint32_t serial = 0;
};

// Whole messages (header and body).
std::vector<std::uint8_t> encode(const request& r);
std::vector<std::uint8_t> encode(const answer& a);
std::vector<std::uint8_t> encode(const notice& n);
std::vector<std::uint8_t> encode(const event_query& q);
std::vector<std::uint8_t> encode(const event_identity& e);

// Bodies, given their decoded header. Nothing when malformed.
std::optional<request> decode_request(const header& h, std::span<const std::uint8_t> body);
std::optional<answer> decode_answer(const header& h, std::span<const std::uint8_t> body);
std::optional<notice> decode_notice(const header& h, std::span<const std::uint8_t> body);
std::optional<event_query> decode_event_query(const header& h, std::span<const std::uint8_t> body);
std::optional<event_identity> decode_event_identity(const header& h, std::span<const std::uint8_t> body);

bool is_request(kind k);

}  // namespace user::wire
