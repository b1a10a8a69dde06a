/*
 * Serves one device's direct-stream requests: checking a format, creating a session's channel
 * buffers with its synchronisation block, and freeing buffers. Blocks live in a map by handle. A
 * session makes a new block or joins one made by the same process, and a direct_session_client
 * owns its entry; that client's destructor detaches the engine and leaves the block, destroying it
 * when it was the last client. create_buffers runs check, rate change, buffer allocation, block
 * entry, attach and buffer size in that order, and undoes what it did on any failure.
 */
#include "usb/direct_stream_worker.h"

#include <cstring>

#include "common/sample_rates.h"
#include "platform/core/process.h"
#include "usb/audio_device.h"
#include "usb/filter_context.h"

namespace usb {
namespace {

using namespace common;

bool mask_bit(const std::uint8_t (&mask)[32], std::uint32_t i) { return (mask[i / 8] >> (i % 8)) & 1u; }

// The request's sample container, or the engine's when it names none.
std::uint32_t container_bits_of(const stream_format& format, const format_record& own) {
  const sample_format_record* record = find_sample_format(format.sample_format_bit);
  return record ? record->container_bits : own.container_bits;
}

}  // namespace

// Resetting a session's client is therefore enough to detach its engine and free its block entry.
direct_session_client::~direct_session_client() { worker_.release_client(*this); }

direct_stream_worker::~direct_stream_worker() {
  for (auto& [handle, block] : blocks_) DirectClientBlock::destroy(block);
}

DirectClientBlock* direct_stream_worker::find_block(std::uint32_t handle) const {
  auto it = blocks_.find(handle);
  // An unknown handle, or a block that no longer carries the block stamp, answers null.
  return it == blocks_.end() || it->second->stamp() != direct_client_block_stamp ? nullptr : it->second;
}

buffer_limits_query direct_stream_worker::limits() const {
  // The query holds a reference to the device, so the device must outlive every use of it. It
  // reorders the device's out-parameters into the limits record.
  return [&device = device_](std::uint32_t rate_bit, direct_buffer_limits& frames) {
    return device.get_buffer_limits(rate_bit, frames.minimum, frames.maximum, frames.preferred, frames.granularity);
  };
}

void direct_stream_worker::check_format(stream_engine& engine, const std::uint8_t* record, std::uint8_t* answer) {
  stream_format_request request;
  // Records arrive as bytes and are copied with memcpy, so their alignment does not matter. The
  // answer keeps the request and replaces only its verdict and format.
  std::memcpy(&request, record, sizeof request);
  stream_format_request result = request;
  result.verdict = check_direct_format(engine, limits(), request.format, &result.format);
  std::memcpy(answer, &result, sizeof result);
}

nt_status direct_stream_worker::create_buffers(FilterContext& session, stream_engine& engine,
                                               const std::uint8_t* record, std::uint8_t* answer) {
  // A session streams for one client at a time.
  if (session.direct_client) return status_device_busy;
  direct_buffers_request request;
  std::memcpy(&request, record, sizeof request);
  const stream_format& format = request.format;

  const std::uint32_t verdict = check_direct_format(engine, limits(), format, nullptr);
  // Reset-needed means the request fits another of the engine's rates. The format is applied with
  // the request's rate, container and channel count and the engine's valid bits before anything is
  // allocated. Any other nonzero verdict fails, even flags without the rejected bit.
  if (verdict == status_reset_needed) {
    format_record own;
    engine.get_format(own);
    const format_record wanted{own.kind, own.direction, container_bits_of(format, own), own.valid_bits, direct_request_rate(engine, format),
                               own.direction == format_direction_input ? format.input_channels : format.output_channels,
                               0, 0};
    if (const nt_status status = engine.apply_format(wanted); status != status_success) return status;
  } else if (verdict != status_success) {
    return status_invalid_parameter;
  }

  direct_buffers_request result = request;
  // The arrays are zeroed so that free_listed frees only what this call allocated.
  std::memset(result.input_buffers, 0, sizeof result.input_buffers);
  std::memset(result.output_buffers, 0, sizeof result.output_buffers);
  result.block_handle = 0;
  result.page_address = 0;

  format_record own;
  engine.get_format(own);
  const bool input = own.direction == format_direction_input;
  const auto& mask = input ? format.input_mask : format.output_mask;
  std::uint32_t* addresses = input ? result.input_buffers : result.output_buffers;
  auto free_listed = [&] {
    for (std::uint32_t i = 0; i < max_direct_channels; ++i)
      if (addresses[i] != 0) engine.free_channel_buffer(session.session_id, addresses[i]);
  };

  nt_status status = status_success;
  // One buffer of buffer_length bytes is made per selected channel, and the loop stops at the
  // first failure.
  for (std::uint32_t i = 0; i < max_direct_channels && status == status_success; ++i)
    if (mask_bit(mask, i)) status = engine.allocate_channel_buffer(session.session_id, i, format.buffer_length, addresses[i]);
  if (status != status_success) {
    free_listed();
    return status;
  }

  DirectClientBlock* block = nullptr;
  std::uint32_t entry = 0;
  status = request.block_handle == 0 ? create_block(session, request, block, entry)
                                     : join_block(session, request.block_handle, block, entry);
  if (status != status_success) {
    free_listed();
    return status;
  }
  // The engine lock comes first in the lock order: attached after the
  // block's lock is let go.
  engine.attach_direct_client(session.session_id, block, entry);
  // From here the client owns the entry, and resetting it leaves the block.
  auto client = std::make_unique<direct_session_client>(*this, session.engine, session.session_id, block, entry);
  result.block_handle = block->id();
  result.page_address = block->page_address();

  const std::uint32_t container = container_bits_of(format, own);
  // For example, 4096 bytes of 32-bit containers give 1024 frames. The check passed only with a
  // nonzero byte size, so the container is at least 8.
  const auto frames = static_cast<std::int32_t>(std::uint64_t{format.buffer_length} * 8 / container);
  status = device_.set_direct_buffer_size(frames, static_cast<std::int32_t>(direct_request_rate(engine, format)), 1);
  if (status != status_success) {
    // The entry would hold the block's flips for good, and a block made
    // here would have no one to free it.
    client.reset();
    free_listed();
    return status;
  }
  // The client goes to the session and the answer is written only on full success.
  session.direct_client = std::move(client);
  std::memcpy(answer, &result, sizeof result);
  return status_success;
}

nt_status direct_stream_worker::create_block(FilterContext& session, const direct_buffers_request& request,
                                             DirectClientBlock*& block, std::uint32_t& entry) {
  std::shared_ptr<platform::kernel::user_event> event;
  // Event mode needs a nonzero handle that references an event of the calling process, polling
  // needs none, and any other mode is invalid.
  if (request.sync_mode == sync_mode_event) {
    if (request.event_handle == 0 ||
        platform::kernel::reference_user_event(platform::current_process(), request.event_handle, event) !=
            status_success)
      return status_invalid_parameter;
  } else if (request.sync_mode != sync_mode_polling) {
    return status_invalid_parameter;
  }
  while (next_handle_ == 0 || blocks_.count(next_handle_) != 0) ++next_handle_;
  const std::uint32_t handle = next_handle_++;
  block = DirectClientBlock::create(
      handle, {request.sync_mode, request.initial_flip_counter, request.event_handle}, std::move(event));
  if (!block) return status_insufficient_resources;
  blocks_.emplace(handle, block);
  // A fresh block has no clients, so the result is not checked.
  block->add_client(session.session_id, entry);
  return status_success;
}

nt_status direct_stream_worker::join_block(FilterContext& session, std::uint32_t handle, DirectClientBlock*& block,
                                           std::uint32_t& entry) {
  block = find_block(handle);
  // The page is mapped only into the process that made the block.
  if (!block || block->process_id() != session.process_id) return status_invalid_parameter;
  if (!block->add_client(session.session_id, entry)) return status_insufficient_resources;
  return status_success;
}

void direct_stream_worker::release_client(direct_session_client& client) {
  // Detaching first ensures that no channel buffer points at the block when its entry is freed.
  client.engine_->detach_direct_client(client.session_id_);
  DirectClientBlock* block = client.block_;
  // A block that still has clients stays. Only the last client erases and destroys it, and resets
  // the device's direct buffer size unless the worker is ending.
  if (block->remove_client(client.entry_) != 0) return;
  blocks_.erase(block->id());
  DirectClientBlock::destroy(block);
  if (!ending_) device_.set_direct_buffer_size(-1, -1, 1);
}

nt_status direct_stream_worker::release_buffers(FilterContext& session, const std::uint8_t* record) {
  release_buffers_request request;
  std::memcpy(&request, record, sizeof request);
  stream_engine& engine = *session.engine;
  format_record own;
  engine.get_format(own);
  const std::uint32_t* addresses =
      own.direction == format_direction_input ? request.input_buffers : request.output_buffers;
  // An address the session has no buffer at is ignored.
  for (std::uint32_t i = 0; i < max_direct_channels; ++i)
    if (addresses[i] != 0) engine.free_channel_buffer(session.session_id, addresses[i]);
  return status_success;
}

}  // namespace usb
