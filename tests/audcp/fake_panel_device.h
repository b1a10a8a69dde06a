/*
 * FakeDevice answers every panel_device call from plain fields and records the rates, clock
 * sources and resets it is sent. Driver and device parameter calls go to two FakeParameters
 * stores. Setting open to false turns its answers into not-open errors. Pages never hold the
 * FakeDevice itself: opener_of gives each new page a DeviceView that forwards to it and counts
 * calls, so a test can rebuild windows and still inspect one device. descriptor builds
 * ru_param_descriptor values for the parameter tests.
 */
#pragma once
// A device for the panel's pages: rates, clocks, streaming status and
// parameters held in fields the test sets, with the answers it gives and
// the requests it was sent. Main thread, like the pages.

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audcp/panel_device.h"

namespace audcp::test {

// Parameter store for one group. set stores the value only when set_answer is 0 or
// ruapi_error_reset_needed, and returns set_answer either way.
struct FakeParameters {
  std::vector<ru_param_descriptor> descriptors;
  std::map<std::string, std::uint32_t> values;
  int set_answer = 0;
  std::vector<std::string> removed;

  int set(const char* name, std::uint32_t value) {
    if (set_answer == 0 || set_answer == ruapi_error_reset_needed) values[name] = value;
    return set_answer;
  }
  int get(const char* name, std::uint32_t* value) {
    const auto found = values.find(name);
    // An absent name answers 2 and leaves *value untouched.
    if (found == values.end()) return 2;
    *value = found->second;
    return 0;
  }
  int remove(const char* name) {
    // Removal records the name and succeeds even when no value was stored.
    removed.push_back(name);
    values.erase(name);
    return 0;
  }
  int describe(int index, ru_param_descriptor* d) {
    // Indexes outside the descriptor list answer nonzero and leave *d untouched.
    if (index < 0 || index >= static_cast<int>(descriptors.size())) return 259;
    *d = descriptors[static_cast<std::size_t>(index)];
    return 0;
  }
};

inline ru_param_descriptor descriptor(const std::string& name, std::uint32_t widget, std::int32_t minimum,
                                      std::int32_t maximum, std::int32_t step = 1, std::uint32_t kind = 0,
                                      const std::string& options = {}) {
  // The label gets the name too, copied with one byte to spare so the zeroed struct keeps it
  // terminated. Name and options may fill their fields with no terminator.
  ru_param_descriptor d{};
  std::memcpy(d.name, name.data(), std::min(name.size(), sizeof d.name));
  d.value_kind = kind;
  d.widget = widget;
  std::memcpy(d.label, name.data(), std::min(name.size(), sizeof d.label - 1));
  std::memcpy(d.options, options.data(), std::min(options.size(), sizeof d.options));
  d.minimum = minimum;
  d.maximum = maximum;
  d.step = step;
  return d;
}

struct FakeDevice final : panel_device {
  bool open = true;
  int rate_mask = 0x6;
  int rate_bit = 0x2;  // as get_samplerate answers
  int clock_mask = 0x1;
  int clock_source = 1;
  clock_status_t clock{};
  streaming_status_t streaming{};
  int set_rate_answer = 0, set_clock_answer = 0, reset_answer = 0;
  std::vector<int> rates_set, clocks_set;
  int resets = 0;
  FakeParameters driver, device;
  int calls = 0;

  // While open, the given answer passes through. Once closed, any answer becomes
  // ruapi_error_not_open, though the setters still record the request first.
  int failing(int answer) const { return open ? answer : ruapi_error_not_open; }

  int get_samplerate_support() override { return open ? rate_mask : 0; }
  // -1 stands for no rate while closed.
  int get_samplerate() override { return open ? rate_bit : -1; }
  int set_samplerate(int bit) override {
    rates_set.push_back(bit);
    // rate_bit moves only on answer 0, so after ruapi_error_reset_needed a test sets it itself.
    if (set_rate_answer == 0) rate_bit = bit;
    return failing(set_rate_answer);
  }
  int get_clocksource_support() override { return open ? clock_mask : 0; }
  int get_clocksource(clock_status_t* status) override {
    // Closed: answers 0 and leaves *status as it was.
    if (!open) return 0;
    if (status != nullptr) *status = clock;
    return clock_source;
  }
  int set_clocksource(int source) override {
    clocks_set.push_back(source);
    if (set_clock_answer == 0) clock_source = source;
    return failing(set_clock_answer);
  }
  int describe_clocksource(int source, char* name) override {
    // Source 4 is refused without writing a name. Every other source is named "Clock N", written
    // as at most 64 bytes.
    if (source == 4) return 31;
    std::snprintf(name, 64, "Clock %d", source);
    return failing(0);
  }
  int get_streaming_status(streaming_status_t* status) override {
    *status = streaming;
    return failing(0);
  }
  int initiate_reset() override {
    // Counted whether or not the reset succeeds.
    ++resets;
    return failing(reset_answer);
  }

  // Parameter calls go to the driver or device store and then through failing.
  int set_driver_parameter(const char* n, std::uint32_t v) override { return failing(driver.set(n, v)); }
  int get_driver_parameter(const char* n, std::uint32_t* v) override { return failing(driver.get(n, v)); }
  int delete_driver_parameter(const char* n) override { return failing(driver.remove(n)); }
  int enum_driver_param_descriptors(int i, ru_param_descriptor* d) override { return failing(driver.describe(i, d)); }
  int set_device_parameter(const char* n, std::uint32_t v) override { return failing(device.set(n, v)); }
  int get_device_parameter(const char* n, std::uint32_t* v) override { return failing(device.get(n, v)); }
  int delete_device_parameter(const char* n) override { return failing(device.remove(n)); }
  int enum_device_param_descriptors(int i, ru_param_descriptor* d) override { return failing(device.describe(i, d)); }
};

// What a page owns: a view of the test's device, which outlives pages that
// the main window makes again.
struct DeviceView final : panel_device {
  // Holds a reference, so the FakeDevice must outlive every page. Each call bumps to.calls and
  // forwards unchanged.
  explicit DeviceView(FakeDevice& device) : to(device) {}
  FakeDevice& to;
  int get_samplerate_support() override { ++to.calls; return to.get_samplerate_support(); }
  int get_samplerate() override { ++to.calls; return to.get_samplerate(); }
  int set_samplerate(int a) override { ++to.calls; return to.set_samplerate(a); }
  int get_clocksource_support() override { ++to.calls; return to.get_clocksource_support(); }
  int get_clocksource(clock_status_t* a) override { ++to.calls; return to.get_clocksource(a); }
  int set_clocksource(int a) override { ++to.calls; return to.set_clocksource(a); }
  int describe_clocksource(int a, char* b) override { ++to.calls; return to.describe_clocksource(a, b); }
  int get_streaming_status(streaming_status_t* a) override { ++to.calls; return to.get_streaming_status(a); }
  int initiate_reset() override { ++to.calls; return to.initiate_reset(); }
  int set_driver_parameter(const char* a, std::uint32_t b) override { ++to.calls; return to.set_driver_parameter(a, b); }
  int get_driver_parameter(const char* a, std::uint32_t* b) override { ++to.calls; return to.get_driver_parameter(a, b); }
  int delete_driver_parameter(const char* a) override { ++to.calls; return to.delete_driver_parameter(a); }
  int enum_driver_param_descriptors(int a, ru_param_descriptor* b) override { ++to.calls; return to.enum_driver_param_descriptors(a, b); }
  int set_device_parameter(const char* a, std::uint32_t b) override { ++to.calls; return to.set_device_parameter(a, b); }
  int get_device_parameter(const char* a, std::uint32_t* b) override { ++to.calls; return to.get_device_parameter(a, b); }
  int delete_device_parameter(const char* a) override { ++to.calls; return to.delete_device_parameter(a); }
  int enum_device_param_descriptors(int a, ru_param_descriptor* b) override { ++to.calls; return to.enum_device_param_descriptors(a, b); }
};

// Each call of the opener makes a new DeviceView on the same device. When handler is given, it
// also stores the notification handler the window passed, so a test can fire it.
inline device_opener opener_of(FakeDevice& device, DeviceNotificationHandler** handler = nullptr) {
  // device is captured by reference, so the opener must not outlive it.
  return [&device, handler](const device_enum_t&, DeviceNotificationHandler* h) -> std::unique_ptr<panel_device> {
    if (handler != nullptr) *handler = h;
    return std::make_unique<DeviceView>(device);
  };
}

}  // namespace audcp::test
