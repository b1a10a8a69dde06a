/*
 * Turns device events, incoming system-exclusive reports and per-transfer hook calls into outgoing
 * maker commands and input-monitor updates. Each entry point decides under lock_ what to send,
 * collects at most four messages in an outbox, and sends them through the sender only after the
 * lock is released. Each hook takes one hook_view per transfer, carrying the activation reset,
 * target gain, ring depth and any spare ring storage, and apply_view hands these to the monitor
 * outside the lock. Ring storage is allocated and freed at passive level, reaches the monitor
 * through spare_ring_ and comes back through retired_ring_.
 */
#include "usb/device_client_plugin.h"

#include <algorithm>
#include <utility>

#include "common/package_constants.h"
#include "usb/audio_device.h"
#include "usb/format_record.h"

namespace usb {
namespace {

namespace sx = device_sysex;

// Index into timers_. It fires once the count is strictly above identify_after_frames. It first
// carries an identity request and, after identification, a status request.
constexpr std::uint32_t timer_identify = 0;  // identity or status request
// Index into timers_, armed on a streaming start for a known model. It fires once the count
// reaches settle_after_frames.
constexpr std::uint32_t timer_settle = 1;    // "settled" after a start

// Only stereo streams in 32-bit containers at 44100 to 48000 Hz take part in monitoring. A 96000
// Hz or 24-bit start makes stream_start forget the remembered engine.
bool monitorable(std::uint32_t rate, std::uint32_t container_bits, std::uint32_t channels) {
  return rate >= 44100 && rate <= 48000 && container_bits == 32 && channels == 2;
}

}  // namespace

// The sender is borrowed, so it must outlive the plugin.
DeviceClientPlugin::DeviceClientPlugin(client_message_sender& sender) : sender_(sender) {}

// own_sender_ is declared before sender_, so it is built first and sender_ binds to the owned
// object.
DeviceClientPlugin::DeviceClientPlugin(std::unique_ptr<client_message_sender> sender)
    : own_sender_(std::move(sender)), sender_(*own_sender_) {}

namespace {

class device_sysex_sender : public client_message_sender {
 public:
  explicit device_sysex_sender(AudioDevice& device) : device_(device) {}
  // False when the device has no system-exclusive output worker or its send does not return
  // success.
  bool send(const std::uint8_t* bytes, std::uint32_t length) override {
    sysex_output* output = device_.workers().sysex;
    return output && output->send(bytes, length) == common::status_success;
  }

 private:
  AudioDevice& device_;
};

}  // namespace

std::unique_ptr<in_driver_client> make_device_client_plugin(AudioDevice& device) {
  return std::make_unique<DeviceClientPlugin>(std::make_unique<device_sysex_sender>(device));
}

// Clearing the stamp makes is_live false. Ring storage still parked as spare or retired is freed
// here.
DeviceClientPlugin::~DeviceClientPlugin() {
  stamp_ = 0;
  client_monitor::free_storage(spare_ring_);
  client_monitor::free_storage(retired_ring_);
}

// Any other key returns not supported and leaves the state untouched. target_changed_ is set so
// the next hook pushes a zero gain, and bumping activation_ makes the next hook reset the
// monitor's counters.
common::nt_status DeviceClientPlugin::init(std::string_view key) {
  if (key != common::driver_id_string) return common::status_not_supported;
  platform::kernel::spin_lock_guard guard(lock_);
  model_ = sx::model_unknown;
  identification_pending_ = false;
  timers_[0] = timers_[1] = {};
  settings_ = {};
  target_gain_ = 0;
  target_changed_ = true;
  active_ = false;
  remembered_direction_ = 0;
  remembered_engine_ = monitor_output_ = monitor_input_ = timer_engine_ = nullptr;
  ++activation_;
  return common::status_success;
}

// The sender's result is ignored.
void DeviceClientPlugin::send_all(const outbox& out) {
  // A refused message is not sent again.
  for (std::uint32_t i = 0; i < out.count; ++i) sender_.send(out.messages[i].bytes.data(), out.messages[i].length);
}

// The settled message is sent only for a known model. The identity request needs no model.
void DeviceClientPlugin::timer_message(timer_action action, std::uint8_t model, outbox& out) const {
  switch (action) {
    case timer_action::identity_request: out.add(sx::universal_identity_request()); break;
    case timer_action::status_request: out.add(sx::maker_command(model, sx::command_status_request)); break;
    case timer_action::settled:
      if (sx::is_known_model(model)) out.add(sx::maker_command(model, sx::command_stream_state, {0x00}));
      break;
    case timer_action::none: break;
  }
}

void DeviceClientPlugin::on_event(std::uint32_t event) {
  outbox out;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    switch (event) {
      case client_event_streaming_starting:
        // The engines about to start are the ones the timers and the
        // monitor follow from now on.
        timer_engine_ = nullptr;
        remembered_direction_ = 0;
        remembered_engine_ = nullptr;
        break;
      // Streaming is announced as 0x00 then 0x7F. The settle timer restarts from zero frames.
      case client_event_streaming_started:
        if (sx::is_known_model(model_)) {
          out.add(sx::maker_command(model_, sx::command_streaming, {0x00}));
          out.add(sx::maker_command(model_, sx::command_streaming, {0x7F}));
          timers_[timer_settle] = {timer_action::settled, 0};
        }
        break;
      case client_event_streaming_stopping:
        if (sx::is_known_model(model_)) out.add(sx::maker_command(model_, sx::command_stream_state, {0x7F}));
        break;
      // Sent even while the model is still unknown.
      case client_event_powering_down:
      case client_event_device_stopping:
        out.add(sx::maker_command(model_, sx::command_power_down));
        break;
      case client_event_powered_up:
      case client_event_device_started:
        // Lets the next identity reply or model report send command_identified once.
        identification_pending_ = true;
        timers_[timer_identify] = {timer_action::identity_request, 0};
        break;
      default: break;
    }
  }
  send_all(out);
}

void DeviceClientPlugin::configure(std::uint32_t kind, std::uint32_t value) {
  // Kind 2 (packets per transfer) is not used; kind 3 can only select the
  // universal identity request, the one the driver passes.
  if (kind != client_config_max_descriptors) return;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    // One descriptor less than the value: 4 gives depth 3, and 0 stays 0.
    depth_ = value > 0 ? value - 1 : 0;
    depth_changed_ = true;
  }
  // A bound of 0 keeps the largest bound seen, so storage is only reserved for the new depth once
  // a stream has set a bound.
  reserve_monitor_ring(0);
}

void DeviceClientPlugin::free_monitor_ring() {
  // The monitor drops its ring first. The spare and retired storage is taken out under the lock
  // and freed outside it, and a zero reserved_frames_ makes the next reservation allocate again.
  monitor_.free_ring();
  std::int32_t* spare;
  std::int32_t* retired;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    spare = std::exchange(spare_ring_, nullptr);
    retired = std::exchange(retired_ring_, nullptr);
    reserved_frames_ = spare_frames_ = 0;
  }
  client_monitor::free_storage(spare);
  client_monitor::free_storage(retired);
}

void DeviceClientPlugin::reserve_monitor_ring(std::uint32_t block_bound) {
  std::int32_t* retired;
  std::uint32_t needed;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    // The bound only grows, so storage never shrinks below the largest block seen.
    block_bound_ = std::max(block_bound_, block_bound);
    needed = client_monitor::ring_frames_for(block_bound_, depth_);
    retired = std::exchange(retired_ring_, nullptr);
    // Nothing to allocate until a block bound exists or when the reserved storage already covers
    // the need. Example: reserved 542 and needed 542 gives no allocation.
    if (block_bound_ == 0 || needed <= reserved_frames_) needed = 0;
  }
  client_monitor::free_storage(retired);
  if (needed == 0) return;
  // Allocated outside the lock, so the size is checked again before it replaces the spare.
  std::int32_t* ring = client_monitor::allocate_storage(needed);
  if (!ring) return;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    if (needed > reserved_frames_) {
      // The previous spare comes back in ring and is freed below.
      ring = std::exchange(spare_ring_, ring);
      spare_frames_ = reserved_frames_ = needed;
    }
  }
  // A smaller spare never taken, or storage a racing reservation outgrew.
  client_monitor::free_storage(ring);
}

// The model is always recorded. The identified command and the switch of the identify timer to a
// status request happen only once per start or power-up.
void DeviceClientPlugin::identified_locked(std::uint8_t model, outbox& out) {
  model_ = model;
  if (!identification_pending_) return;
  identification_pending_ = false;
  out.add(sx::maker_command(model_, sx::command_identified));
  timers_[timer_identify] = {timer_action::status_request, 0};
}

void DeviceClientPlugin::apply_report_locked(const sx::maker_message& m, outbox& out) {
  // Each report needs the bytes it reads before the end byte.
  const auto set_target = [this](std::uint8_t level) {
    target_gain_ = sx::target_gain_of_level(level);
    target_changed_ = true;
  };
  switch (m.command) {
    case sx::report_status:
      // A status report carries the mode index, routing and level, in that order.
      if (m.data_length < 3) return;
      settings_.mode = sx::monitor_mode_of_index(m.data[0]);
      settings_.stereo = sx::stereo_flag_of_routing(m.data[1]);
      set_target(m.data[2]);
      break;
    case sx::report_model:
      // A report naming an unknown model is ignored.
      if (m.data_length >= 1 && sx::is_known_model(m.data[0])) identified_locked(m.data[0], out);
      break;
    case sx::report_monitor_mode:
      if (m.data_length >= 1) settings_.mode = sx::monitor_mode_of_index(m.data[0]);
      break;
    case sx::report_monitor_routing:
      if (m.data_length >= 1) settings_.stereo = sx::stereo_flag_of_routing(m.data[0]);
      break;
    case sx::report_monitor_level:
      if (m.data_length >= 1) set_target(m.data[0]);
      break;
    default: break;
  }
}

void DeviceClientPlugin::sysex_in(const std::uint8_t* bytes, std::uint32_t length) {
  outbox out;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    // An identity reply is tried first, then a maker message. Other bytes change nothing.
    if (const auto model = sx::identity_reply_model(bytes, length)) identified_locked(*model, out);
    else if (const auto message = sx::read_maker_message(bytes, length)) apply_report_locked(*message, out);
  }
  send_all(out);
}

void DeviceClientPlugin::stream_start(stream_engine& engine, std::uint32_t direction, std::uint32_t rate,
                                      std::uint32_t container_bits, std::uint32_t channels) {
  // A transfer's block is its nominal frames plus at most one frame per
  // packet (a packet carries at least 44), and the monitor expects one more.
  if (direction != 0 && monitorable(rate, container_bits, channels)) {
    const std::uint32_t frames = engine.frames_per_transfer();
    // Example: 480 frames per transfer gives 480 + 60 + 2 = 542 frames.
    if (frames > 0) reserve_monitor_ring(frames + frames / 8 + 2);
  }
  platform::kernel::spin_lock_guard guard(lock_);
  // Every start switches monitoring off until an opposite-direction pair of monitorable streams
  // has started. A direction of 0 only does this.
  active_ = false;
  monitor_output_ = monitor_input_ = nullptr;
  if (direction == 0) return;
  // Timers count on the first output engine started since streaming began or init ran.
  if (direction == format_direction_output && timer_engine_ == nullptr) timer_engine_ = &engine;
  if (!monitorable(rate, container_bits, channels)) {
    // Forgotten so that a later opposite start cannot pair with an unmonitorable one.
    remembered_direction_ = 0;
    remembered_engine_ = nullptr;
    return;
  }
  if (remembered_direction_ != 0 && remembered_direction_ != direction) {
    // The pair that activates the monitor is the only one it serves.
    active_ = true;
    // Bumped so the next hook resets the monitor's counters for the new pair.
    ++activation_;
    monitor_output_ = direction == format_direction_output ? &engine : remembered_engine_;
    monitor_input_ = direction == format_direction_input ? &engine : remembered_engine_;
    return;
  }
  // A second start in the same direction replaces the remembered engine.
  remembered_direction_ = direction;
  remembered_engine_ = &engine;
}

DeviceClientPlugin::hook_view DeviceClientPlugin::take_view_locked(const stream_engine& engine, bool output) {
  hook_view view;
  view.counts_timers = output && &engine == timer_engine_;
  view.monitoring = active_ && &engine == (output ? monitor_output_ : monitor_input_);
  // The change marks are consumed by whichever engine's hook comes first. They still reach the one
  // shared monitor, because apply_view runs whether or not that engine is monitoring.
  view.reset = activation_ != seen_activation_;
  seen_activation_ = activation_;
  view.new_target = std::exchange(target_changed_, false);
  view.target = target_gain_;
  view.depth_changed = std::exchange(depth_changed_, false);
  view.depth = depth_;
  view.settings = settings_;
  // One hand-over at a time: the storage it replaces must be freed first.
  if (spare_ring_ && !retired_ring_) {
    view.new_ring = std::exchange(spare_ring_, nullptr);
    view.new_ring_frames = spare_frames_;
  }
  return view;
}

// Runs outside the lock. The storage the monitor gives back is parked as retired until a reserve
// or free call frees it at passive level, and no further spare is handed over until then.
void DeviceClientPlugin::apply_view(const hook_view& view) {
  if (view.new_ring) {
    if (std::int32_t* previous = monitor_.adopt_storage(view.new_ring, view.new_ring_frames)) {
      platform::kernel::spin_lock_guard guard(lock_);
      retired_ring_ = previous;
    }
  }
  if (view.reset) monitor_.reset_counters();
  if (view.depth_changed) monitor_.set_depth(view.depth);
  if (view.new_target) monitor_.set_target_gain(view.target);
}

void DeviceClientPlugin::render_hook(stream_engine& engine, std::int32_t* samples, std::uint32_t frames) {
  outbox out;
  hook_view view;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    view = take_view_locked(engine, true);
    if (view.counts_timers) {
      for (std::uint32_t t = 0; t < 2; ++t) {
        one_shot_timer& timer = timers_[t];
        if (timer.action == timer_action::none) continue;
        // The sum is taken in 64 bits and clamped, so a long-running count stops at UINT32_MAX
        // instead of wrapping.
        timer.frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{timer.frames} + frames, UINT32_MAX));
        // With transfers of 480 frames, the identify timer fires after 201 transfers (96480 >
        // 96000). The settle timer fires after 21 transfers (10080 ≥ 9601).
        const bool fires = t == timer_identify ? timer.frames > identify_after_frames : timer.frames >= settle_after_frames;
        if (!fires) continue;
        timer_message(timer.action, model_, out);
        // Disarmed after firing. identified_locked rearms the identify slot.
        timer = {};
      }
    }
  }
  // Messages go out before the view is applied and the monitor renders.
  send_all(out);
  apply_view(view);
  if (view.monitoring) monitor_.render(samples, frames);
}

void DeviceClientPlugin::capture_hook(stream_engine& engine, std::int32_t* samples, std::uint32_t frames) {
  hook_view view;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    view = take_view_locked(engine, false);
  }
  apply_view(view);
  if (!view.monitoring) return;
  clip_led_change leds[2];
  // leds has room for two changes, and changes is the number filled.
  const std::uint32_t changes = monitor_.capture(samples, frames, view.settings, leds);
  if (changes == 0) return;
  std::uint8_t model;
  {
    // The model is read again under the lock, since a report may have changed it after the view
    // was taken.
    platform::kernel::spin_lock_guard guard(lock_);
    model = model_;
  }
  outbox out;
  for (std::uint32_t i = 0; i < changes; ++i)
    out.add(sx::maker_command(model, sx::command_clip_led, {leds[i].input, static_cast<std::uint8_t>(leds[i].on ? 0x7F : 0x00)}));
  send_all(out);
}

// Snapshots taken under the lock.
std::uint8_t DeviceClientPlugin::model() const {
  platform::kernel::spin_lock_guard guard(lock_);
  return model_;
}

bool DeviceClientPlugin::monitor_active() const {
  platform::kernel::spin_lock_guard guard(lock_);
  return active_;
}

monitor_settings DeviceClientPlugin::reported_settings() const {
  platform::kernel::spin_lock_guard guard(lock_);
  return settings_;
}

}  // namespace usb
