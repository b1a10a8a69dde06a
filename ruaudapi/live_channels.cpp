#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "ruaudapi/sysex_channel.h"

namespace ruaudapi {
namespace {

struct live_table {
  std::mutex mutex;
  std::condition_variable call_ended;
  std::unordered_set<vsapi_session*> channels;
};

live_table& table() {
  static live_table* t = new live_table;  // outlives every channel, also at exit
  return *t;
}

}  // namespace

void add_live_channel(vsapi_session* channel) {
  std::lock_guard lock(table().mutex);
  table().channels.insert(channel);
}

held_channel::held_channel(vsapi_session* handle) {
  if (handle == nullptr) return;
  std::lock_guard lock(table().mutex);
  if (table().channels.count(handle) == 0) return;
  ++handle->calls_in_progress;
  channel_ = handle;
}

held_channel::~held_channel() {
  if (channel_ == nullptr) return;
  std::lock_guard lock(table().mutex);
  if (--channel_->calls_in_progress == 0) table().call_ended.notify_all();
}

bool retire_live_channel(vsapi_session* handle) {
  if (handle == nullptr) return false;
  std::unique_lock lock(table().mutex);
  if (table().channels.erase(handle) == 0) return false;
  table().call_ended.wait(lock, [handle] { return handle->calls_in_progress == 0; });
  return true;
}

}  // namespace ruaudapi
