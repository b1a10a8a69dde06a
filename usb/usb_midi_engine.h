#pragma once
// The stream engine of one embedded MIDI jack of a USB-MIDI endpoint, with
// its MIDI filter (out or in by the endpoint's direction). All engines use
// cable 0 on the wire. Output: the endpoint's worker packs the events of
// the engine's first running output pin, every event of each music-format
// frame in order, with the engine's own packer; the frame is completed once
// the transfer carrying its last byte has gone out. Input: each packet's
// bytes pass the engine's system-exclusive assembler, which keeps whole
// messages away from the pins and hands them to the device (only the
// endpoint's first input engine does, so a message arrives once); the
// other bytes go to the running input pins through the music-format
// formatter.
//
// Threads and locks: start and stop run under the device mutex; the
// worker calls the output and input paths. The assembler's spin lock
// guards the assembly and is let go before a message is handed on; the
// engine's spin lock guards the pins' rings (and the pin packer), and is
// never held while the ring's lock is taken.

#include <cstdint>
#include <memory>

#include "platform/kernel/spin_lock.h"
#include "usb/device_message_sink.h"
#include "usb/stream_engine.h"
#include "usb/usb_midi_packets.h"

namespace usb {

class UsbMidiEndpoint;

inline constexpr std::uint32_t sysex_assembly_bytes = 1024;

// The system-exclusive assembly of an input engine. Not locked itself.
class sysex_assembler {
 public:
  enum class outcome { passed, consumed, completed };
  // Takes one byte; a completed message is then message() / length().
  outcome feed(std::uint8_t byte);
  const std::uint8_t* message() const { return buffer_; }
  std::uint32_t length() const { return fill_; }

 private:
  std::uint8_t buffer_[sysex_assembly_bytes] = {};
  std::uint32_t fill_ = 0;
  bool open_ = false;
  bool discarding_ = false;  // the rest of an abandoned over-long message
};

class UsbMidiEngine : public stream_engine {
 public:
  UsbMidiEngine(engine_device_services* services, std::shared_ptr<UsbMidiEndpoint> endpoint, std::uint8_t jack);
  ~UsbMidiEngine() override;

  // stream_engine
  std::uint32_t filter_kind() const override;
  void fill_device_info(common::device_info& info) const override;
  std::uint32_t rate_mask() const override { return 0; }
  std::uint32_t current_rate() const override { return 0; }
  bool is_isochronous_audio() const override { return false; }
  nt_status apply_format(const format_record&) override { return common::status_success; }
  std::uint32_t engine_kind() const override { return engine_kind_usb_midi; }
  std::uint32_t frames_per_transfer() const override { return 0; }
  nt_status start() override;
  void stop() override;
  nt_status set_sampling_frequency(std::uint32_t) override { return common::status_success; }
  nt_status reset_pipe() override;
  // Output pins also wake the endpoint's worker.
  nt_status pin_process(ks::ks_pin* pin) override;

  UsbMidiEndpoint& endpoint() const { return *endpoint_; }
  std::uint8_t jack() const { return jack_; }
  std::uint8_t cable() const { return 0; }
  bool is_output() const { return format_.direction == format_direction_output; }

  // ---- Output (the endpoint's worker) --------------------------------------
  // Packs events of the first running output pin into out; an event with a
  // status byte other than 0xF7 waits while ring_open. Answers bytes written.
  std::uint32_t fill_from_pins(std::uint8_t* out, std::uint32_t room, bool ring_open);
  // The transfer filled last has gone out: frames packed whole are completed.
  void complete_sent();
  // It failed: the frame it carried bytes of is completed with `status`.
  void fail_sent(nt_status status);

  // ---- Input (the endpoint's worker) ---------------------------------------
  // One packet's MIDI bytes. broadcast: this engine hands complete messages
  // to sink.
  void midi_input(const std::uint8_t* bytes, std::uint32_t count, device_message_sink* sink, bool broadcast);

 private:
  PinStream* first_running_output();

  std::shared_ptr<UsbMidiEndpoint> endpoint_;
  std::uint8_t jack_;
  usb_midi_packer pin_packer_;      // engine lock
  PinStream* sent_frame_ = nullptr; // engine lock: a frame packed whole, until sent
  PinStream* carried_frame_ = nullptr;  // engine lock: the frame the filled transfer carries bytes of
  platform::kernel::spin_lock assembler_lock_{platform::kernel::lock_class::midi_assembler_lock};
  sysex_assembler assembler_;       // assembler_lock_
};

}  // namespace usb
