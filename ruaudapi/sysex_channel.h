#pragma once
// The channel record behind a vsapi_session handle and the table of live
// channels. Every entry point finds its handle in the table (by address
// only, never reading it) and holds the channel for the call, so destroy on
// one thread never frees a channel that a send or receive on another thread
// is using: destroy first takes the channel out of the table, then waits
// for the calls in progress and for the notification thread. The table's
// mutex guards membership and call counts; it is never held during a call.

#include <atomic>
#include <cstdint>

#include "platform/core/handle_table.h"
#include "platform/core/thread.h"
#include "ruaudapi/ruaudapi.h"

struct vsapi_session {
  std::atomic<std::uint32_t> stamp{0};
  platform::handle event = platform::null_handle;
  std::atomic<std::uint32_t> stop{0};
  std::uint32_t thread_id = 0;
  platform::thread thread;
  iUSBAudioDevice* device = nullptr;
  ZOVOZUZ_callback callback = nullptr;
  std::uintptr_t user = 0;
  int calls_in_progress = 0;  // under the live table's mutex
};

namespace ruaudapi {

inline constexpr std::uint32_t channel_stamp = 0x12344321;

// Adds a channel that is ready for calls; false once the library is being
// unloaded.
bool add_live_channel(vsapi_session* channel);

// Holds a live channel for one call; empty when the handle is not live.
class held_channel {
 public:
  explicit held_channel(vsapi_session* handle);
  ~held_channel();
  held_channel(const held_channel&) = delete;
  held_channel& operator=(const held_channel&) = delete;
  vsapi_session* get() const { return channel_; }

 private:
  vsapi_session* channel_ = nullptr;
};

// Takes the channel out of the table and waits until no call holds it;
// false when the handle was not live.
bool retire_live_channel(vsapi_session* handle);

}  // namespace ruaudapi
