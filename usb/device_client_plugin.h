#pragma once
// The in-driver device client: speaks to the supported interface on the
// host's behalf. It identifies the model after every start and power-up,
// announces streaming starts, settling, stops and power-downs, lights the
// clip LEDs from the captured input and runs the input monitor (the
// captured input mixed into the output at the level the interface reports).
//
// Threads and locks: events and configuration come from the Plug and Play,
// power and request threads; system-exclusive input from the MIDI input
// worker; the hooks from the completion work item under the engine's spin
// lock. A small spin lock (client rank: after the engine lock, before the
// output ring's) guards the device state (model, pending identification,
// timers), the reported monitor settings and the monitor's activation; the
// monitor itself belongs to the completion work item. Messages are sent
// after the lock is released; a send the ring refuses is not repeated.

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/kernel/spin_lock.h"
#include "usb/client_monitor.h"
#include "usb/device_sysex_protocol.h"
#include "usb/in_driver_client.h"

namespace usb {

// Where the client's messages go: the device's system-exclusive output.
class client_message_sender {
 public:
  virtual ~client_message_sender() = default;
  // False when the output refused the message.
  virtual bool send(const std::uint8_t* bytes, std::uint32_t length) = 0;
};

class DeviceClientPlugin final : public in_driver_client {
 public:
  static constexpr std::uint32_t live_stamp = 0xAA11A5A5;
  static constexpr std::uint32_t identify_after_frames = 96000;  // timer 1 fires above it
  static constexpr std::uint32_t settle_after_frames = 9601;     // timer 2 fires at it

  explicit DeviceClientPlugin(client_message_sender& sender);
  // With a sender of its own.
  explicit DeviceClientPlugin(std::unique_ptr<client_message_sender> sender);
  ~DeviceClientPlugin() override;

  bool is_live() const { return stamp_ == live_stamp; }

  common::nt_status init(std::string_view key) override;
  void on_event(std::uint32_t event) override;
  void configure(std::uint32_t kind, std::uint32_t value) override;
  // While no transfers run (the ring belongs to the completion work item).
  void free_monitor_ring() override;
  void sysex_in(const std::uint8_t* bytes, std::uint32_t length) override;
  void stream_start(stream_engine& engine, std::uint32_t direction, std::uint32_t rate, std::uint32_t container_bits,
                    std::uint32_t channels) override;
  void render_hook(stream_engine& engine, std::int32_t* samples, std::uint32_t frames) override;
  void capture_hook(stream_engine& engine, std::int32_t* samples, std::uint32_t frames) override;

  // For tests and diagnostics.
  std::uint8_t model() const;
  bool monitor_active() const;
  monitor_settings reported_settings() const;
  const client_monitor& monitor() const { return monitor_; }

 private:
  enum class timer_action : std::uint8_t { none, identity_request, status_request, settled };
  struct one_shot_timer {
    timer_action action = timer_action::none;
    std::uint32_t frames = 0;
  };
  // Messages decided under the lock, sent after it.
  struct outbox {
    device_sysex::message messages[4];
    std::uint32_t count = 0;
    void add(const device_sysex::message& m) {
      if (count < 4) messages[count++] = m;
    }
  };

  void send_all(const outbox& out);
  void timer_message(timer_action action, std::uint8_t model, outbox& out) const;
  void identified_locked(std::uint8_t model, outbox& out);
  void apply_report_locked(const device_sysex::maker_message& m, outbox& out);
  // The settings the hooks use, picked up once per transfer.
  struct hook_view {
    bool monitoring = false;
    bool counts_timers = false;
    bool reset = false;
    bool new_target = false;
    std::int32_t target = 0;
    bool depth_changed = false;
    std::uint32_t depth = 0;
    monitor_settings settings;
    // Larger ring storage reserved at passive level, for the monitor.
    std::int32_t* new_ring = nullptr;
    std::uint32_t new_ring_frames = 0;
  };
  hook_view take_view_locked(const stream_engine& engine, bool output);
  void apply_view(const hook_view& view);
  // Passive level, no lock held: ring storage for blocks of up to
  // `block_bound` frames at the current depth, handed to the monitor
  // through the next hook's view.
  void reserve_monitor_ring(std::uint32_t block_bound);

  std::uint32_t stamp_ = live_stamp;
  std::unique_ptr<client_message_sender> own_sender_;
  client_message_sender& sender_;
  mutable platform::kernel::spin_lock lock_{platform::kernel::lock_class::client_lock};

  // Under lock_: device state.
  std::uint8_t model_ = device_sysex::model_unknown;
  bool identification_pending_ = false;
  one_shot_timer timers_[2];
  // Under lock_: reported settings and ring depth, with change marks the
  // hooks consume.
  monitor_settings settings_;
  std::int32_t target_gain_ = 0;
  bool target_changed_ = false;
  std::uint32_t depth_ = 0;
  bool depth_changed_ = false;
  // Under lock_: activation. Engines are compared, never used.
  bool active_ = false;
  std::uint32_t activation_ = 0;
  std::uint32_t remembered_direction_ = 0;
  const stream_engine* remembered_engine_ = nullptr;
  const stream_engine* monitor_output_ = nullptr;
  const stream_engine* monitor_input_ = nullptr;
  const stream_engine* timer_engine_ = nullptr;
  // Under lock_: the monitor's ring storage on its way in (spare) and out
  // (retired, freed at passive level), the largest storage reserved and the
  // largest block it must hold.
  std::int32_t* spare_ring_ = nullptr;
  std::uint32_t spare_frames_ = 0;
  std::int32_t* retired_ring_ = nullptr;
  std::uint32_t reserved_frames_ = 0;
  std::uint32_t block_bound_ = 0;

  // Completion work item only.
  client_monitor monitor_;
  std::uint32_t seen_activation_ = 0;
};

// The client of a device: it sends through the device's system-exclusive
// output (nothing is sent while the device has none).
std::unique_ptr<in_driver_client> make_device_client_plugin(AudioDevice& device);

}  // namespace usb
