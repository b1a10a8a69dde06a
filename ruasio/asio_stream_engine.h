#pragma once
// The engine that turns the audio interfaces of one physical device into
// one ASIO device: it opens the first compatible device's interfaces, sums
// their channels (inputs made even by a dummy), reads their formats, names,
// limits and latencies, and applies a host's rate with a staged reset of
// its own under the device reset mutex. Its streaming half asks each
// interface for direct-stream buffers and the shared synchronisation page
// (request 10), gives its own buffers to channels that get none, and
// waits for the halves through its stream_sync (timer mode without a page).
//
// Threads: called by the driver under its lock, but wait_half (and
// disable) on the driver's buffer-switch thread; the reset monitor's
// watcher calls the driver's handler on its own thread.

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>

#include "ruasio/asio_engine.h"
#include "ruasio/device_interface.h"
#include "ruasio/stream_sync.h"
#include "ruaudapi/device_reset_monitor.h"

inline constexpr std::size_t engine_max_interfaces = 32;
inline constexpr std::size_t engine_max_devices = 8;
inline constexpr int engine_error_already_open = 1247;
inline constexpr int engine_error_no_interfaces = 31;
inline constexpr int engine_error_invalid_parameter = 87;
inline constexpr int engine_error_null_argument = 160;
inline constexpr int engine_error_no_event = -1;
inline constexpr int engine_error_lock_failed = 167;

using interface_opener = std::function<int(device_interfaces&)>;

class AsioStreamEngine final : public AsioEngine {
 public:
  explicit AsioStreamEngine(interface_opener opener = open_first_device);
  ~AsioStreamEngine() override;

  int open_interfaces(DeviceNotificationHandler* handler) override;
  void close_interfaces() override;
  const common::device_info& aggregate_info() override;
  int check_formats(common::stream_format_request& record) override;
  void clock_name(char* name) override;
  std::uint32_t channel_name(bool is_input, int index, char* name) override;
  std::uint32_t channel_format(bool is_input, int index) override;
  int buffer_limits(std::uint32_t rate_bit, std::uint32_t& granularity, std::uint32_t& minimum,
                    std::uint32_t& maximum) override;
  void latencies(std::uint32_t& input, std::uint32_t& output) override;

  int create_buffers(const common::stream_format& format, void** input_table, void** output_table) override;
  int release_buffers(void** input_table, void** output_table) override;
  int prime() override;
  int enable() override;
  int disable() override;
  int wait_half(int& half_index, std::int64_t& last_time) override;

  int apply_rate(std::uint32_t rate_bit) override;
  int input_monitor(int input, int output, int gain, int state, int pan) override;

  std::size_t interface_count() const { return interfaces_.size(); }
  int dummy_input() const { return dummy_input_; }
  const stream_sync& sync() const { return sync_; }
  // Channels whose double buffer is the engine's own.
  const std::bitset<asio_max_channels>& own_buffers(bool is_input) const {
    return is_input ? own_input_mask_ : own_output_mask_;
  }
  platform::handle event() const { return event_; }

 private:
  // The interface holding a channel and the channel's index within it.
  struct channel_place {
    device_interface* owner = nullptr;
    std::size_t interface = 0;
    int local = 0;
  };
  channel_place find_channel(bool is_input, int index);
  std::uint32_t format_of(device_interface& owner);
  // The channel's number within its device, from 1.
  int device_number(bool is_input, const channel_place& place);
  // A zeroed double buffer of the engine's own for a channel.
  void* own_buffer(bool is_input, int channel, std::size_t bytes);
  void free_own_buffers();
  void close_event();

  interface_opener opener_;
  std::size_t device_groups_[engine_max_devices + 1] = {};
  device_interfaces interfaces_;
  std::size_t device_count_ = 0;
  DeviceResetMonitor monitor_;
  common::device_info aggregate_{};
  bool aggregated_ = false;
  int dummy_input_ = 0;  // 0: none

  stream_sync sync_;
  platform::handle event_ = 0;  // the engine's own copy, closed at release
  std::bitset<asio_max_channels> own_input_mask_, own_output_mask_;
  std::unique_ptr<std::uint8_t[]> own_inputs_[asio_max_channels];
  std::unique_ptr<std::uint8_t[]> own_outputs_[asio_max_channels];
};
