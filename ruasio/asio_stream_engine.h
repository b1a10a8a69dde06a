#pragma once
// The engine that turns the audio interfaces of one physical device into
// one ASIO device: it opens the first compatible device's interfaces, sums
// their channels (inputs made even by a dummy), reads their formats, names,
// limits and latencies, and applies a host's rate with a staged reset of
// its own under the device reset mutex. Its streaming half (direct-stream
// buffers, the shared synchronisation block, waiting for halves) is not
// built yet: those operations answer failure.
//
// Threads: called by the driver under its lock; the reset monitor's
// watcher calls the driver's handler on its own thread.

#include <cstdint>
#include <functional>

#include "ruasio/asio_engine.h"
#include "ruasio/device_interface.h"
#include "ruaudapi/device_reset_monitor.h"

inline constexpr std::size_t engine_max_interfaces = 32;
inline constexpr std::size_t engine_max_devices = 8;
inline constexpr int engine_error_already_open = 1247;
inline constexpr int engine_error_no_interfaces = 31;
inline constexpr int engine_error_streaming_unavailable = 50;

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

  interface_opener opener_;
  std::size_t device_groups_[engine_max_devices + 1] = {};
  device_interfaces interfaces_;
  std::size_t device_count_ = 0;
  DeviceResetMonitor monitor_;
  common::device_info aggregate_{};
  bool aggregated_ = false;
  int dummy_input_ = 0;  // 0: none
};
