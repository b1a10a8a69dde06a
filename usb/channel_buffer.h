#pragma once
// One direct-stream channel buffer: the samples of one channel that a
// direct-stream client shares with an engine, mapped into the client's
// process. The engine keeps them in its channel-buffer list; the
// direct-stream requests make them with pool_new; the engine frees them
// with pool_delete when their session closes or the engine goes.
//
// Locks: the engine's spin lock guards the list and the fields.

#include <cstdint>
#include <memory>

#include "platform/kernel/mapped_memory.h"

namespace usb {

class DirectClientBlock;

struct channel_buffer {
  std::uint32_t session_id = 0;
  std::int32_t* kernel_address = nullptr;
  std::uint32_t user_address = 0;
  std::unique_ptr<platform::kernel::mapped_memory> memory;
  std::uint32_t channel = 0;
  bool reporter = false;  // the last buffer of its session in the list
  DirectClientBlock* client_block = nullptr;
  std::uint32_t client_entry = 0;

  channel_buffer* next = nullptr;  // engine's list
};

}  // namespace usb
