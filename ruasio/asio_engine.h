#pragma once
// What the ASIO driver object asks of its streaming engine: the device
// side (opening the first device's interfaces, their summed channels,
// formats, names, limits and latencies, the host's rate) and the streaming
// side (buffers shared with the kernel, arming, waiting for each half).
// The driver owns exactly one engine from init to its destruction; tests
// give it a fake one. Results are 0 or a Win32 code unless said otherwise.
//
// Threads: wait_half runs on the driver's buffer-switch thread, everything
// else on the host's threads under the driver's lock; disable may also run
// on the buffer-switch thread while the host is not in the driver.

#include <cstdint>

#include "common/direct_stream_records.h"
#include "common/records.h"

class DeviceNotificationHandler;

inline constexpr int asio_max_channels = 256;  // per direction, the dummy input included
inline constexpr int asio_channel_name_size = 32;

// Answers of wait_half besides 0 and the wait's own codes.
inline constexpr int wait_half_overrun = 212;
inline constexpr int wait_half_device_removed = 1617;

class AsioEngine {
 public:
  virtual ~AsioEngine() = default;

  // Takes the interfaces of the first compatible device; handler hears of
  // resets that other processes start (its watcher thread calls it).
  virtual int open_interfaces(DeviceNotificationHandler* handler) = 0;
  // Stops the reset watcher, closes every interface.
  virtual void close_interfaces() = 0;
  // Summed counts (inputs made even by a dummy), OR-ed rate and format masks.
  virtual const common::device_info& aggregate_info() = 0;
  // The current format of all interfaces: rate bits in format.rate_bit,
  // summed counts in the answer fields.
  virtual int check_formats(common::stream_format_request& record) = 0;

  // Names are written within asio_channel_name_size bytes, NUL included.
  virtual void clock_name(char* name) = 0;
  // The channel's format bit.
  virtual std::uint32_t channel_name(bool is_input, int index, char* name) = 0;
  virtual std::uint32_t channel_format(bool is_input, int index) = 0;
  virtual int buffer_limits(std::uint32_t rate_bit, std::uint32_t& granularity, std::uint32_t& minimum,
                            std::uint32_t& maximum) = 0;
  virtual void latencies(std::uint32_t& input, std::uint32_t& output) = 0;

  // format: rate bit, buffer size in frames (in buffer_length) and the
  // channel masks over the summed channels. Fills the tables (256 entries,
  // by channel) with each selected channel's double buffer.
  virtual int create_buffers(const common::stream_format& format, void** input_table, void** output_table) = 0;
  virtual int release_buffers(void** input_table, void** output_table) = 0;
  virtual int prime() = 0;
  virtual int enable() = 0;
  virtual int disable() = 0;
  // Waits for the next half: 0 when one came (half_index and last_time
  // follow it), wait_half_overrun, wait_half_device_removed or a failed
  // wait's code.
  virtual int wait_half(int& half_index, std::int64_t& last_time) = 0;

  // Sets the host's rate on the device when it differs (with a staged reset).
  virtual int apply_rate(std::uint32_t rate_bit) = 0;
  virtual int input_monitor(int input, int output, int gain, int state, int pan) = 0;
};
