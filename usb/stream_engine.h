#pragma once
// The part of a stream engine that the device object and the private
// requests see. Engines are shared: the device's engine list, the filter
// factory, every session and pin hold a reference, so an engine that a
// reparse no longer finds is unlinked and marked gone, and freed only when
// its last holder lets go.

#include <atomic>
#include <cstdint>

#include "common/records.h"
#include "usb/stamps.h"

namespace usb {

// Filter kinds, which also name the filter factories.
inline constexpr std::uint32_t filter_kind_wave_out = 1;
inline constexpr std::uint32_t filter_kind_midi_out = 2;
inline constexpr std::uint32_t filter_kind_spdif_out = 3;
inline constexpr std::uint32_t filter_kind_wave_in = 101;
inline constexpr std::uint32_t filter_kind_midi_in = 102;
inline constexpr std::uint32_t filter_kind_spdif_in = 103;

class stream_engine {
 public:
  stream_engine() = default;
  virtual ~stream_engine() { stamp_ = 0; }
  stream_engine(const stream_engine&) = delete;
  stream_engine& operator=(const stream_engine&) = delete;

  std::uint32_t stamp() const { return stamp_; }

  // Which filter this engine publishes (filter_kind_*).
  virtual std::uint32_t filter_kind() const = 0;
  // The engine's part of device_info: kind, audio kind, channels, masks.
  virtual void fill_device_info(common::device_info& info) const = 0;
  virtual std::uint32_t rate_mask() const = 0;
  virtual std::uint32_t current_rate() const = 0;
  // Isochronous audio engines carry the rates a device can be set to.
  virtual bool is_isochronous_audio() const = 0;
  // A label of the engine's own for its filter's friendly name, or null.
  virtual const char* label() const { return nullptr; }

  // Sessions on this engine's filters.
  virtual void on_session_opened() { sessions_.fetch_add(1, std::memory_order_relaxed); }
  virtual void on_filter_closed() { sessions_.fetch_sub(1, std::memory_order_relaxed); }
  std::uint32_t session_count() const { return sessions_.load(std::memory_order_relaxed); }

  // Unlinked from its device: its factory is disabled and its direct-stream
  // clients told; requests on it are refused from now on.
  virtual void on_purged() { gone_.store(true, std::memory_order_release); }
  bool gone() const { return gone_.load(std::memory_order_acquire); }

  // Set while a descriptor parse has not found the engine again.
  bool stale = false;
  // The filter's reference string ("WAVEOUT01").
  char name[64] = {};
  // The filter factory made for this engine, 0 while none.
  std::uint32_t factory = 0;

 private:
  std::uint32_t stamp_ = engine_stamp;
  std::atomic<std::uint32_t> sessions_{0};
  std::atomic<bool> gone_{false};
};

}  // namespace usb
