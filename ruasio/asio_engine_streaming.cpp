// The engine's streaming half: direct-stream buffers per interface with
// the shared page, its own buffers where an interface refuses, timer mode
// without a page, and the wait path's operations.

#include <algorithm>
#include <cstring>
#include <new>

#include "common/sample_rates.h"
#include "platform/core/process.h"
#include "platform/kernel/mapped_memory.h"
#include "platform/objects/objects.h"
#include "ruasio/asio_stream_engine.h"
#include "ruasio/sample_format_table.h"

namespace {

// Reads bit channel % 8 of byte channel / 8, so channel 10 is bit 2 of byte 1. Nothing checks the
// index against the mask's size.
bool mask_bit(const std::uint8_t* mask, std::size_t channel) { return (mask[channel / 8] >> (channel % 8)) & 1; }
void set_mask_bit(std::uint8_t* mask, std::size_t channel) {
  mask[channel / 8] = static_cast<std::uint8_t>(mask[channel / 8] | (1u << (channel % 8)));
}

// The interface's slice of an aggregated mask, renumbered from 0.
std::uint32_t cut_slice(const std::uint8_t* aggregated, std::size_t first, std::size_t count, std::uint8_t* local) {
  std::uint32_t selected = 0;
  // Stops at asio_max_channels so no bit past the aggregated mask is read. Bits are only set, so
  // local must start zeroed, as a fresh request does. With first 6, count 4 and aggregated bits 7
  // and 9 set, local gets bits 1 and 3 and the result is 2.
  for (std::size_t c = 0; c < count && first + c < asio_max_channels; ++c)
    if (mask_bit(aggregated, first + c)) {
      set_mask_bit(local, c);
      ++selected;
    }
  return selected;
}

// Keeps only the low 32 bits of the pointer, the width the release records take.
std::uint32_t user_address(void* buffer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer));
}

}  // namespace

// Frees whatever the slot held, then allocates zero-filled bytes without throwing. The mask bit is
// set only on success, so release_buffers frees the slot itself instead of sending it to an
// interface. A failed allocation returns null, which the driver reports as no memory.
void* AsioStreamEngine::own_buffer(bool is_input, int channel, std::size_t bytes) {
  auto& slot = (is_input ? own_inputs_ : own_outputs_)[channel];
  slot.reset(new (std::nothrow) std::uint8_t[bytes]());
  (is_input ? own_input_mask_ : own_output_mask_).set(static_cast<std::size_t>(channel), slot != nullptr);
  return slot.get();
}

// Leaves no own buffer and both masks empty; runs before each create and after each release.
void AsioStreamEngine::free_own_buffers() {
  for (auto& b : own_inputs_) b.reset();
  for (auto& b : own_outputs_) b.reset();
  own_input_mask_.reset();
  own_output_mask_.reset();
}

void AsioStreamEngine::close_event() {
  if (event_ != 0) platform::close_handle(event_);
  event_ = 0;
}

int AsioStreamEngine::create_buffers(const common::stream_format& format, void** input_table, void** output_table) {
  if (input_table == nullptr || output_table == nullptr) return engine_error_null_argument;
  // Read anew at every create; the sync mode decides below whether interfaces get the event.
  const sync_tolerances tolerances = read_sync_tolerances();
  const std::uint32_t rate = common::bit_to_rate(format.rate_bit);
  const std::uint32_t frames = format.buffer_length;
  if (rate == 0 || frames == 0) return engine_error_invalid_parameter;
  aggregate_info();

  // Buffers of an earlier call that was never released go first.
  sync_.detach();
  close_event();
  free_own_buffers();
  // Also when polling: the engine pauses on it, and disable ends a wait with it.
  if (platform::objects::create_event("", platform::objects::event_reset::automatic, false, event_) != 0) {
    event_ = 0;
    return engine_error_no_event;
  }

  // The block handle and page address of the first interface that answered with both; every later
  // request carries them.
  std::uint32_t block = 0, page = 0;
  // These are the running starts of each interface's slice in the summed numbering: interfaces
  // with 2 and 4 inputs hold inputs 0-1 and 2-5.
  std::size_t first_input = 0, first_output = 0;
  for (auto& interface : interfaces_) {
    const common::device_info& info = interface->info();
    const std::uint32_t format_bit = used_format_bit(info.sample_format_mask);
    // One channel's double buffer in bytes, computed in 64 bits: 4-byte samples and 256 frames
    // give 4 * 256 * 2 = 2048.
    const std::uint64_t double_bytes = std::uint64_t{sample_bytes_of(format_bit)} * frames * 2;
    // Capped to the request's table size; the slice starts advance by the same capped counts.
    const std::size_t inputs = std::min<std::size_t>(info.input_channels, common::max_direct_channels);
    const std::size_t outputs = std::min<std::size_t>(info.output_channels, common::max_direct_channels);
    common::direct_buffers_request request{};
    const std::uint32_t selected_inputs =
        cut_slice(format.input_mask, first_input, inputs, request.format.input_mask);
    const std::uint32_t selected_outputs =
        cut_slice(format.output_mask, first_output, outputs, request.format.output_mask);
    // An interface with no selected channel gets no request and keeps no buffers.
    if (selected_inputs + selected_outputs != 0) {
      request.format.rate_bit = format.rate_bit;
      request.format.sample_format_bit = format_bit;
      request.format.input_channels = selected_inputs;
      request.format.output_channels = selected_outputs;
      // Here buffer_length holds that byte count (2048 above), cut to 32 bits, not frames as in
      // the driver's format.
      request.format.buffer_length = static_cast<std::uint32_t>(std::min<std::uint64_t>(double_bytes, UINT32_MAX));
      request.sync_mode = tolerances.sync_mode;
      request.event_handle = tolerances.sync_mode == common::sync_mode_event ? event_ : 0;
      request.block_handle = block;
      request.page_address = page;
      bool answered = interface->create_buffers(request) == 0;
      // Every selected channel must have come back with a buffer; an answer
      // that leaves one out is returned and the interface counts as refusing.
      for (std::size_t c = 0; answered && c < common::max_direct_channels; ++c)
        if ((mask_bit(request.format.input_mask, c) && request.input_buffers[c] == 0) ||
            (mask_bit(request.format.output_mask, c) && request.output_buffers[c] == 0)) {
          common::release_buffers_request back{};
          for (std::size_t k = 0; k < common::max_direct_channels; ++k) {
            if (mask_bit(request.format.input_mask, k)) back.input_buffers[k] = request.input_buffers[k];
            if (mask_bit(request.format.output_mask, k)) back.output_buffers[k] = request.output_buffers[k];
          }
          interface->release_buffers(back);
          answered = false;
        }
      // Each selected channel gets either the interface's buffer or, when the interface refused, a
      // zeroed one of the engine's own with the same double size; that may be null when memory
      // runs out.
      for (std::size_t c = 0; c < common::max_direct_channels; ++c) {
        for (const bool input : {true, false}) {
          const std::uint8_t* local_mask = input ? request.format.input_mask : request.format.output_mask;
          if (!mask_bit(local_mask, c)) continue;
          // Turns the local index back into the summed number: local 1 of a slice starting at 2 is
          // channel 3.
          const std::size_t channel = (input ? first_input : first_output) + c;
          void** table = input ? input_table : output_table;
          if (answered) {
            const std::uint32_t address = input ? request.input_buffers[c] : request.output_buffers[c];
            table[channel] = platform::kernel::user_pointer(address);
          } else {
            table[channel] = own_buffer(input, static_cast<int>(channel), static_cast<std::size_t>(double_bytes));
          }
        }
      }
      if (answered && block == 0 && request.block_handle != 0 && request.page_address != 0) {
        block = request.block_handle;
        page = request.page_address;
      }
    }
    // Advanced even for interfaces without a request, so later slices stay aligned with the summed
    // counts.
    first_input += inputs;
    first_output += outputs;
  }

  // Index 0 means no dummy input. Its buffer is always the engine's own, sized by its own format.
  if (dummy_input_ != 0 && mask_bit(format.input_mask, static_cast<std::size_t>(dummy_input_))) {
    const std::size_t bytes = std::size_t{sample_bytes_of(channel_format(true, dummy_input_))} * frames * 2;
    input_table[dummy_input_] = own_buffer(true, dummy_input_, bytes);
  }

  // With a page, sync_ is attached to the shared block; if no interface supplied one, it is set up
  // as a timer from frames, rate and the event.
  if (page != 0) {
    sync_.attach(static_cast<common::stream_sync_block*>(platform::kernel::user_pointer(page)), event_, tolerances,
                 frames, rate);
  } else {
    sync_.use_timer(frames, rate, event_);
  }
  // Returns 0 even when a table entry is null; the driver's check of each channel catches that.
  return 0;
}

int AsioStreamEngine::release_buffers(void** input_table, void** output_table) {
  if (input_table == nullptr || output_table == nullptr) return engine_error_null_argument;
  // The engine's own event: in timer mode there is no page to find it in.
  close_event();
  // Only the last release answer is kept; an earlier failure is overwritten by a later call.
  int result = 0;
  std::size_t first_input = 0, first_output = 0;
  for (auto& interface : interfaces_) {
    const common::device_info& info = interface->info();
    const std::size_t inputs = std::min<std::size_t>(info.input_channels, common::max_direct_channels);
    const std::size_t outputs = std::min<std::size_t>(info.output_channels, common::max_direct_channels);
    common::release_buffers_request request{};
    bool any = false;
    for (const bool input : {true, false}) {
      const std::size_t first = input ? first_input : first_output;
      const std::size_t count = input ? inputs : outputs;
      void** table = input ? input_table : output_table;
      auto& own_mask = input ? own_input_mask_ : own_output_mask_;
      // Walks the same slices as create_buffers, so local indices match what each interface handed
      // out.
      for (std::size_t c = 0; c < count && first + c < asio_max_channels; ++c) {
        void*& entry = table[first + c];
        // Own buffers are freed here and never sent to an interface.
        if (own_mask.test(first + c)) {
          (input ? own_inputs_ : own_outputs_)[first + c].reset();
          own_mask.reset(first + c);
          entry = nullptr;
        } else if (entry != nullptr) {
          (input ? request.input_buffers : request.output_buffers)[c] = user_address(entry);
          entry = nullptr;
          any = true;
        }
      }
    }
    if (any) result = interface->release_buffers(request);
    first_input += inputs;
    first_output += outputs;
  }
  if (dummy_input_ != 0) input_table[dummy_input_] = nullptr;
  free_own_buffers();
  sync_.detach();
  return result;
}

// The streaming state lives in sync_, set up by create_buffers; these only forward. wait_half runs
// on the driver's buffer-switch thread.
int AsioStreamEngine::prime() { return sync_.prime(); }
int AsioStreamEngine::enable() { return sync_.enable(); }
int AsioStreamEngine::disable() { return sync_.disable(); }
int AsioStreamEngine::wait_half(int& half_index, std::int64_t& last_time) {
  return sync_.wait_half(half_index, last_time);
}
