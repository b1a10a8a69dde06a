#pragma once
// The input monitor of the in-driver client: a ring of stereo 32-bit frames
// that the capture hook fills from the interface's input (gated mono, or
// stereo, or summed mono) and the render hook mixes into the output with a
// gain that glides toward the level the interface reports. It also tracks
// the inputs' clip flags and the hold of their clip LEDs.
//
// Threads: used only by the device's completion work item (the hooks), so
// it takes no lock. Its storage is allocated at passive level (reserve, or
// handed over with adopt_storage) and never on the completion path: a block
// whose ring does not fit the storage leaves the monitor silent.

#include <cstdint>

namespace usb {

struct monitor_settings {
  std::uint32_t mode = 0;         // 0 gated mono, 1 or 2 stereo
  std::uint32_t stereo = 1;       // 0: both inputs summed
};

// A clip LED to switch: input 0 (left) or 1 (right).
struct clip_led_change {
  std::uint8_t input = 0;
  bool on = false;
};

class client_monitor {
 public:
  // Clip threshold (about -3 dBFS) and LED hold in frames.
  static constexpr std::int32_t clip_threshold = 0x5A9DF7AB;
  static constexpr std::uint32_t clip_hold_frames = 960;

  client_monitor() = default;
  ~client_monitor();
  client_monitor(const client_monitor&) = delete;
  client_monitor& operator=(const client_monitor&) = delete;

  // At an activation: lengths, peak tracker and clip state start afresh and
  // the ring is rebuilt for the new streams.
  void reset_counters();
  // Ring depth in blocks; the ring is rebuilt.
  void set_depth(std::uint32_t depth);
  // The frames of the ring for blocks of `block` frames at `depth`.
  static std::uint32_t ring_frames_for(std::uint32_t block, std::uint32_t depth);
  // Pool storage for a ring of `frames` frames (null when refused).
  static std::int32_t* allocate_storage(std::uint32_t frames);
  static void free_storage(std::int32_t* storage);
  // Passive level: storage for at least `frames` frames.
  void reserve(std::uint32_t frames);
  // Takes storage of `frames` frames and answers the previous storage, for
  // the caller to free at passive level. The ring is rebuilt.
  std::int32_t* adopt_storage(std::int32_t* storage, std::uint32_t frames);
  // Passive level, while no transfers run.
  void free_ring();
  // A newly reported target; one above the current gain is raised by
  // 0x3FFF so that the glide reaches it.
  void set_target_gain(std::int32_t target);

  // n captured stereo frames, changed in place in mode 0. Answers how many
  // LED changes it wrote into leds.
  std::uint32_t capture(std::int32_t* samples, std::uint32_t frames, const monitor_settings& settings,
                        clip_led_change (&leds)[2]);
  // Mixes the ring into n output stereo frames.
  void render(std::int32_t* samples, std::uint32_t frames);

  std::int32_t current_gain() const { return current_gain_; }
  std::int32_t target_gain() const { return target_gain_; }
  bool ring_valid() const { return valid_; }
  std::uint32_t fill_count() const { return fill_; }

 private:
  bool length_differs(std::uint32_t frames) const;
  void build_ring(std::uint32_t block);
  void recentre();
  // Captured frames into the ring (both inputs summed into each channel).
  void write_ring(const std::int32_t* samples, std::uint32_t frames, bool summed);

  // The ring: frames of two samples, in storage of capacity_ frames.
  std::int32_t* ring_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t ring_frames_ = 0;
  std::uint32_t write_ = 0;
  std::uint32_t read_ = 0;
  std::uint32_t block_ = 0;
  std::uint32_t depth_ = 0;
  std::uint32_t fill_ = 0;
  bool valid_ = false;
  std::uint32_t expected_ = 0;

  std::uint32_t last_input_ = 0;
  std::uint32_t last_output_ = 0;
  std::int32_t target_gain_ = 0;
  std::int32_t current_gain_ = 0;
  std::int32_t peak_ = 0;
  bool clip_[2] = {false, false};
  std::uint32_t hold_[2] = {0, 0};
};

}  // namespace usb
