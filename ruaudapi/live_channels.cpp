#include <atomic>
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

// Made when the library loads. Freed when it is unloaded (or at exit) with
// no channel live, so a library that hosts load and unload again and again
// leaks nothing; a channel left open keeps its table. Once it is gone no
// handle is live.
struct table_owner {
  std::atomic<live_table*> table{new live_table};
  ~table_owner() {
    live_table* t = table.load();
    {
      std::lock_guard lock(t->mutex);
      if (!t->channels.empty()) return;
      table.store(nullptr);
    }
    delete t;
  }
};
table_owner owner;

}  // namespace

bool add_live_channel(vsapi_session* channel) {
  live_table* t = owner.table.load();
  if (t == nullptr) return false;
  std::lock_guard lock(t->mutex);
  return t->channels.insert(channel).second;
}

held_channel::held_channel(vsapi_session* handle) {
  live_table* t = owner.table.load();
  if (handle == nullptr || t == nullptr) return;
  std::lock_guard lock(t->mutex);
  if (t->channels.count(handle) == 0) return;
  ++handle->calls_in_progress;
  channel_ = handle;
}

held_channel::~held_channel() {
  if (channel_ == nullptr) return;
  live_table& t = *owner.table.load();  // live while this call holds a channel
  std::lock_guard lock(t.mutex);
  if (--channel_->calls_in_progress == 0) t.call_ended.notify_all();
}

bool retire_live_channel(vsapi_session* handle) {
  live_table* t = owner.table.load();
  if (handle == nullptr || t == nullptr) return false;
  std::unique_lock lock(t->mutex);
  if (t->channels.erase(handle) == 0) return false;
  t->call_ended.wait(lock, [handle] { return handle->calls_in_progress == 0; });
  return true;
}

}  // namespace ruaudapi
