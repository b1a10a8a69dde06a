/*
 * Drives the driver's direct-stream requests from a simulated process of its own and loops the
 * input back to the output at each flip. The constructor opens both private channels' sessions
 * and, in event mode, an auto-reset event. Then check, create, arm, service and release run in
 * that order. Each of them except arm enters the process scope, so handles and user pointers
 * resolve in the client's process. create makes the block on the output session and joins it on
 * the input session with the output answer's block handle and page address, so both share one sync
 * page. service watches that page's flip counter and passes each flip's half to serve_half, which
 * updates the counters the tests read and plants the marker once.
 */
#include "tests/usb/direct_stream_client.h"

#include <cstring>

#include "common/control_request.h"
#include "common/sample_rates.h"
#include "platform/kernel/mapped_memory.h"
#include "platform/objects/objects.h"

namespace usb_test {

using namespace common;

namespace {

// Turns a buffer address from a create answer into a pointer to 32-bit samples, through the
// kernel's user-pointer mapping.
std::int32_t* channel_samples(std::uint32_t address) {
  return static_cast<std::int32_t*>(platform::kernel::user_pointer(address));
}

// Builds a create request for channels 0 and 1 (mask byte 0 = 0x3) of one direction, in 24-in-32
// format. buffer_length is in bytes and covers two halves of 4-byte samples: half_frames 256 gives
// 2 * 256 * 4 = 2048. block and page are 0 to create a new block, or carry the output answer's
// values to join it.
direct_buffers_request stereo_request(bool input, std::uint32_t rate_bit, std::uint32_t half_frames,
                                      std::uint32_t mode, std::uint32_t event, std::uint32_t block,
                                      std::uint32_t page) {
  direct_buffers_request r{};
  r.format.rate_bit = rate_bit;
  r.format.sample_format_bit = sample_format_24_in_32;
  (input ? r.format.input_channels : r.format.output_channels) = 2;
  (input ? r.format.input_mask : r.format.output_mask)[0] = 0x3;
  r.format.buffer_length = 2 * half_frames * 4;
  r.sync_mode = mode;
  r.event_handle = event;
  r.block_handle = block;
  r.page_address = page;
  return r;
}

}  // namespace

direct_stream_client::direct_stream_client(const std::string& output_path, const std::string& input_path,
                                           std::uint32_t sync_mode)
    : process_("direct-stream client"), mode_(sync_mode) {
  // The sessions and the event are opened while the client's process is current.
  platform::process_scope scope(process_);
  output_channel_ = std::make_unique<private_channel>(output_path);
  input_channel_ = std::make_unique<private_channel>(input_path);
  output_channel_->open_session();
  input_channel_->open_session();
  // Polling mode makes no event, so event_ stays 0 and the create requests carry 0.
  if (mode_ == sync_mode_event)
    platform::objects::create_event("", platform::objects::event_reset::automatic, false, event_);
}

// The sessions are closed inside the process before the process is ended.
direct_stream_client::~direct_stream_client() {
  close();
  process_.end();
}

void direct_stream_client::close() {
  platform::process_scope scope(process_);
  output_channel_.reset();
  input_channel_.reset();
}

// Sends request 14 and then request 11 on each session, output first, and returns the first
// nonzero code. limits is overwritten for each session, so on success it holds the input session's
// answer.
std::uint32_t direct_stream_client::check(std::uint32_t rate_bit, buffer_limits_request& limits) {
  platform::process_scope scope(process_);
  for (private_channel* session : {output_channel_.get(), input_channel_.get()}) {
    stream_format_request format{};
    if (const std::uint32_t result = session->request(ctrl_check_format, format)) return result;
    limits = {rate_bit, 0, 0, 0, 0};
    if (const std::uint32_t result = session->request(ctrl_buffer_limits, limits)) return result;
  }
  return 0;
}

// The output request must go first. Its answer fills output_.block_handle and page_address, and
// the input request carries them to join the same block. If the output creation fails, nothing is
// sent on the input session.
std::uint32_t direct_stream_client::create(std::uint32_t rate_bit, std::uint32_t half_frames) {
  platform::process_scope scope(process_);
  half_frames_ = half_frames;
  output_ = stereo_request(false, rate_bit, half_frames, mode_, event_, 0, 0);
  if (const std::uint32_t result = output_channel_->request(ctrl_create_buffers, output_)) return result;
  input_ = stereo_request(true, rate_bit, half_frames, mode_, event_, output_.block_handle, output_.page_address);
  return input_channel_->request(ctrl_create_buffers, input_);
}

// Takes the page's current counter as the baseline for skip detection and resets the per-run
// tracking. running is set last with a release store, so it is the final write of arming.
void direct_stream_client::arm() {
  last_counter_ = page().flip_counter;
  last_half_ = -1;
  last_time_ = -1;
  input_frames_ = 0;
  marker_sent_ = false;
  __atomic_store_n(&page().running, 1u, __ATOMIC_RELEASE);
}

// The page stops running first. Each session then gets its own request 12, naming only that
// session's buffers: output buffers on the output session, input buffers on the input session.
std::uint32_t direct_stream_client::release() {
  platform::process_scope scope(process_);
  __atomic_store_n(&page().running, 0u, __ATOMIC_RELEASE);
  release_buffers_request output_release{}, input_release{};
  std::memcpy(output_release.output_buffers, output_.output_buffers, sizeof output_release.output_buffers);
  std::memcpy(input_release.input_buffers, input_.input_buffers, sizeof input_release.input_buffers);
  if (const std::uint32_t result = output_channel_->request(ctrl_release_buffers, output_release)) return result;
  return input_channel_->request(ctrl_release_buffers, input_release);
}

// The sync page lives at the output answer's address, so this is usable only after create has
// succeeded.
stream_sync_block& direct_stream_client::page() const {
  return *static_cast<stream_sync_block*>(platform::kernel::user_pointer(output_.page_address));
}

std::uint32_t direct_stream_client::service() {
  platform::process_scope scope(process_);
  stream_sync_block& block = page();
  std::uint32_t served = 0;
  if (mode_ == sync_mode_event) {
    // A zero-timeout wait: if the event is not signalled there is no flip to serve.
    if (platform::objects::wait_one(event_, 0) != platform::wait_signalled_0) return 0;
    const std::uint32_t counter = __atomic_load_n(&block.flip_counter, __ATOMIC_ACQUIRE);
    // In event mode the counter should step by exactly one per signal; 5 after 3 counts as one
    // skip.
    if (counter - last_counter_ != 1) ++skipped_flips;
    last_counter_ = counter;
    serve_half(__atomic_load_n(&block.current_half, __ATOMIC_ACQUIRE));
    served = 1;
  } else {
    // A polling client takes one half per ready count, as it decrements it.
    while (__atomic_load_n(&block.flip_counter, __ATOMIC_ACQUIRE) != 0) {
      __atomic_fetch_sub(&block.flip_counter, 1u, __ATOMIC_ACQ_REL);
      serve_half(__atomic_load_n(&block.current_half, __ATOMIC_ACQUIRE));
      ++served;
    }
    // Draining more than one ready half in a single call means the client fell behind; every half
    // beyond the first is counted as skipped.
    if (served > 1) skipped_flips += served - 1;
  }
  return served;
}

// A flip to the same half as last time, or to a value other than 0 or 1, counts as wrong. The gap
// between consecutive last_flip_time values feeds largest_gap; the first flip only sets the
// baseline.
void direct_stream_client::serve_half(std::int32_t current) {
  stream_sync_block& block = page();
  ++flips;
  if (current == last_half_ || (current != 0 && current != 1)) ++wrong_halves;
  last_half_ = current;
  const std::int64_t time = __atomic_load_n(&block.last_flip_time, __ATOMIC_ACQUIRE);
  if (last_time_ >= 0 && time - last_time_ > largest_gap) largest_gap = time - last_time_;
  last_time_ = time;
  // An out-of-range half is still counted and timed, but no samples are touched.
  if (current != 0 && current != 1) return;

  // The half that just filled (and just played) is the other one.
  const std::uint32_t first = static_cast<std::uint32_t>(1 - current) * half_frames_;
  for (std::uint32_t c = 0; c < 2; ++c) {
    const std::int32_t* in = channel_samples(input_.input_buffers[c]) + first;
    std::int32_t* out = channel_samples(output_.output_buffers[c]) + first;
    for (std::uint32_t f = 0; f < half_frames_; ++f) {
      // Channel 0 is scanned for the marker. Its input frame number is the count of frames served
      // before this half plus f.
      if (c == 0 && in[f] == marker) marker_frames.push_back(input_frames_ + f);
      out[f] = in[f];
    }
  }
  input_frames_ += half_frames_;
  // On the eighth flip the marker overwrites the first output sample of channel 0's half, once.
  // This happens after the copy, so the copy cannot overwrite it.
  if (!marker_sent_ && flips == 8) {
    channel_samples(output_.output_buffers[0])[first] = marker;
    marker_sent_ = true;
  }
}

}  // namespace usb_test
