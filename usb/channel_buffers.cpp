// The stream engine's direct-stream channel buffers: made and freed for
// the direct-stream requests, attached to their client's block, and told
// when the engine goes.

#include "common/direct_stream_records.h"
#include "platform/kernel/pool.h"
#include "usb/direct_client_block.h"
#include "usb/stream_engine.h"

namespace usb {
namespace {

namespace pk = platform::kernel;

constexpr std::uint32_t channel_buffer_pool_tag = 0x66754243;  // "CBuf"

// Only these three PCM kinds take direct-stream buffers; any other format kind is refused.
bool is_audio_kind(std::uint32_t kind) {
  return kind == format_kind_pcm || kind == format_kind_digital_pcm || kind == format_kind_digital_pcm_alt;
}

}  // namespace

// Checks the list under the engine lock, maps and allocates with the lock released, then checks
// again under the lock before linking, since another request may have added a buffer meanwhile.
nt_status stream_engine::allocate_channel_buffer(std::uint32_t session_id, std::uint32_t channel,
                                                 std::uint32_t length, std::uint32_t& user_address) {
  user_address = 0;
  // The mix reads whole 32-bit samples, so a length is whole samples too.
  if (channel >= format_.channels || channel >= common::max_direct_channels || !is_audio_kind(format_.kind) ||
      length == 0 || length % 4 != 0 || session_id == 0)
    return common::status_invalid_parameter;

  // Busy when the channel already has a buffer or pins are open and the device does not share;
  // otherwise lengths must match, so with 4096-byte buffers listed a 2048-byte request is invalid.
  auto refusal = [&]() -> nt_status {
    if ((buffers_.has_channel(channel) || pin_count() != 0) && device_->device_sharing() == 0)
      return common::status_device_busy;
    if (buffers_.count != 0 && length != buffers_.length) return common::status_invalid_parameter;
    return common::status_success;
  };
  {
    pk::spin_lock_guard guard(lock_);
    if (const nt_status status = refusal(); status != common::status_success) return status;
  }

  std::unique_ptr<mapped_buffer> memory = mapped_buffer::create(length);
  if (!memory) return common::status_insufficient_resources;
  channel_buffer* buffer = pk::pool_new<channel_buffer>(channel_buffer_pool_tag);
  // On this failure the memory pointer still owns the mapping and releases it on return.
  if (!buffer) return common::status_insufficient_resources;
  buffer->session_id = session_id;
  buffer->kernel_address = static_cast<std::int32_t*>(memory->kernel_address());
  buffer->user_address = memory->user_address();
  buffer->channel = channel;
  buffer->memory = std::move(memory);

  nt_status status;
  {
    pk::spin_lock_guard guard(lock_);
    status = refusal();
    if (status == common::status_success) {
      // The first buffer fixes the common length and starts the position at 0.
      if (buffers_.count == 0) {
        buffers_.length = length;
        buffers_.position = 0;
      }
      buffers_.mark(channel);
      ++buffers_.count;
      // Appended at the tail to keep creation order, which attach_direct_client uses to pick each
      // session's reporter.
      channel_buffer** tail = &buffers_.first;
      while (*tail != nullptr) tail = &(*tail)->next;
      *tail = buffer;
      user_address = buffer->user_address;
      return status;
    }
  }
  // The list changed between the checks; unmapped outside the lock.
  pk::pool_delete(buffer);
  return status;
}

nt_status stream_engine::free_channel_buffer(std::uint32_t session_id, std::uint32_t user_address) {
  channel_buffer* released = nullptr;
  {
    pk::spin_lock_guard guard(lock_);
    // Both the session and the user address must match; remove clears the channel's mark only when
    // no other buffer of that channel is left.
    for (channel_buffer** link = &buffers_.first; *link != nullptr; link = &(*link)->next) {
      channel_buffer* buffer = *link;
      if (buffer->session_id != session_id || buffer->user_address != user_address) continue;
      released = buffers_.remove(link);
      break;
    }
  }
  // No match, such as another session's buffer, answers unsuccessful.
  if (!released) return common::status_unsuccessful;
  // Unmapped and freed at passive level, outside the engine lock.
  pk::pool_delete(released);
  return common::status_success;
}

void stream_engine::attach_direct_client(std::uint32_t session_id, DirectClientBlock* block, std::uint32_t entry) {
  pk::spin_lock_guard guard(lock_);
  channel_buffer* last = nullptr;
  for (channel_buffer* buffer = buffers_.first; buffer != nullptr; buffer = buffer->next) {
    if (buffer->session_id != session_id) continue;
    buffer->client_block = block;
    buffer->client_entry = entry;
    buffer->reporter = false;
    last = buffer;
  }
  // The session's last buffer in list order becomes its single reporter; a session with no buffers
  // changes nothing.
  if (last) last->reporter = true;
}

void stream_engine::detach_direct_client(std::uint32_t session_id) {
  pk::spin_lock_guard guard(lock_);
  for (channel_buffer* buffer = buffers_.first; buffer != nullptr; buffer = buffer->next) {
    if (buffer->session_id != session_id) continue;
    buffer->client_block = nullptr;
    buffer->client_entry = 0;
    buffer->reporter = false;
  }
}

// The gone flag is set before the list is walked; a client block is told once per attached buffer,
// so an entry holding several buffers hears it several times.
void stream_engine::on_purged() {
  gone_.store(true, std::memory_order_release);
  pk::spin_lock_guard guard(lock_);
  for (channel_buffer* buffer = buffers_.first; buffer != nullptr; buffer = buffer->next)
    if (buffer->client_block) buffer->client_block->mark_engine_gone(buffer->client_entry);
}

}  // namespace usb
