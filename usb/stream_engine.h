#pragma once
// A stream engine: the driver's object for one streaming endpoint of the
// device (isochronous audio, USB-MIDI jack, HID endpoint). The base keeps
// what every engine shares: the pin-side format and the format check, the
// pin streams of the pins opened on its filter with their rings, the
// direct-stream channel buffers, the render mix that adds the running pins
// into the engine's 32-bit mix buffer and the capture distribution that
// hands captured frames to them, and the MIDI input formatter. Concrete
// engines fill the abstract operations.
//
// Ownership: engines are shared; the device's engine list, the filter
// factory, every session and pin hold a reference, so an engine that a
// reparse no longer finds is unlinked and marked gone, and freed only when
// its last holder lets go.
//
// Threads and locks: adding, removing and starting pin streams need the
// device mutex held by the caller (status_unsuccessful otherwise). The
// engine's spin lock (engine_lock(), after the device mutex in the lock
// order) guards the pin-stream and channel-buffer lists and every ring; the
// render mix, the capture distribution and format_midi_input run with it
// held by their caller (the completion work item, the MIDI worker). Pin
// processing takes it itself and asks the class layer to process a pin
// again only through ks_pin_attempt_processing, which runs later on a
// worker.

#include <atomic>
#include <cstdint>

#include "common/records.h"
#include "common/status.h"
#include "platform/kernel/spin_lock.h"
#include "platform/ks/ks.h"
#include "usb/channel_buffer.h"
#include "usb/engine_client_hooks.h"
#include "usb/engine_device_services.h"
#include "usb/format_record.h"
#include "usb/pin_stream.h"
#include "usb/stamps.h"

namespace usb {

using common::nt_status;

struct FilterContext;

// Filter kinds, which also name the filter factories.
inline constexpr std::uint32_t filter_kind_wave_out = 1;
inline constexpr std::uint32_t filter_kind_midi_out = 2;
inline constexpr std::uint32_t filter_kind_spdif_out = 3;
inline constexpr std::uint32_t filter_kind_wave_in = 101;
inline constexpr std::uint32_t filter_kind_midi_in = 102;
inline constexpr std::uint32_t filter_kind_spdif_in = 103;

// Engine kinds (engine_kind()).
inline constexpr std::uint32_t engine_kind_isochronous = 1;
inline constexpr std::uint32_t engine_kind_usb_midi = 2;
inline constexpr std::uint32_t engine_kind_hid = 3;

// Stream-header time of PCM pins: bytes × this / (channels × rate × bits)
// is in 100-nanosecond units.
inline constexpr std::uint32_t pin_time_numerator = 80000000;

class stream_engine {
 public:
  // services: the device's; null for an engine without a device (tests).
  explicit stream_engine(engine_device_services* services = nullptr);
  // Frees every pin stream and channel buffer and clears the stamp.
  virtual ~stream_engine();
  stream_engine(const stream_engine&) = delete;
  stream_engine& operator=(const stream_engine&) = delete;

  std::uint32_t stamp() const { return stamp_; }
  engine_device_services& device() const { return *device_; }

  // Which filter this engine publishes (filter_kind_*).
  virtual std::uint32_t filter_kind() const = 0;
  // The engine's part of device_info: kind, audio kind, channels, masks.
  virtual void fill_device_info(common::device_info& info) const = 0;
  virtual std::uint32_t rate_mask() const = 0;
  virtual std::uint32_t current_rate() const = 0;
  // Isochronous audio engines carry the rates a device can be set to.
  virtual bool is_isochronous_audio() const = 0;

  // ---- Formats -----------------------------------------------------------
  // A label of the engine's own for its filter's friendly name, or null
  // (null is "get label" refusing: no engine gives its own).
  virtual const char* label() const { return nullptr; }
  // The pin-side format.
  virtual void get_format(format_record& format) const;
  // status_success, a kernel status or one of the format_refused_* codes.
  virtual nt_status check_format(const format_record& requested, bool apply) const;
  virtual nt_status apply_format(const format_record& format) = 0;
  // Stores a new pin-side format; a new rate rebuilds the pins' data ranges.
  virtual void set_format(const format_record& format);

  // ---- Direct-stream channel buffers (made by the direct-stream requests) -
  // A zeroed buffer of length bytes for the session's channel, mapped into
  // the calling process; its user address comes back.
  virtual nt_status allocate_channel_buffer(std::uint32_t session_id, std::uint32_t channel, std::uint32_t length,
                                            std::uint32_t& user_address);
  // Frees the session's buffer at that user address (status_unsuccessful
  // when the session has none there).
  virtual nt_status free_channel_buffer(std::uint32_t session_id, std::uint32_t user_address);
  // The session's buffers stream for the block's client entry; the last
  // of them reports the client's half.
  virtual void attach_direct_client(std::uint32_t session_id, DirectClientBlock* block, std::uint32_t entry);
  virtual void detach_direct_client(std::uint32_t session_id);
  // The buffers; engine lock held.
  channel_buffer_list& direct_buffers() { return buffers_; }
  // The direct-stream clients' part of the mix and capture; null restores
  // the clients' mixer (direct_client_mixer()).
  void set_direct_stream_hooks(direct_stream_hooks* hooks);
  direct_stream_hooks& direct_clients() const { return *direct_; }

  // ---- Sessions ----------------------------------------------------------
  virtual void on_session_opened() { sessions_.fetch_add(1, std::memory_order_relaxed); }
  // Releases the session: its pin streams and channel buffers go.
  virtual void on_filter_closed(FilterContext& session);
  std::uint32_t session_count() const { return sessions_.load(std::memory_order_relaxed); }

  // ---- Pin streams (called by the pin callbacks) ---------------------------
  // The caller holds the device mutex for add, remove and start.
  virtual nt_status add_pin_stream(ks::ks_pin* pin, void* pin_context, const format_record& format,
                                   std::uint32_t session_id);
  virtual nt_status remove_pin_stream(ks::ks_pin* pin);
  virtual nt_status start_pin_stream(ks::ks_pin* pin);
  virtual nt_status stop_pin_stream(ks::ks_pin* pin);
  // A new format for a pin's stream that is not running, checked as at
  // add; the frames its ring holds in the old format are dropped.
  virtual nt_status change_pin_stream_format(ks::ks_pin* pin, const format_record& format);
  // The pin's process dispatch: status_success, or status_pending when the
  // ring has no slot for the next frame (the engine asks again later).
  virtual nt_status pin_process(ks::ks_pin* pin);
  std::uint32_t pin_count() const { return pin_count_.load(std::memory_order_relaxed); }

  // ---- Streaming (engine lock held by the caller) ----------------------------
  // Adds every running output pin, then the direct-stream clients, into
  // `frames` frames of 32-bit interleaved samples of the engine's channel
  // count; a client that crossed half its buffer sets flip.
  virtual void render_mix(std::int32_t* mix, std::uint32_t frames, bool& flip);
  // Hands `frames` captured frames of 32-bit interleaved samples to every
  // running input pin, then to the direct-stream clients.
  virtual void capture_distribution(std::int32_t* mix, std::uint32_t frames, bool& flip);
  // Feeds one byte of MIDI input to a MIDI input pin stream; each message
  // completed becomes one event in a slot of its own (dropped when no slot
  // is free) and the pin is asked to process.
  virtual void format_midi_input(PinStream& stream, std::uint8_t byte);
  // Takes the lock and feeds the bytes to every running MIDI input pin.
  void deliver_midi_input(const std::uint8_t* bytes, std::uint32_t count);
  platform::kernel::spin_lock& engine_lock() { return lock_; }

  // ---- Engine operations ------------------------------------------------------
  virtual std::uint32_t engine_kind() const = 0;
  virtual std::uint32_t frames_per_transfer() const = 0;
  virtual nt_status start() = 0;
  // A start in two steps, for engines that start together at one frame:
  // what may take long (allocation) first, then the transfers that carry
  // the start frame. An engine without transfers of its own starts in the
  // second step.
  virtual nt_status prepare_start() { return common::status_success; }
  virtual nt_status submit_start() { return start(); }
  virtual void stop() = 0;
  virtual nt_status set_sampling_frequency(std::uint32_t rate_hz) = 0;
  // Resets the engine's pipe; an engine without one refuses.
  virtual nt_status reset_pipe() { return common::status_invalid_parameter; }
  // The time (100 ns) the next start begins at.
  void set_start_time(std::int64_t time);
  // The kept start time, used up by this call; false when none is kept.
  bool take_start_time(std::int64_t& time);
  // An external hook object; this driver never sets one.
  virtual void set_external_hook(void* hook) { (void)hook; }
  // Frees every pin stream and channel buffer.
  virtual void free_all();

  // Unlinked from its device: its factory is disabled and its direct-stream
  // clients told (their buffers stay mapped, untouched, until freed);
  // requests on it are refused from now on.
  virtual void on_purged();
  bool gone() const { return gone_.load(std::memory_order_acquire); }

  // Set while a descriptor parse has not found the engine again.
  bool stale = false;
  // The filter's reference string ("WAVEOUT01").
  char name[64] = {};
  // The filter factory made for this engine, 0 while none.
  std::uint32_t factory = 0;

 protected:
  // The pin-side format; set_format and the concrete engines write it.
  format_record format_{};
  // Called by set_format when the rate changed (filters rebuild their ranges).
  virtual void on_rate_changed() {}
  // The pin stream of a pin, or null; engine lock held.
  PinStream* find_pin_stream(ks::ks_pin* pin) const;
  // The head of the pin-stream list, in the order the pins came; engine lock held.
  PinStream* first_pin_stream() const { return pin_streams_; }
  // Asks the class layer to run the pin's process again (later, on a
  // worker); called with the engine lock held after a slot was released or
  // filled.
  virtual void request_processing(PinStream& stream) { ks::ks_pin_attempt_processing(stream.pin); }

  // Direct-stream channel buffers; engine lock.
  channel_buffer_list buffers_;

 private:
  nt_status pin_process_output(PinStream& stream, ks::ks_stream_pointer* pointer);
  nt_status pin_process_input(PinStream& stream, ks::ks_stream_pointer* pointer);
  nt_status pin_process_midi_output(PinStream& stream, ks::ks_stream_pointer* pointer);
  void mix_pin(PinStream& stream, std::int32_t* mix, std::uint32_t frames, bool muted);
  void capture_to_pin(PinStream& stream, const std::int32_t* mix, std::uint32_t frames);
  void unlink_pin_stream(PinStream* stream);
  void free_channel_buffers_of(std::uint32_t session_id, bool all);

  std::uint32_t stamp_ = engine_stamp;
  engine_device_services* device_;
  direct_stream_hooks* direct_;
  platform::kernel::spin_lock lock_{platform::kernel::lock_class::engine_spin_lock};
  PinStream* pin_streams_ = nullptr;
  std::atomic<std::uint32_t> pin_count_{0};
  std::int64_t next_start_time_ = 0;
  bool has_start_time_ = false;
  std::atomic<std::uint32_t> sessions_{0};
  std::atomic<bool> gone_{false};
};

}  // namespace usb
