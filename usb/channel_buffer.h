#pragma once
// Direct-stream channel buffers: the samples of one channel that a
// direct-stream client shares with an engine, mapped into the client's
// process. An engine keeps them in its channel_buffer_list; the
// direct-stream requests make and free them through the engine, and the
// engine frees what is left when the session closes or the engine goes.
//
// Locks: the engine's spin lock guards the list and every record in it.

#include <cstdint>
#include <iterator>
#include <memory>

#include "usb/mapped_buffer.h"

namespace usb {

class DirectClientBlock;

// One channel's buffer of 32-bit samples, for one session.
struct channel_buffer {
  std::uint32_t session_id = 0;
  std::int32_t* kernel_address = nullptr;
  std::uint32_t user_address = 0;
  std::unique_ptr<mapped_buffer> memory;
  std::uint32_t channel = 0;
  bool reporter = false;  // the last buffer of its session in the list
  // The client the buffer streams for; null until attached.
  DirectClientBlock* client_block = nullptr;
  std::uint32_t client_entry = 0;
  // Set by each transfer: 0 when the buffer moves no samples in it; else 1
  // for an input buffer, and for an output buffer 1 + the buffers of its
  // channel that add before it.
  std::uint32_t mix_layer = 0;

  channel_buffer* next = nullptr;  // engine's list
};

// An engine's buffers, in the order they were made.
struct channel_buffer_list {
  channel_buffer* first = nullptr;
  std::uint32_t count = 0;
  std::uint32_t channel_bits[8] = {};  // bit i: channel i has a buffer
  std::uint32_t length = 0;            // bytes, common to every buffer
  std::uint32_t position = 0;          // bytes

  bool has_channel(std::uint32_t channel) const { return (channel_bits[channel / 32] >> (channel % 32)) & 1u; }
  void mark(std::uint32_t channel) { channel_bits[channel / 32] |= 1u << (channel % 32); }

  // Unlinks the buffer at *link. Its channel's mark goes only with the last
  // buffer of that channel, whatever the sharing rule is now; the list starts
  // afresh when its last buffer goes. Answers the buffer, now unlinked.
  channel_buffer* remove(channel_buffer** link) {
    channel_buffer* buffer = *link;
    *link = buffer->next;
    buffer->next = nullptr;
    --count;
    bool channel_left = false;
    for (const channel_buffer* b = first; b != nullptr && !channel_left; b = b->next)
      channel_left = b->channel == buffer->channel;
    if (!channel_left && buffer->channel < 32 * std::size(channel_bits))
      channel_bits[buffer->channel / 32] &= ~(1u << (buffer->channel % 32));
    if (count == 0) *this = channel_buffer_list{};
    return buffer;
  }
};

}  // namespace usb
