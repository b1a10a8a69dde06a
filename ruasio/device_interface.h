#pragma once
// One opened audio interface as the ASIO engine uses it: its information
// and the requests the engine sends. The engine's device side reads only
// through this face, so tests and fuzzing give it fake interfaces; the
// real one wraps the device API's object. One thread at a time per object
// (the engine's callers are serialised by the driver).

#include <cstdint>
#include <memory>
#include <vector>

#include "common/direct_stream_records.h"
#include "common/records.h"

class device_interface {
 public:
  virtual ~device_interface() = default;

  virtual const common::device_info& info() = 0;
  // The user's name of the device (at most 63 characters).
  virtual const char* custom_name() = 0;

  virtual int check_format(common::stream_format_request& record) = 0;  // request 14
  // Request 10: the answer comes back in the record.
  virtual int create_buffers(common::direct_buffers_request& record) = 0;
  virtual int release_buffers(common::release_buffers_request& record) = 0;  // request 12
  virtual int buffer_limits(common::buffer_limits_request& record) = 0;  // request 11
  virtual int reset_stage(std::uint32_t stage) = 0;                       // request 13
  virtual int get_latencies(common::latency_info_t& latencies) = 0;
  // The clock source, 0 when it cannot be read.
  virtual int get_clocksource() = 0;
  virtual int describe_clocksource(int source, char (&name)[64]) = 0;
  virtual int describe_channel(int index, common::channel_info_t& info) = 0;
  virtual int set_input_monitoring(int input, int output, int gain, int state, int pan) = 0;
  virtual int set_samplerate(std::uint32_t rate_bit) = 0;
};

using device_interfaces = std::vector<std::unique_ptr<device_interface>>;

class DeviceNotificationHandler;
class iAudioDevice;

// Opens the audio interfaces of the first compatible device through the
// device API: 0 (also with none found) or the enumeration's code.
int open_first_device(device_interfaces& out);

// Wraps an opened device object of the API library and destroys it at the end.
std::unique_ptr<device_interface> wrap_api_device(iAudioDevice* device);
