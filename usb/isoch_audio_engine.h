#pragma once
// The stream engine of one isochronous audio endpoint (one output or one
// input stream of the interface). Between start and stop it keeps
// "max_descriptors" transfers in flight on the bus, each built in one of ten
// reused TransferSlots: an output transfer is filled from the render mix
// (pins, then direct-stream clients) and packed for the wire; an input
// transfer's packets are compacted, expanded to 32-bit samples and handed to
// the capture distribution. Nothing is allocated while streaming.
//
// Road of a transfer: the bus completes the slot's request at dispatch
// level; the completion routine only puts the slot in the device's
// DeferredQueue and keeps the request; the queue's work item calls
// run_queued, which processes the slot under the engine's spin lock and
// submits it (or the next idle slots) again.
//
// Threads and locks: start and stop run at passive level under the device
// mutex; they take the engine's spin lock to submit and to cancel. All
// transfer processing (render fill, capture path, submission) runs under
// the engine's spin lock. The pipe information is set while the engine is
// stopped. Stream position and the transfer counts are read without a lock.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/kernel/kernel_event.h"
#include "platform/usb/usb_bus.h"
#include "usb/packet_size_pattern.h"
#include "usb/stream_engine.h"
#include "usb/transfer_slot.h"

namespace usb {

// The endpoint an engine streams on, as the descriptors give it.
struct isoch_endpoint {
  std::uint8_t interface_number = 0;
  std::uint8_t alternate_setting = 0;
  std::uint8_t address = 0;
  bool frequency_control = false;
};

class IsochAudioEngine : public stream_engine {
 public:
  static constexpr std::uint32_t slot_count = 10;
  // Packets a transfer carries at most ("isoch_packets_per_descriptor").
  static constexpr std::uint32_t max_packets = packets_per_transfer_max;
  // In maximum-size packets: the capture path's conversion buffer, and an
  // input slot's buffer (the packets as received, then their samples
  // expanded to 32 bits, twice the bytes of a 16-bit wire).
  static constexpr std::uint32_t conversion_packets = max_packets + 1;
  static constexpr std::uint32_t input_buffer_packets = 2 * max_packets;

  // wire: the format on the bus (its container bits are the wire's sample
  // size); the pin-side format is derived from it.
  IsochAudioEngine(engine_device_services* services, std::shared_ptr<platform::usb::usb_bus_device> bus,
                   const format_record& wire, const isoch_endpoint& endpoint);
  ~IsochAudioEngine() override;

  // stream_engine
  std::uint32_t filter_kind() const override;
  void fill_device_info(common::device_info& info) const override;
  std::uint32_t rate_mask() const override { return format_.rate_mask; }
  std::uint32_t current_rate() const override { return format_.rate; }
  bool is_isochronous_audio() const override { return true; }
  nt_status check_format(const format_record& requested, bool apply) const override;
  // A rate change needs a device reset.
  nt_status apply_format(const format_record&) override { return common::status_reset_needed; }
  std::uint32_t engine_kind() const override { return engine_kind_isochronous; }
  std::uint32_t frames_per_transfer() const override;
  nt_status start() override;
  nt_status prepare_start() override;
  nt_status submit_start() override;
  void stop() override;
  // The class request SET_CUR of the sampling-frequency control, when the
  // endpoint has it; the engine runs at rate_hz from now on.
  nt_status set_sampling_frequency(std::uint32_t rate_hz) override;
  nt_status reset_pipe() override;

  // A new descriptor parse found the endpoint again with this wire format
  // and alternate setting; the pin side follows. While stopped.
  void reconfigure(const format_record& wire, const isoch_endpoint& endpoint);
  // The pipe the interface selection returned; forgotten at stop of streaming.
  void set_pipe(const platform::usb::usbd_pipe_information& pipe);
  void forget_pipe();
  const isoch_endpoint& endpoint() const { return endpoint_; }
  // The last start failed because the bus refused its first transfer: the
  // start frame had passed before the transfer reached it.
  bool missed_start_frame() const { return missed_start_frame_; }
  const format_record& wire_format() const { return wire_; }
  bool is_output() const { return wire_.direction == format_direction_output; }

  // The start frame of the last completed transfer × 10000, and the count
  // of transfers submitted since the engine was made (never reset).
  std::uint64_t stream_position() const { return position_.load(std::memory_order_relaxed); }
  std::uint32_t submitted_transfers() const { return submitted_.load(std::memory_order_relaxed); }
  void fill_streaming_status(common::streaming_status_entry& entry, std::uint32_t index) const;
  // Transfers on the bus now (engine lock not needed: a snapshot).
  std::uint32_t outstanding_transfers() const { return outstanding_.load(std::memory_order_relaxed); }
  // Underruns of the isochronous queue since the engine was made: transfers
  // sent as soon as possible that began after a gap, because the bus had
  // run every transfer queued before them, and the frames of those gaps.
  std::uint32_t queue_underruns() const { return underruns_.load(std::memory_order_relaxed); }
  std::uint64_t missed_frames() const { return missed_frames_.load(std::memory_order_relaxed); }

  // The device's DeferredQueue callbacks for transfer slots.
  static void run_queued(TransferSlot& slot);
  static void drop_queued(TransferSlot& slot);

 protected:
  // The part of start before the first submission: the sizes, the packet
  // pattern and every slot's parts (stop frees them). Needs the pipe, not
  // the bus.
  nt_status prepare_transfers();
  TransferSlot& transfer_slot(std::uint32_t index) { return slots_[index]; }
  // The samples of one transfer; engine lock held. render_fill sets the
  // slot's packets and fills its buffer for the wire from the render mix
  // (answers the bytes to send); capture_path takes the slot's received
  // packets into the capture distribution.
  std::uint32_t render_fill(TransferSlot& slot);
  void capture_path(TransferSlot& slot);

 private:
  // Slots and buffers (start, stop).
  bool allocate_slots();
  void free_slots();
  // Transfers; engine lock held.
  nt_status submit(TransferSlot& slot);
  bool build(TransferSlot& slot);
  void prepare_reception(TransferSlot& slot);
  void transfer_complete(TransferSlot& slot);
  void retire(TransferSlot& slot);
  void synchronise(std::int64_t end_time);
  void note_frames_used(const platform::usb::urb_isoch_transfer& urb);
  // While streaming, the figures above are published as the machine's
  // performance counters.
  void publish_counters();
  void withdraw_counters();
  std::uint32_t packets_per_transfer() const;
  static std::uint32_t on_completion(TransferSlot& slot);

  std::shared_ptr<platform::usb::usb_bus_device> bus_;
  format_record wire_;
  isoch_endpoint endpoint_;
  platform::usb::usbd_pipe_information pipe_{};
  bool has_pipe_ = false;

  std::uint32_t pin_frame_bytes_ = 0;
  std::uint32_t wire_frame_bytes_ = 0;
  std::uint32_t wire_sample_bytes_ = 0;
  std::uint32_t max_packet_ = 0;
  packet_size_pattern pattern_;  // output engines only

  TransferSlot slots_[slot_count];
  std::uint8_t* conversion_ = nullptr;
  std::atomic<std::uint32_t> outstanding_{0};  // written under the engine lock
  platform::kernel::kernel_event idle_{platform::kernel::event_type::notification, true};
  std::atomic<std::uint32_t> stop_counter_{0};
  bool restart_pending_ = false;  // a client asked for a restart; engine lock
  std::int64_t restart_time_ = 0;
  bool missed_start_frame_ = false;
  std::atomic<std::uint64_t> position_{0};
  std::int64_t last_end_time_ = 0;
  std::atomic<std::uint32_t> submitted_{0};
  std::atomic<std::uint32_t> underruns_{0};
  std::atomic<std::uint64_t> missed_frames_{0};
  bool stream_end_known_ = false;  // engine lock
  std::uint32_t stream_end_frame_ = 0;  // the frame after the last completed transfer
  std::uint32_t counters_ = 0;  // start and stop
};

}  // namespace usb
