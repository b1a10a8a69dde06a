#pragma once
// The class layer's own objects behind the minidriver-visible structures.
// Only platform/ks includes this.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/text_case.h"
#include "platform/kernel/kernel_mutex.h"
#include "platform/kernel/user_event.h"
#include "platform/ks/ks.h"

namespace ks {

class pnp_manager;
class filter_object;
class factory_object;
class pin_object;

// no_driver: present, but no installed driver serves it yet (an update binds one).
enum class pnp_state { added, started, stopped, surprise_removed, removed, failed, no_driver };

class device_object : public ks_device, public std::enable_shared_from_this<device_object> {
 public:
  explicit device_object(pnp_manager* machine) : machine_(machine) {}
  ~device_object();

  pnp_manager* machine() const { return machine_; }

  // The class device lock.
  void acquire();
  void release();
  bool held_by_me() const;

  std::mutex& objects_mutex() { return objects_mutex_; }
  std::vector<std::shared_ptr<factory_object>> factories;  // under objects_mutex
  std::vector<std::weak_ptr<filter_object>> filters;      // under objects_mutex
  pnp_state state = pnp_state::added;                      // under objects_mutex
  int open_files = 0;                                      // under objects_mutex
  bool raised_level_power = false;
  std::vector<std::string> hardware_ids;

  bool accepts_io();

 private:
  pnp_manager* machine_;
  std::recursive_mutex lock_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;
  std::mutex objects_mutex_;
};

class factory_object : public ks_filter_factory {
 public:
  std::weak_ptr<device_object> device;
  device_object* raw_device = nullptr;
  std::string reference;
  std::vector<std::string> links;  // one per category
  int open_filters = 0;            // under the device's objects mutex
  bool deleted = false;
};

class filter_object : public ks_filter, public std::enable_shared_from_this<filter_object> {
 public:
  ~filter_object();
  std::shared_ptr<device_object> device;
  std::shared_ptr<factory_object> factory;
  // The filter's control mutex, in its place in the kernel lock order.
  platform::kernel::kernel_mutex control{platform::kernel::lock_class::filter_control_mutex};
  std::vector<std::uint32_t> pin_counts;  // under control
  int references = 0;                     // the filter's file and its pins; under the device's objects mutex
  bool created = false;
  std::vector<std::weak_ptr<pin_object>> pins;  // under control
};

struct frame_record {
  std::uint64_t token = 0;
  ks_frame_header header;
  std::vector<std::uint8_t> data;
  std::uint32_t position = 0;  // bytes taken (in) or given (out) so far
  int holds = 0;               // clones on the frame
  bool passed = false;         // the leading edge has left it
  bool finished = false;
  std::uint32_t status = status_pending;
  std::uint32_t completion_status = status_success;  // what it completes with
};

class stream_pointer_object : public ks_stream_pointer {
 public:
  std::shared_ptr<frame_record> frame;
  std::shared_ptr<pin_object> owner;  // clones keep their pin alive
  bool locked = false;
  bool clone = false;
};

// An event a client enabled on a pin: its process and handle name it.
struct enabled_event {
  std::uint32_t process_id = 0;
  std::uint32_t handle = 0;
  std::shared_ptr<platform::kernel::user_event> event;
};

class pin_object : public ks_pin, public std::enable_shared_from_this<pin_object> {
 public:
  ~pin_object();
  std::shared_ptr<filter_object> filter;
  std::vector<std::uint8_t> format;  // the connection format's bytes
  bool created = false;
  // device_state as other threads read it (device_state itself changes
  // under the filter's control mutex).
  std::atomic<ks_state> current_state{ks_state::stop};

  // Frame queue, under queue_mutex.
  std::mutex queue_mutex;
  std::condition_variable frame_done;
  std::deque<std::shared_ptr<frame_record>> queue;
  std::map<std::uint64_t, std::shared_ptr<frame_record>> finished;
  std::uint64_t next_token = 1;
  stream_pointer_object leading;
  bool process_queued = false;
  bool process_pended = false;
  bool closing = false;

  std::mutex process_mutex;  // one process call at a time; a format swap takes it too

  // End-of-stream events, under events_mutex (taken after queue_mutex).
  std::mutex events_mutex;
  std::vector<enabled_event> end_of_stream_events;
  void signal_end_of_stream();

  void point_leading_at_next_frame();  // under queue_mutex
  void finish_ready_frames();          // under queue_mutex
  void flush(std::uint32_t status);    // under queue_mutex
  bool has_unpassed_frame() const;     // under queue_mutex
  bool state_allows_processing() const;
  void schedule_process();
  void run_process();
};

device_object* as_device(ks_device* device);
filter_object* as_filter(ks_filter* filter);
pin_object* as_pin(ks_pin* pin);

// Calls the set-power entry, at raised level for a device that is not
// power-pageable.
void call_set_power(device_object* device, device_power_state to, device_power_state from);

// Text helpers.
std::string guid_to_text(const guid& value);  // "{XXXXXXXX-XXXX-...}"
using platform::equal_ignoring_case;
using platform::lower_text;

// Built-in property sets of filters (pin set) and pins (connection set).
const ks_automation_table* filter_builtin_properties();
const ks_automation_table* pin_builtin_properties();

// Walks a pin's state towards target one step at a time, calling the set
// state dispatch for each; flushes the queue on reaching stop.
nt_status set_pin_state(pin_object* pin, ks_state target);
// Event requests on a pin's file (null pin: a filter's file, which has no events).
std::uint32_t enable_pin_event(pin_object* pin, const std::vector<std::uint8_t>& input,
                               const std::vector<std::uint8_t>& output);
std::uint32_t disable_pin_event(pin_object* pin, const std::vector<std::uint8_t>& input);

// Finds the pin range that a format falls into, or null.
const ks_data_range* matching_range(const ks_pin_descriptor& descriptor, const ks_data_format& format);

}  // namespace ks
