#include "usb/driver_worker.h"

#include "platform/core/clock.h"
#include "platform/usb/urb_request.h"
#include "usb/urb_channel.h"

namespace usb {

namespace pu = platform::usb;
namespace pk = platform::kernel;

namespace {
constexpr std::uint32_t cancel_grace_ms = 200;
constexpr std::uint32_t stop_poll_ms = 2;
constexpr std::int64_t error_pause = 10 * platform::ticks_per_ms;
}  // namespace

bool ends_worker(nt_status status, std::uint32_t urb_status) {
  return status == common::status_cancelled || device_gone_status(status) ||
         urb_status == pu::usbd_status_device_gone || urb_status == pu::usbd_status_canceled;
}

driver_worker::~driver_worker() { stop(nullptr); }

bool driver_worker::start(std::string name, std::function<void()> routine) {
  if (running()) return true;
  {
    pk::spin_lock_guard guard(lock_);
    stop_ = false;
  }
  return item_.queue(std::move(name), std::move(routine));
}

bool driver_worker::waiting() {
  pk::kernel_event* event = nullptr;
  std::int64_t deadline = 0;
  {
    pk::spin_lock_guard guard(lock_);
    // Only a request the bus has taken waits for the bus: one marked
    // pending but not yet handed over would miss the frames that pass.
    if (on_bus_) return submitted_ && !request_.completed();
    event = waiting_on_;
    deadline = wait_deadline_;
  }
  // The routine itself blocks on its event (the event is the routine's
  // own and lives as long as it): before it blocks, or once the event woke
  // it, it still runs.
  if (event == nullptr || event->waiters() == 0 || event->read_state()) return false;
  return deadline == platform::never || platform::the_clock().now() < deadline;
}

std::uint32_t driver_worker::wait(pk::kernel_event& wake, std::int64_t timeout) {
  return wait_until(wake, timeout == pk::wait_forever ? platform::never : platform::the_clock().deadline_after(timeout));
}

std::uint32_t driver_worker::wait_until(pk::kernel_event& wake, std::int64_t deadline) {
  // The wait ends at the very deadline waiting() reports: one computed
  // again inside the wait could lie later, and a test stepping the clock
  // until the routine waits would then stop short of it for good.
  {
    pk::spin_lock_guard guard(lock_);
    waiting_on_ = &wake;
    wait_deadline_ = deadline;
  }
  const std::uint32_t result = wake.wait_until(deadline);
  pk::spin_lock_guard guard(lock_);
  waiting_on_ = nullptr;
  return result;
}

bool driver_worker::stop_requested() {
  pk::spin_lock_guard guard(lock_);
  return stop_;
}

void driver_worker::stop(pk::kernel_event* wake, bool grace) {
  bool in_flight = false, on_bus = false;
  {
    pk::spin_lock_guard guard(lock_);
    stop_ = true;
    in_flight = on_bus_ && !request_.completed();
    on_bus = in_flight && request_.pending();
  }
  if (wake) wake->set();
  if (in_flight) {
    // A request the bus holds gets its grace; one about to be sent is
    // cancelled at once, and its submission then completes it.
    if (on_bus && grace) platform::the_clock().sleep_ms(cancel_grace_ms);
    pk::spin_lock_guard guard(lock_);
    if (on_bus_ && !request_.completed()) request_.cancel();
  }
  // Its request is done or cancelled and its event set: the routine ends
  // without further time passing.
  while (item_.wait_idle(pk::milliseconds(stop_poll_ms)) != platform::wait_signalled_0) {
  }
}

nt_status driver_worker::transfer(pu::usb_bus_device& bus, pu::urb_header* urb) {
  {
    pk::spin_lock_guard guard(lock_);
    if (stop_) return common::status_cancelled;
    request_.reuse();
    request_.code = pu::ioctl_internal_usb_submit_urb;
    request_.context = urb;
    on_bus_ = true;
    submitted_ = false;
  }
  pu::submit_urb_request(bus, request_);
  {
    pk::spin_lock_guard guard(lock_);
    submitted_ = true;
  }
  const nt_status status = request_.wait();
  pk::spin_lock_guard guard(lock_);
  on_bus_ = false;
  return status;
}

read_outcome driver_worker::read(pu::usb_bus_device& bus, pu::usbd_pipe_handle pipe, std::uint8_t* buffer,
                                 std::uint32_t room, std::uint32_t& received, pk::kernel_event& wake) {
  received = 0;
  pu::urb_bulk_or_interrupt_transfer urb{};
  urb.hdr.length = sizeof urb;
  urb.hdr.function = pu::urb_function_bulk_or_interrupt_transfer;
  urb.pipe_handle = pipe;
  urb.transfer_flags = pu::usbd_transfer_direction_in | pu::usbd_short_transfer_ok;
  urb.transfer_buffer = buffer;
  urb.transfer_buffer_length = room;
  const nt_status status = transfer(bus, &urb.hdr);
  if (ends_worker(status, urb.hdr.status)) return read_outcome::end;
  if (status == common::status_success) {
    received = std::min(urb.transfer_buffer_length, room);
    return read_outcome::data;
  }
  return back_off(bus, pipe, urb.hdr.status, wake) ? read_outcome::retry : read_outcome::end;
}

bool driver_worker::back_off(pu::usb_bus_device& bus, pu::usbd_pipe_handle pipe, std::uint32_t urb_status,
                             pk::kernel_event& wake) {
  // A stalled pipe answers every later transfer at once until it is reset.
  if (urb_status == pu::usbd_status_stall_pid || urb_status == pu::usbd_status_endpoint_halted) {
    pu::urb_pipe_request reset{};
    reset.hdr.length = sizeof reset;
    reset.hdr.function = pu::urb_function_sync_reset_pipe_and_clear_stall;
    reset.pipe_handle = pipe;
    if (ends_worker(transfer(bus, &reset.hdr), reset.hdr.status)) return false;
  }
  wait(wake, error_pause);
  return !stop_requested();
}

}  // namespace usb
