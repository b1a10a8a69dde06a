#pragma once
// The simulated USB bus: devices attach and detach, a 32-bit frame counter
// advances in 1 ms frames from the platform clock, and URBs are carried to
// the device models frame by frame. In virtual time the bus follows the
// clock's advances frame by frame by itself; in real or scaled time its frame
// thread runs it, as punctually as a host controller: in real time at a
// real-time priority where the process may have one, sleeping to each
// frame's end as an absolute deadline. The bus counts the frames it served
// late. Completion routines run with the thread marked as being at dispatch
// level, never under the bus lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>
#include <vector>

#include "platform/core/clock.h"
#include "platform/usb/urb.h"
#include "platform/usb/usb_device_model.h"

namespace platform::usb {

struct usb_completion {
  void (*routine)(void* context, urb_header* urb, uint32_t status) = nullptr;
  void* context = nullptr;
};

enum class usb_fault_kind {
  stall,           // the transfer is answered with a stall; a data pipe halts until reset
  nak_forever,     // the endpoint never answers (control, bulk, interrupt)
  transfer_error,  // the transfer fails with a CRC error (isochronous: every packet)
  // Isochronous: the transfer is refused with a bad start frame, as when
  // its start frame had passed before it reached the bus.
  start_frame_passed,
};

struct usb_fault {
  usb_fault_kind kind = usb_fault_kind::stall;
  uint8_t endpoint_address = 0;  // 0: the default control pipe
  int32_t count = 1;             // transfers affected; -1: every transfer until cleared
  int32_t control_request = -1;  // default pipe only: affect only this bRequest
};

class usb_bus;
struct bus_device_state;

// The bus's end of one attached device: what a function driver sends URBs to.
class usb_bus_device {
 public:
  usb_bus_device(usb_bus& bus, uint32_t id) : bus_(bus), id_(id) {}

  // Answers status_pending when the URB completes later; otherwise the
  // completion routine has already run and the final status is returned.
  uint32_t submit_urb(urb_header* urb, const usb_completion& completion);
  // Completes a pending URB with status_cancelled; false when not pending.
  bool cancel_urb(urb_header* urb);

  bool attached() const;
  void inject_fault(const usb_fault& fault);
  void clear_faults();
  // The request status pending and later URBs get once the device is gone:
  // status_device_not_connected (default), status_no_such_device or
  // status_device_removed.
  void set_gone_status(uint32_t status);
  uint32_t id() const { return id_; }

 private:
  usb_bus& bus_;
  uint32_t id_;
};

class usb_bus_observer {
 public:
  virtual ~usb_bus_observer() = default;
  virtual void device_arrived(const std::shared_ptr<usb_bus_device>& device) = 0;
  virtual void device_removed(const std::shared_ptr<usb_bus_device>& device) = 0;
};

// The order in which one frame's isochronous transfers of a device run and
// complete: by pipe handle, or every input pipe before (after) the outputs.
enum class isoch_frame_order { pipe_handle, input_first, output_first };

// How punctually the bus ran its frames. A frame is served late when it ran
// one whole frame or more after it ended: the frame after it had ended too,
// and the devices saw both at once.
struct usb_bus_timing {
  uint64_t frames = 0;         // frames run
  uint64_t late_frames = 0;
  int64_t worst_lateness = 0;  // clock ticks (100 ns) from a frame's end to its run
  int frame_thread_priority = 0;  // the frame thread's real-time priority (SCHED_FIFO); 0: none
  uint64_t standby_frames = 0;     // frames the standby server ran because the frame thread had not
};

// The frame thread's real-time priority: above every thread the multimedia
// class scheduler raises (at most 38), as a host controller is above the
// software it serves.
inline constexpr int frame_thread_priority = 45;

// The processors the frame thread and its standby server are kept on in
// real time: the two highest this process may use, so that a processor that
// cannot run either of them for a while leaves the other one to serve the
// frames. Empty when only one processor is usable: then there is no standby
// and the frame thread runs wherever the system puts it.
std::vector<int> frame_server_processors();

class usb_bus {
 public:
  // The frame counter reads first_frame when the bus is made.
  explicit usb_bus(platform::clock& clock, uint32_t first_frame = 0);
  ~usb_bus();
  usb_bus(const usb_bus&) = delete;
  usb_bus& operator=(const usb_bus&) = delete;

  void set_observer(usb_bus_observer* observer);

  std::shared_ptr<usb_bus_device> attach(std::shared_ptr<usb_device_model> model);
  // Pending transfers complete with the device-gone status.
  void detach(const std::shared_ptr<usb_bus_device>& device);
  // Detaches the device when the bus reaches the given frame.
  void detach_at_frame(const std::shared_ptr<usb_bus_device>& device, uint32_t frame);

  uint32_t current_frame() const;
  void set_isoch_frame_order(isoch_frame_order order);

  // Runs every frame that has fully passed; completions of one frame are
  // delivered before the next frame runs.
  void service();
  // True on a thread that is running the bus's frames (inside service(),
  // which virtual time runs from within the clock's advance).
  static bool running_frames();
  // A thread that services the bus every millisecond, for real and scaled
  // time. Started in real time, it asks for real-time priority and gets a
  // standby server of the same priority on another processor, which wakes
  // half a frame after each frame's end and runs the frames the frame thread
  // has not run yet, unless the frame thread is running frames then.
  void start_frame_thread();
  void stop_frame_thread();

  // Any thread; a snapshot.
  usb_bus_timing timing() const;

 private:
  friend class usb_bus_device;
  struct impl;
  void run_server(int processor, bool standby);
  std::unique_ptr<impl> impl_;
  std::thread frame_thread_;
  std::thread standby_thread_;
  std::atomic<bool> frame_thread_running_{false};
};

}  // namespace platform::usb
