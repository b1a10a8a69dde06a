// The engine's interfaces over the device API library.

#include <cstring>

#include "common/package_constants.h"
#include "ruasio/device_interface.h"
#include "ruaudapi/ruaudapi.h"
#include "ruaudapi/send_record.h"

namespace {

// Room for device records in one enumeration; count is set to it on the way in and bounded by it
// in the loop.
constexpr int enumeration_room = 32;

// Adapts one opened iAudioDevice to device_interface: record-shaped requests go through
// send_record with their control code, the rest call the device directly. The wrapper owns the
// device.
class api_device_interface final : public device_interface {
 public:
  explicit api_device_interface(iAudioDevice* device) : device_(device) {}
  // Closes and destroys the device here, so nothing else may destroy a device once it is wrapped.
  ~api_device_interface() override {
    device_->close();
    destroy_audio_device(device_);
  }

  const common::device_info& info() override { return device_->info(); }
  const char* custom_name() override { return device_->custom_name(); }
  int check_format(common::stream_format_request& record) override {
    return ruaudapi::send_record(*device_, common::ctrl_check_format, record);
  }
  int create_buffers(common::direct_buffers_request& record) override {
    return ruaudapi::send_record(*device_, common::ctrl_create_buffers, record);
  }
  int release_buffers(common::release_buffers_request& record) override {
    return ruaudapi::send_record(*device_, common::ctrl_release_buffers, record);
  }
  int buffer_limits(common::buffer_limits_request& record) override {
    return ruaudapi::send_record(*device_, common::ctrl_buffer_limits, record);
  }
  int reset_stage(std::uint32_t stage) override {
    // The record starts zeroed; only op, set to the run-stage reset, and stage are filled in.
    common::reset_request record{};
    record.op = common::reset_op_run_stage;
    record.stage = stage;
    return ruaudapi::send_record(*device_, common::ctrl_reset, record);
  }
  int get_latencies(common::latency_info_t& latencies) override { return device_->get_latencies(&latencies); }
  int get_clocksource() override { return device_->get_clocksource(nullptr); }
  int describe_clocksource(int source, char (&name)[64]) override {
    return device_->describe_clocksource(source, name);
  }
  int describe_channel(int index, common::channel_info_t& info) override {
    return device_->describe_channel(index, &info);
  }
  int set_input_monitoring(int input, int output, int gain, int state, int pan) override {
    return device_->set_input_monitoring(input, output, gain, state, pan);
  }
  int set_samplerate(std::uint32_t rate_bit) override {
    return device_->set_samplerate(static_cast<int>(rate_bit));
  }

 private:
  iAudioDevice* device_;
};

}  // namespace

std::unique_ptr<device_interface> wrap_api_device(iAudioDevice* device) {
  return std::make_unique<api_device_interface>(device);
}

// Appends to out a wrapper for each device of the first enumerated audio interface that opens as
// an audio engine; returns the enumeration's error, else 0 even if no device opened.
int open_first_device(device_interfaces& out) {
  device_enum_t records[enumeration_room] = {};
  // In: the room in records; out: how many records the enumeration filled.
  int count = enumeration_room;
  char filter[] = "*";
  const int result =
      enum_compatible_devices(common::client_id_string, filter, records, &count, 1 /* audio interfaces */);
  if (result != 0) return result;
  // The bound on enumeration_room as well keeps a returned count above the room from reading past
  // records.
  for (int i = 0; i < count && i < enumeration_room; ++i) {
    // The next record with ordinal 0 begins a second device: only the first is served.
    if (i > 0 && records[i].ordinal == 0) break;
    // Forces NUL termination on both text fields before they are used as strings.
    records[i].hardware_id[sizeof records[i].hardware_id - 1] = '\0';
    records[i].device_path[sizeof records[i].device_path - 1] = '\0';
    iAudioDevice* device = create_audio_device_impl(records[i].hardware_id);
    if (device == nullptr) continue;
    // A device that fails to open or is not an audio engine is closed and destroyed here, since no
    // wrapper owns it yet.
    if (device->open(records[i].device_path, common::client_id_string, nullptr) != 0 ||
        device->info().kind != common::engine_kind_audio) {
      device->close();
      destroy_audio_device(device);
      continue;
    }
    out.push_back(wrap_api_device(device));
  }
  return 0;
}
