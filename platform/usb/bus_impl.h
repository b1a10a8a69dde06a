#pragma once
// Internal state of usb_bus, shared by its source files.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/usb/usb_bus.h"
#include "platform/usb/usb_descriptors.h"
#include "platform/core/pi_mutex.h"
#include "platform/core/status.h"
#include "platform/usb/urb.h"

namespace platform::usb {

struct pending_transfer {
  urb_header* urb = nullptr;
  usb_completion completion;
  uint64_t start_abs = 0;         // isochronous: absolute frame of packet 0
  uint32_t fault_status = 0;      // isochronous: every packet fails with this
};

struct pipe_state {
  usbd_pipe_handle handle = 0;
  uint8_t interface_number = 0;
  endpoint_fields endpoint;
  usbd_pipe_type type = usbd_pipe_type_control;
  bool halted = false;
  uint64_t next_iso_abs = 0;  // first frame after the last queued isochronous transfer
  // A vector keeps its room, so a streaming driver's resubmissions allocate nothing.
  std::vector<pending_transfer> queue;
};

struct fault_state {
  usb_fault fault;
  int32_t remaining = 0;
};

struct completion_record {
  usb_completion completion;
  urb_header* urb = nullptr;
  uint32_t status = 0;
};

struct bus_device_state {
  std::shared_ptr<usb_bus_device> handle;
  std::shared_ptr<usb_device_model> model;
  bool attached = true;
  uint32_t gone_status = status_device_not_connected;
  usbd_configuration_handle configuration_handle = 0;
  std::vector<uint8_t> configuration;  // the device's own set, read at selection
  std::map<usbd_pipe_handle, pipe_state> pipes;
  std::deque<pending_transfer> control_pending;  // requests the device NAKs
  std::vector<fault_state> faults;
  std::optional<uint64_t> detach_at_abs;
};

struct usb_bus::impl : platform::clock_listener {
  usb_bus& owner;
  platform::clock& clock;
  int64_t epoch = 0;
  uint32_t first_frame = 0;
  usb_bus_observer* observer = nullptr;

  // Taken by the frame thread beside ordinary submitting threads.
  platform::pi_mutex lock;
  std::mutex service_lock;  // one servicing thread at a time
  // A frame's completions and removals, under service_lock: they keep
  // their room, so running a frame allocates nothing.
  std::vector<completion_record> frame_done;
  std::vector<std::shared_ptr<usb_bus_device>> frame_removed;
  uint64_t next_abs = 0;    // the next frame to run
  uint32_t next_id = 1;
  uint32_t next_handle = 1;
  std::map<uint32_t, bus_device_state> devices;
  isoch_frame_order frame_order = isoch_frame_order::pipe_handle;
  // Timing, written by the servicing thread (service_lock), read by any.
  std::atomic<uint64_t> frames_run{0};
  std::atomic<uint64_t> late_frames{0};
  std::atomic<int64_t> worst_lateness{0};
  std::atomic<int> frame_thread_priority{0};
  std::atomic<uint64_t> standby_frames{0};

  impl(usb_bus& bus, platform::clock& c, uint32_t first) : owner(bus), clock(c), epoch(c.now()), first_frame(first) {}

  // Virtual time stops at the end of every frame while a device is attached.
  int64_t next_due() override;
  void on_time_changed(int64_t) override { owner.service(); }

  uint64_t abs_at(int64_t now) const {
    int64_t elapsed = now - epoch;
    return elapsed < 0 ? 0 : static_cast<uint64_t>(elapsed / platform::ticks_per_ms);
  }
  uint64_t current_abs() const { return abs_at(clock.now()); }
  // The clock time at which a frame has fully passed.
  int64_t end_of(uint64_t abs) const { return epoch + static_cast<int64_t>(abs + 1) * platform::ticks_per_ms; }
  // Counts a frame run at `now`; service_lock held.
  void note_served(uint64_t abs, int64_t now);
  // Runs every frame that has fully passed; service_lock held.
  void serve_due(bool by_standby);
  uint32_t frame32(uint64_t abs) const { return static_cast<uint32_t>(first_frame + abs); }
  uint64_t abs_of(uint32_t frame) const {
    uint64_t now = current_abs();
    return now + static_cast<int64_t>(static_cast<int32_t>(frame - frame32(now)));
  }

  // Finishes one URB: sets its status and queues its completion.
  static void finish(std::vector<completion_record>& done, const pending_transfer& t, uint32_t status,
                     uint32_t urb_status) {
    t.urb->status = urb_status;
    done.push_back({t.completion, t.urb, status});
  }
  static void deliver(std::vector<completion_record>& done);

  // Takes the fault that applies to the next transfer on an endpoint.
  std::optional<usb_fault_kind> take_fault(bus_device_state& d, uint8_t endpoint, int32_t request);
  bool nak_active(const bus_device_state& d, uint8_t endpoint, int32_t request) const;

  void detach_locked(bus_device_state& d, std::vector<completion_record>& done);
  void drop_pipes_locked(bus_device_state& d, std::optional<uint8_t> interface_number,
                         std::vector<completion_record>& done);
  void run_frame_locked(uint64_t abs, std::vector<completion_record>& done);

  // URB handling: each answers a request status and, when the URB is finished
  // at once, sets its URB status. Queued URBs answer status_pending.
  uint32_t submit_locked(bus_device_state& d, pending_transfer t, std::vector<completion_record>& done);
  uint32_t control_locked(bus_device_state& d, pending_transfer& t, std::vector<completion_record>& done);
  uint32_t select_configuration_locked(bus_device_state& d, urb_select_configuration& u,
                                       std::vector<completion_record>& done);
  uint32_t select_interface_locked(bus_device_state& d, urb_select_interface& u,
                                   std::vector<completion_record>& done);
  uint32_t queue_transfer_locked(bus_device_state& d, pending_transfer& t);
  uint32_t queue_isoch_locked(bus_device_state& d, pipe_state& p, pending_transfer& t);
  void run_isoch_frame_locked(bus_device_state& d, pipe_state& p, uint64_t abs,
                              std::vector<completion_record>& done);
  void run_bulk_frame_locked(bus_device_state& d, pipe_state& p, uint64_t abs,
                             std::vector<completion_record>& done);
  void halt_pipe_locked(pipe_state& p, std::vector<completion_record>& done);
  void fill_interface_locked(bus_device_state& d, usbd_interface_information& info, const uint8_t* descriptor);
  uint32_t pipe_request_locked(bus_device_state& d, urb_pipe_request& u, std::vector<completion_record>& done);
};

}  // namespace platform::usb
