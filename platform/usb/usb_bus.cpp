/*
 * Runs the simulated bus: the clock or a frame thread calls serve_due, which runs each fully
 * elapsed frame under the bus lock. For every attached device a frame applies scheduled detaches,
 * retries queued control requests, and runs each pipe's isochronous or bulk step, gathering
 * completion records. The records are delivered after the lock is released, at dispatch level,
 * before the next frame runs. Device-handle operations take the same lock, find their state by id,
 * and deliver any immediate completions once they have unlocked. Injected faults sit in a
 * per-device list that transfers use up.
 */
#include "platform/usb/usb_bus.h"

#include <algorithm>
#include <chrono>

#include "platform/usb/bus_impl.h"
#include "platform/core/monotonic_time.h"
#include "platform/core/thread.h"
#include "platform/kernel/checks.h"
#include "platform/kernel/queuing_thread_work.h"

namespace platform::usb {

// Registering impl as a clock listener lets the clock ask next_due when the next frame ends.
usb_bus::usb_bus(platform::clock& clock, uint32_t first_frame)
    : impl_(std::make_unique<impl>(*this, clock, first_frame)) {
  clock.add_listener(impl_.get());
}

usb_bus::~usb_bus() {
  // The threads are joined before the listener is removed, because they still use the clock and
  // impl_.
  stop_frame_thread();
  impl_->clock.remove_listener(impl_.get());
}

// Answers platform::never when no device is attached; otherwise it answers the end of the first
// frame not yet run.
int64_t usb_bus::impl::next_due() {
  std::lock_guard guard(lock);
  for (const auto& [id, d] : devices)
    if (d.attached) return end_of(next_abs);
  return platform::never;
}

// The plain load-then-store pairs rely on the caller holding the bus lock. Ticks are 100 ns, so a
// frame ending at T and run at T+15000 is late by 1.5 frames.
void usb_bus::impl::note_served(uint64_t abs, int64_t now) {
  frames_run.store(frames_run.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  const int64_t lateness = now - end_of(abs);
  if (lateness >= platform::ticks_per_ms)
    late_frames.store(late_frames.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (lateness > worst_lateness.load(std::memory_order_relaxed))
    worst_lateness.store(lateness, std::memory_order_relaxed);
}

// Each field is loaded on its own, so two fields may reflect different frames.
usb_bus_timing usb_bus::timing() const {
  usb_bus_timing t;
  t.frames = impl_->frames_run.load(std::memory_order_relaxed);
  t.late_frames = impl_->late_frames.load(std::memory_order_relaxed);
  t.worst_lateness = impl_->worst_lateness.load(std::memory_order_relaxed);
  t.frame_thread_priority = impl_->frame_thread_priority.load(std::memory_order_relaxed);
  t.standby_frames = impl_->standby_frames.load(std::memory_order_relaxed);
  return t;
}

void usb_bus::set_observer(usb_bus_observer* observer) {
  std::lock_guard guard(impl_->lock);
  impl_->observer = observer;
}

// The device state is created under the lock; the observer is told after the lock is released.
std::shared_ptr<usb_bus_device> usb_bus::attach(std::shared_ptr<usb_device_model> model) {
  std::shared_ptr<usb_bus_device> handle;
  usb_bus_observer* observer = nullptr;
  {
    std::lock_guard guard(impl_->lock);
    uint32_t id = impl_->next_id++;
    handle = std::make_shared<usb_bus_device>(*this, id);
    bus_device_state& d = impl_->devices[id];
    d.handle = handle;
    d.model = std::move(model);
    observer = impl_->observer;
  }
  if (observer != nullptr) observer->device_arrived(handle);
  return handle;
}

void usb_bus::detach(const std::shared_ptr<usb_bus_device>& device) {
  std::vector<completion_record> done;
  usb_bus_observer* observer = nullptr;
  {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->devices.find(device->id());
    // Unknown and already detached devices are ignored, so a second detach does nothing.
    if (it == impl_->devices.end() || !it->second.attached) return;
    impl_->detach_locked(it->second, done);
    observer = impl_->observer;
  }
  impl::deliver(done);
  if (observer != nullptr) observer->device_removed(device);
}

void usb_bus::detach_at_frame(const std::shared_ptr<usb_bus_device>& device, uint32_t frame) {
  std::lock_guard guard(impl_->lock);
  auto it = impl_->devices.find(device->id());
  // A device that is not known is ignored; serve_due performs the detach once the frame is
  // reached.
  if (it != impl_->devices.end()) it->second.detach_at_abs = impl_->abs_of(frame);
}

uint32_t usb_bus::current_frame() const { return impl_->frame32(impl_->current_abs()); }

namespace {
// Counts nested frame runs on this thread, so running_frames stays true within reentrant calls.
thread_local int frames_running = 0;
// The frame thread in real time processes what a frame completed before it
// runs the next one.
thread_local bool processes_completions = false;
struct frames_scope {
  frames_scope() { ++frames_running; }
  ~frames_scope() { --frames_running; }
};
}  // namespace

bool usb_bus::running_frames() { return frames_running > 0; }

void usb_bus::service() {
  // service_lock lets only one thread serve frames at a time: the frame thread, the standby
  // server, or a direct caller.
  std::lock_guard<std::mutex> serving(impl_->service_lock);
  impl_->serve_due(false);
}

// Runs one frame per loop pass until caught up. frame_done and frame_removed are reused across
// frames; the service_lock held by every caller keeps them private to one server.
void usb_bus::impl::serve_due(bool by_standby) {
  frames_scope running;
  std::vector<completion_record>& done = frame_done;
  std::vector<std::shared_ptr<usb_bus_device>>& removed = frame_removed;
  for (;;) {
    usb_bus_observer* watcher = nullptr;
    {
      std::lock_guard guard(lock);
      const int64_t now = clock.now();
      // Stops once the next frame has not fully ended. Example: abs_at(now) 105 and next_abs 103
      // run frames 103 and 104, then return.
      if (next_abs >= abs_at(now)) return;
      uint64_t abs = next_abs++;
      note_served(abs, now);
      if (by_standby) standby_frames.store(standby_frames.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      for (auto& [id, d] : devices) {
        // Scheduled detaches happen before the frame runs, so the device never sees its detach
        // frame.
        if (d.attached && d.detach_at_abs && *d.detach_at_abs <= abs) {
          detach_locked(d, done);
          removed.push_back(d.handle);
        }
      }
      run_frame_locked(abs, done);
      watcher = observer;
    }
    if (processes_completions) {
      platform::kernel::queuing_thread_work processing;
      deliver(done);
    } else {
      deliver(done);
    }
    if (watcher != nullptr)
      for (auto& device : removed) watcher->device_removed(device);
    done.clear();
    removed.clear();  // lets go of the devices now, as the frame ends
  }
}

std::vector<int> frame_server_processors() {
  std::vector<int> usable = platform::usable_processors();
  // With fewer than two usable processors nothing is pinned and no standby thread starts.
  if (usable.size() < 2) return {};
  return {usable[usable.size() - 1], usable[usable.size() - 2]};
}

void usb_bus::start_frame_thread() {
  // A second start does nothing while the thread is running.
  if (frame_thread_running_.exchange(true)) return;
  // Scaled and virtual time need no standby: nothing there is real time.
  const std::vector<int> processors =
      impl_->clock.mode() == platform::clock_mode::real ? frame_server_processors() : std::vector<int>{};
  if (processors.empty()) {
    frame_thread_ = std::thread([this] { run_server(-1, false); });
    return;
  }
  frame_thread_ = std::thread([this, p = processors[0]] { run_server(p, false); });
  standby_thread_ = std::thread([this, p = processors[1]] { run_server(p, true); });
}

void usb_bus::run_server(int processor, bool standby) {
  platform::clock& clock = impl_->clock;
  // Scaled time runs frames faster than a real-time thread should spin.
  if (clock.mode() == platform::clock_mode::real) {
    const int priority = platform::set_current_thread_real_time(frame_thread_priority);
    // Only the frame thread's priority is reported in timing().
    if (!standby) impl_->frame_thread_priority.store(priority, std::memory_order_relaxed);
    if (processor >= 0) platform::keep_current_thread_on_processor(processor);
    processes_completions = true;
  }
  platform::set_current_thread_name(standby ? "bus standby" : "bus frames");
  // At most one frame of real time between looks at the running flag.
  constexpr auto slice = std::chrono::milliseconds(1);
  // Standby deadlines lie half a frame (5000 ticks) past each frame's end; by then the frame
  // thread has usually served, and serve_due returns at once.
  const int64_t behind = standby ? platform::ticks_per_ms / 2 : 0;
  while (frame_thread_running_) {
    if (standby) {
      // Never waits: a frame thread running frames needs no standby.
      std::unique_lock<std::mutex> serving(impl_->service_lock, std::try_to_lock);
      if (serving.owns_lock()) impl_->serve_due(true);
    } else {
      service();
    }
    int64_t deadline;
    {
      std::lock_guard guard(impl_->lock);
      // next_abs changes under the bus lock, so it is read under it.
      deadline = impl_->end_of(impl_->next_abs) + behind;
    }
    if (const auto at = clock.real_time_at(deadline)) {
      // Sleeps at most one slice, so stop_frame_thread is seen within a millisecond.
      const auto until = std::min(*at, std::chrono::steady_clock::now() + slice);
      platform::sleep_until_monotonic_ns(
          std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count());
    } else {
      // Virtual or scaled time: the platform clock says how long that is.
      std::this_thread::sleep_for(clock.real_wait_for(deadline, slice));
    }
  }
}

void usb_bus::stop_frame_thread() {
  // Clearing the flag ends both server loops; joining waits for each one's current pass to finish.
  if (!frame_thread_running_.exchange(false)) return;
  if (frame_thread_.joinable()) frame_thread_.join();
  if (standby_thread_.joinable()) standby_thread_.join();
}

void usb_bus::impl::deliver(std::vector<completion_record>& done) {
  for (completion_record& record : done) {
    // URBs submitted without a routine complete silently.
    if (record.completion.routine == nullptr) continue;
    platform::kernel::dispatch_level_scope dispatch;
    record.completion.routine(record.completion.context, record.urb, record.status);
  }
}

// Every transfer still queued on a pipe or on the control queue completes with the device's gone
// status and usbd_status_device_gone. Clearing attached keeps later frames and next_due from using
// the device.
void usb_bus::impl::detach_locked(bus_device_state& d, std::vector<completion_record>& done) {
  d.attached = false;
  for (auto& [handle, p] : d.pipes)
    for (const pending_transfer& t : p.queue) finish(done, t, d.gone_status, usbd_status_device_gone);
  for (const pending_transfer& t : d.control_pending) finish(done, t, d.gone_status, usbd_status_device_gone);
  d.pipes.clear();
  d.control_pending.clear();
  d.configuration_handle = 0;
}

// With no interface number every pipe is dropped; otherwise only that interface's pipes are. Their
// queued transfers complete as cancelled.
void usb_bus::impl::drop_pipes_locked(bus_device_state& d, std::optional<uint8_t> interface_number,
                                      std::vector<completion_record>& done) {
  for (auto it = d.pipes.begin(); it != d.pipes.end();) {
    if (interface_number && it->second.interface_number != *interface_number) {
      ++it;
      continue;
    }
    for (const pending_transfer& t : it->second.queue) finish(done, t, status_cancelled, usbd_status_canceled);
    it = d.pipes.erase(it);
  }
}

// Takes the first matching fault. Passing -1 for request matches only faults without a
// control_request filter. A counted fault is erased once its count reaches zero, so count 2
// affects two transfers. Counts of zero or -1, and nak_forever faults, are never used up.
std::optional<usb_fault_kind> usb_bus::impl::take_fault(bus_device_state& d, uint8_t endpoint, int32_t request) {
  for (auto it = d.faults.begin(); it != d.faults.end(); ++it) {
    const usb_fault& f = it->fault;
    if (f.endpoint_address != endpoint) continue;
    if (f.control_request != -1 && f.control_request != request) continue;
    usb_fault_kind kind = f.kind;
    if (kind != usb_fault_kind::nak_forever && it->remaining > 0 && --it->remaining == 0) d.faults.erase(it);
    return kind;
  }
  return std::nullopt;
}

// Only checks, so a NAKing endpoint keeps its fault for as long as the fault stays in the list.
bool usb_bus::impl::nak_active(const bus_device_state& d, uint8_t endpoint, int32_t request) const {
  for (const fault_state& s : d.faults) {
    const usb_fault& f = s.fault;
    if (f.kind == usb_fault_kind::nak_forever && f.endpoint_address == endpoint &&
        (f.control_request == -1 || f.control_request == request))
      return true;
  }
  return false;
}

void usb_bus::impl::halt_pipe_locked(pipe_state& p, std::vector<completion_record>& done) {
  p.halted = true;
  // Every transfer queued on the pipe fails with endpoint_halted.
  for (const pending_transfer& t : p.queue) finish(done, t, status_unsuccessful, usbd_status_endpoint_halted);
  p.queue.clear();
}

void usb_bus::impl::run_frame_locked(uint64_t abs, std::vector<completion_record>& done) {
  for (auto& [id, d] : devices) {
    if (!d.attached) continue;
    d.model->start_of_frame(frame32(abs));
    // NAKed control requests are tried again once the device answers.
    for (size_t n = d.control_pending.size(); n > 0; --n) {
      pending_transfer t = d.control_pending.front();
      d.control_pending.pop_front();
      uint32_t status = control_locked(d, t, done);
      if (status == status_pending)
        d.control_pending.push_back(t);
      else
        done.push_back({t.completion, t.urb, status});
    }
    // Pass 0 runs the isochronous pipes of the direction that goes first.
    const bool by_direction = frame_order != isoch_frame_order::pipe_handle;
    // With input_first, pass 0 runs the isochronous input pipes and pass 1 runs everything else.
    // With pipe_handle, only pass 1 runs, and it covers every pipe in map order.
    const bool input_first = frame_order == isoch_frame_order::input_first;
    for (int pass = by_direction ? 0 : 1; pass < 2; ++pass) {
      for (auto& [handle, p] : d.pipes) {
        const bool first = p.type == usbd_pipe_type_isochronous &&
                           ((p.endpoint.address & endpoint_direction_in) != 0) == input_first;
        if (by_direction && first != (pass == 0)) continue;
        if (p.type == usbd_pipe_type_isochronous)
          run_isoch_frame_locked(d, p, abs, done);
        else
          run_bulk_frame_locked(d, p, abs, done);
      }
    }
  }
}

void usb_bus::set_isoch_frame_order(isoch_frame_order order) {
  std::lock_guard guard(impl_->lock);
  impl_->frame_order = order;
}

// The device handle's operations.

uint32_t usb_bus_device::submit_urb(urb_header* urb, const usb_completion& completion) {
  std::vector<completion_record> done;
  uint32_t status;
  {
    std::lock_guard guard(bus_.impl_->lock);
    auto it = bus_.impl_->devices.find(id_);
    pending_transfer t{urb, completion};
    // Everything not pending gets a completion record here, so its routine runs before submit_urb
    // returns, outside the lock.
    if (urb == nullptr) return status_invalid_parameter;
    status = bus_.impl_->submit_locked(it->second, t, done);
    if (status != status_pending) done.push_back({completion, urb, status});
  }
  usb_bus::impl::deliver(done);
  return status;
}

// Searches the control queue first, then each pipe. The || stops the search at the first match,
// and the completion runs after the lock is released.
bool usb_bus_device::cancel_urb(urb_header* urb) {
  std::vector<completion_record> done;
  {
    std::lock_guard guard(bus_.impl_->lock);
    bus_device_state& d = bus_.impl_->devices.find(id_)->second;
    auto take = [&](auto& queue) {
      for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->urb != urb) continue;
        usb_bus::impl::finish(done, *it, status_cancelled, usbd_status_canceled);
        queue.erase(it);
        return true;
      }
      return false;
    };
    bool found = take(d.control_pending);
    for (auto& [handle, p] : d.pipes) found = found || take(p.queue);
    if (!found) return false;
  }
  usb_bus::impl::deliver(done);
  return true;
}

bool usb_bus_device::attached() const {
  std::lock_guard guard(bus_.impl_->lock);
  return bus_.impl_->devices.find(id_)->second.attached;
}

void usb_bus_device::inject_fault(const usb_fault& fault) {
  std::lock_guard guard(bus_.impl_->lock);
  // remaining starts at the fault's count and is used up by take_fault.
  bus_.impl_->devices.find(id_)->second.faults.push_back({fault, fault.count});
}

void usb_bus_device::clear_faults() {
  std::lock_guard guard(bus_.impl_->lock);
  bus_.impl_->devices.find(id_)->second.faults.clear();
}

void usb_bus_device::set_gone_status(uint32_t status) {
  std::lock_guard guard(bus_.impl_->lock);
  // detach_locked uses this status as the request status for transfers still pending.
  bus_.impl_->devices.find(id_)->second.gone_status = status;
}

}  // namespace platform::usb
