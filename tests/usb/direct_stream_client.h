#pragma once
// A direct-stream client as an ASIO driver uses the device, standing in
// until one exists: in a simulated process of its own it opens the output
// and the input wave filter, checks the format (request 14) and the buffer
// limits (request 11), asks for buffers on the output session (creating
// the block) and on the input session (joining it), arms the page and, at
// each flip, copies the input half that just filled into the output half
// that plays next. A marker pulse is put into the output once; the loop
// through the interface brings it back, and the client notes the input
// frames it arrives at.
//
// Threads: none of its own; the test steps it after each pump.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/direct_stream_records.h"
#include "common/records.h"
#include "platform/core/process.h"
#include "tests/usb/private_channel.h"

namespace usb_test {

class direct_stream_client {
 public:
  static constexpr std::int32_t marker = 0x40000000;

  // sync_mode: common::sync_mode_event or sync_mode_polling.
  direct_stream_client(const std::string& output_path, const std::string& input_path, std::uint32_t sync_mode);
  ~direct_stream_client();

  // Request 14 with the engines' own format and request 11 at the rate bit;
  // the first failing Win32 code, else 0.
  std::uint32_t check(std::uint32_t rate_bit, common::buffer_limits_request& limits);
  // Request 10 on both sessions for channels 0 and 1 with halves of
  // half_frames. The first failing Win32 code, else 0.
  std::uint32_t create(std::uint32_t rate_bit, std::uint32_t half_frames);
  // Arms the page: the driver streams the buffers from their start. (A
  // client waits for the transfers in flight, still sized for the buffer
  // before, to pass first, as the ASIO engine's priming does.)
  void arm();
  // Request 12 on both sessions; the first failing code, else 0.
  std::uint32_t release();
  // Closes both filter handles.
  void close();
  // Looks for a flip and serves it; the number of flips served.
  std::uint32_t service();

  common::stream_sync_block& page() const;
  const common::direct_buffers_request& output_answer() const { return output_; }
  const common::direct_buffers_request& input_answer() const { return input_; }
  platform::simulated_process& process() { return process_; }

  // What the client saw.
  std::uint32_t flips = 0;
  std::uint32_t wrong_halves = 0;     // a flip to the half it had already
  std::uint32_t skipped_flips = 0;    // the counter moved by more than one
  std::int64_t largest_gap = 0;       // between block times of flips, 100 ns
  std::vector<std::uint64_t> marker_frames;  // input frames the marker came back at

 private:
  void serve_half(std::int32_t current);

  platform::simulated_process process_;
  std::unique_ptr<private_channel> output_channel_, input_channel_;
  std::uint32_t mode_;
  std::uint32_t event_ = 0;
  common::direct_buffers_request output_{}, input_{};
  std::uint32_t half_frames_ = 0;
  std::uint32_t last_counter_ = 0;
  std::int32_t last_half_ = -1;
  std::int64_t last_time_ = -1;
  std::uint64_t input_frames_ = 0;  // input frames served so far
  bool marker_sent_ = false;
};

}  // namespace usb_test
