#pragma once
// A Windows audio application in miniature, for tests and demos: finds
// kernel streaming interfaces, opens a filter, negotiates a format, opens a
// pin with it, runs the pin through its states and pushes or pulls frames.
// Every call answers a Win32 code (0 for success).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/ks_records.h"
#include "platform/user/file_api.h"

namespace user {

// The device paths of the present, enabled interfaces of a category.
std::vector<std::string> ks_interface_paths(const common::guid& category);

// The device path of the first present render or capture interface whose
// reference string is `reference` (paths end in it, lower-cased); empty
// when there is none.
std::string ks_filter_path(std::string_view reference);

// A PCM format in its extensible form: channels, rate, container and valid bits.
std::vector<std::uint8_t> ks_pcm_format(std::uint16_t channels, std::uint32_t rate, std::uint16_t container_bits,
                                        std::uint16_t valid_bits);
// The music format of MIDI pins (MIDI bytes, no specifier).
std::vector<std::uint8_t> ks_midi_format();

class ks_client {
 public:
  ks_client() = default;
  ~ks_client();
  ks_client(const ks_client&) = delete;
  ks_client& operator=(const ks_client&) = delete;

  std::uint32_t open_filter(const std::string& path);
  handle filter() const { return filter_; }
  handle pin() const { return pin_; }

  // A property request on the filter (or on the pin when on_pin is set);
  // returned gets the byte count the call reported.
  std::uint32_t property(const void* request, std::uint32_t request_size, void* data, std::uint32_t data_size,
                         std::uint32_t* returned, bool on_pin = false);
  // The pin's data intersection for one audio range (the format bytes).
  std::uint32_t intersect(std::uint32_t pin_id, const ks::ks_data_range_audio& range, std::vector<std::uint8_t>* format);

  std::uint32_t open_pin(std::uint32_t pin_id, const std::vector<std::uint8_t>& format);
  std::uint32_t set_state(ks::ks_state state);
  std::uint32_t get_state(ks::ks_state* state);

  // Queues a frame of bytes on a pin that takes data in.
  std::uint32_t push(const std::vector<std::uint8_t>& bytes, std::uint64_t* token, std::uint32_t options_flags = 0);
  // Queues an empty frame of `size` bytes on a pin that gives data out.
  std::uint32_t pull(std::uint32_t size, std::uint64_t* token);
  // error_io_pending while the frame is queued; else its completion code,
  // with the bytes the driver used (data_used of the header).
  std::uint32_t collect(std::uint64_t token, std::vector<std::uint8_t>* bytes, ks::ks_stream_header* header = nullptr);

  // collect, retried on the machine's clock until the frame completes or
  // timeout_ms pass (then error_io_pending). In virtual time the frames
  // complete as the test advances the clock, or as the clock's waiting step
  // of a single-threaded test does.
  std::uint32_t wait(std::uint64_t token, std::uint32_t timeout_ms, std::vector<std::uint8_t>* bytes,
                     ks::ks_stream_header* header = nullptr);

  // The pin sets `event` (a handle of this process) whenever a frame pushed
  // with stream_header_optionsf_endofstream completes, until disabled.
  std::uint32_t enable_end_of_stream_event(handle event);
  std::uint32_t disable_end_of_stream_event(handle event);

  void close_pin();
  void close();

 private:
  std::map<std::uint64_t, std::uint32_t> extents_;  // frame size by token, until collected
  handle filter_ = invalid_handle_value;
  handle pin_ = invalid_handle_value;
};

}  // namespace user
