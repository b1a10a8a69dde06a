#pragma once
// The engine of one HID interrupt endpoint: no filter and no pins; while
// it runs, its reader copies every report the interface sends into every
// session's notification queue. Reports are never sent to the interface.
// Only input endpoints are read.
//
// Threads and locks: start and stop run under the device mutex; the reader
// runs on its own driver worker.

#include <cstdint>
#include <memory>

#include "platform/kernel/kernel_event.h"
#include "platform/usb/usb_bus.h"
#include "usb/descriptor_parse.h"
#include "usb/device_message_sink.h"
#include "usb/driver_worker.h"
#include "usb/stream_engine.h"

namespace usb {

class HidInterruptEngine : public stream_engine {
 public:
  HidInterruptEngine(engine_device_services* services, const hid_endpoint_entry& endpoint, device_message_sink* sink);
  ~HidInterruptEngine() override;

  // stream_engine
  std::uint32_t filter_kind() const override { return 0; }
  void fill_device_info(common::device_info& info) const override { info.kind = common::engine_kind_other; }
  std::uint32_t rate_mask() const override { return 0; }
  std::uint32_t current_rate() const override { return 0; }
  bool is_isochronous_audio() const override { return false; }
  nt_status apply_format(const format_record&) override { return common::status_success; }
  std::uint32_t engine_kind() const override { return engine_kind_hid; }
  std::uint32_t frames_per_transfer() const override { return 0; }
  nt_status start() override;
  void stop() override;
  nt_status set_sampling_frequency(std::uint32_t) override { return common::status_success; }
  nt_status reset_pipe() override;

  const hid_endpoint_entry& endpoint() const { return endpoint_; }
  // The pipe and the bus it is on come and go together (see the MIDI
  // endpoint); forgetting them ends the reader.
  void set_pipe(platform::usb::usb_bus_device* bus, const platform::usb::usbd_pipe_information& pipe);
  void forget_pipe();
  bool reader_running() const { return worker_.running(); }
  // The reader waits: for the bus or for its wake-up event.
  bool reader_waiting() { return worker_.waiting(); }

 private:
  void reader();

  platform::usb::usb_bus_device* bus_ = nullptr;  // with the pipe
  hid_endpoint_entry endpoint_;
  device_message_sink* sink_;
  platform::usb::usbd_pipe_information pipe_{};
  bool has_pipe_ = false;
  driver_worker worker_;
  platform::kernel::kernel_event wake_{platform::kernel::event_type::synchronization, false};
};

}  // namespace usb
