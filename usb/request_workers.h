#pragma once
// Interfaces behind the private requests whose work other parts of the
// driver do: direct-stream buffers, device groups, notification queues and
// system-exclusive output. A device without a worker answers those requests
// with status_unsuccessful.

#include <cstdint>
#include <memory>

#include "common/direct_stream_records.h"
#include "common/records.h"
#include "common/status.h"

namespace usb {

using common::nt_status;

struct FilterContext;
class stream_engine;

// Record sizes of the direct-stream requests.
inline constexpr std::uint32_t create_buffers_record_size = sizeof(common::direct_buffers_request);
inline constexpr std::uint32_t release_buffers_record_size = sizeof(common::release_buffers_request);
inline constexpr std::uint32_t check_format_record_size = sizeof(common::stream_format_request);

// A session's direct-stream client; destroying it releases the client (its
// buffers leave the block). The buffers stay until request 12 frees them or
// the session closes.
class direct_stream_client {
 public:
  virtual ~direct_stream_client() = default;
};

class direct_stream_services {
 public:
  virtual ~direct_stream_services() = default;
  // record and answer are create_buffers_record_size bytes; a session without
  // a client block receives one.
  virtual nt_status create_buffers(FilterContext& session, stream_engine& engine, const std::uint8_t* record,
                                   std::uint8_t* answer) = 0;
  // Frees the listed channel buffers (the session's client is already released).
  virtual nt_status release_buffers(FilterContext& session, const std::uint8_t* record) = 0;
  // Writes the per-field verdicts into the answer.
  virtual void check_format(stream_engine& engine, const std::uint8_t* record, std::uint8_t* answer) = 0;
};

// A session's notification queue; destroying it unlinks it from the device.
class notification_queue {
 public:
  virtual ~notification_queue() = default;
  // Queues a copy of a device message at the head and then sets the
  // session's event; status_insufficient_resources when no copy could be
  // made (the message is lost for this session only).
  virtual nt_status post(const std::uint8_t* bytes, std::uint32_t length) = 0;
  // Takes the next message into out: status_nothing_queued when empty,
  // status_buffer_too_small (the message stays) when it exceeds capacity.
  virtual nt_status take(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& length) = 0;
};

class notification_services {
 public:
  virtual ~notification_services() = default;
  // Makes the queue that signals the caller's event.
  virtual nt_status create_queue(FilterContext& session, std::uint32_t event_handle,
                                 std::unique_ptr<notification_queue>& queue) = 0;
};

class group_services {
 public:
  virtual ~group_services() = default;
  // token 0 creates a group; the group's token comes back in token.
  virtual nt_status join(std::uint32_t& token) = 0;
  virtual nt_status leave(std::uint32_t token) = 0;
  // Fills up to count entries and tells how many were written.
  virtual nt_status get_status(std::uint32_t token, std::uint32_t count, common::device_status_t* entries,
                               std::uint32_t& written) = 0;
};

class sysex_output {
 public:
  virtual ~sysex_output() = default;
  // Queues MIDI bytes for the device's first MIDI-out endpoint.
  virtual nt_status send(const std::uint8_t* bytes, std::uint32_t length) = 0;
};

struct request_workers {
  direct_stream_services* direct_stream = nullptr;
  notification_services* notifications = nullptr;
  group_services* groups = nullptr;
  sysex_output* sysex = nullptr;
};

}  // namespace usb
