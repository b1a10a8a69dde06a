#include "tests/usb/usb_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/clock.h"
#include "platform/ks/ks_guid.h"
#include "platform/registry/registry.h"
#include "usb/hid_interrupt_engine.h"
#include "usb/ks_binding.h"

namespace usb_test {

namespace pu = platform::usb;

// Passes everything to the interface and keeps the length and frame of
// each output packet.
struct packet_recorder final : pu::usb_device_model {
  explicit packet_recorder(std::shared_ptr<sim::simulated_interface> inner) : device(std::move(inner)) {}
  bool get_descriptor(uint8_t type, uint8_t index, uint16_t language, std::vector<uint8_t>& out) override {
    return device->get_descriptor(type, index, language, out);
  }
  uint32_t control_request(const pu::usb_setup_packet& setup, uint8_t* data, uint32_t& transferred) override {
    return device->control_request(setup, data, transferred);
  }
  void set_configuration(uint8_t value) override { device->set_configuration(value); }
  void set_interface(uint8_t number, uint8_t alternate) override { device->set_interface(number, alternate); }
  void start_of_frame(uint32_t frame) override { device->start_of_frame(frame); }
  void isoch_out(uint8_t endpoint, uint32_t frame, const uint8_t* data, uint32_t length) override {
    {
      std::lock_guard lock(mutex);
      lengths.push_back(length);
      frames.push_back(frame);
    }
    device->isoch_out(endpoint, frame, data, length);
  }
  uint32_t isoch_in(uint8_t endpoint, uint32_t frame, uint8_t* data, uint32_t room) override {
    return device->isoch_in(endpoint, frame, data, room);
  }
  uint32_t bulk_out(uint8_t endpoint, const uint8_t* data, uint32_t length) override {
    return device->bulk_out(endpoint, data, length);
  }
  uint32_t bulk_in(uint8_t endpoint, uint8_t* data, uint32_t room, uint32_t& transferred) override {
    return device->bulk_in(endpoint, data, room, transferred);
  }
  void clear_halt(uint8_t endpoint) override { device->clear_halt(endpoint); }

  std::shared_ptr<sim::simulated_interface> device;
  mutable std::mutex mutex;
  std::vector<uint32_t> lengths, frames;
};

common::nt_status usb_driver_entry(ks::ks_driver_object* driver, std::string_view registry_path) {
  return usb::ks_driver_entry(driver, registry_path, [] { return std::make_unique<usb::UsbAudioDevice>(); });
}

std::string instance_id_of(const sim::interface_options& options) {
  char ids[64];
  std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X", options.vendor_id, options.product_id);
  const bool usable = options.serial_number && !options.serial.empty() &&
                      std::all_of(options.serial.begin(), options.serial.end(),
                                  [](char c) { return c > ' ' && c < 0x7F && c != ','; });
  return std::string(ids) + (usable ? "\\" + options.serial : "\\5&1&0&1");
}

UsbMachineTest::UsbMachineTest(bool threaded) : threaded_(threaded) {
  if (threaded_) return;
  clock_.emplace();
  pump_mode_.emplace();
  stepping_.emplace();
}

UsbMachineTest::~UsbMachineTest() {
  stepping_.reset();
  pump_mode_.reset();
  clock_.reset();
}

void UsbMachineTest::SetUp() {
  machine = std::make_unique<ks::pnp_manager>(threaded_ ? ks::ks_worker::mode::threaded : ks::ks_worker::mode::pump);
  ASSERT_EQ(machine->load_driver(driver_service, usb_driver_entry), common::status_success);
  bus = std::make_unique<pu::usb_bus>(platform::the_clock(), 2000);
  bridge = std::make_unique<sim::usb_pnp_bridge>(*machine, driver_service);
  bus->set_observer(bridge.get());
  if (threaded_) bus->start_frame_thread();
}

void UsbMachineTest::TearDown() {
  unplug();
  if (bus) {
    bus->stop_frame_thread();
    bus->set_observer(nullptr);
  }
  machine.reset();
  bridge.reset();
  bus.reset();
  EXPECT_TRUE(violations.take().empty()) << "kernel rules were broken";
}

void UsbMachineTest::preset_parameter(const char* name, std::uint32_t value) {
  presets_.emplace_back(name, value);
}

void UsbMachineTest::plug(const sim::interface_options& options) {
  if (!presets_.empty()) {
    const std::string key = "System\\CurrentControlSet\\Enum\\" + instance_id_of(options) + "\\Device Parameters";
    platform::scoped_reg_key parameters;
    ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine, key.c_str(), platform::registry::key_all_access,
                                       parameters.out()),
              platform::registry::error_success);
    for (const auto& [name, value] : presets_) platform::reg_set_dword(parameters.get(), name.c_str(), value);
  }
  interface = std::make_shared<sim::simulated_interface>(options);
  recorder_ = std::make_shared<packet_recorder>(interface);
  port = bus->attach(recorder_);
  instance = bridge->instance_id(*port);
  ASSERT_EQ(instance, instance_id_of(options));
}

void UsbMachineTest::unplug() {
  if (port) bus->detach(port);
  port.reset();
}

usb::UsbAudioDevice* UsbMachineTest::device() const {
  return dynamic_cast<usb::UsbAudioDevice*>(usb::device_of(machine->device(instance)));
}

common::nt_status UsbMachineTest::set_parameter(const char* name, std::uint32_t value) {
  usb::UsbAudioDevice* target = device();
  if (!target) return common::status_no_such_device;
  usb::lock_scope mutex(target->device_mutex());
  return target->set_device_parameter(name, common::parameter_type_number,
                                      reinterpret_cast<const std::uint8_t*>(&value), 4);
}

// Interface paths end in the filter's reference string, lower-cased.
std::string UsbMachineTest::filter_path(const char* name) const {
  std::string suffix = "\\";
  for (const char* c = name; *c; ++c) suffix += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  for (const common::guid* category : {&ks::category_render, &ks::category_capture})
    for (const std::string& path : user::ks_interface_paths(*category))
      if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), std::string::npos, suffix) == 0)
        return path;
  return {};
}

std::shared_ptr<usb::IsochAudioEngine> UsbMachineTest::engine(bool output) const {
  usb::UsbAudioDevice* target = device();
  if (!target) return nullptr;
  usb::lock_scope mutex(target->device_mutex());
  for (const auto& candidate : target->engines())
    if (auto isoch = std::dynamic_pointer_cast<usb::IsochAudioEngine>(candidate); isoch && isoch->is_output() == output)
      return isoch;
  return nullptr;
}

void UsbMachineTest::stop_engines() {
  usb::UsbAudioDevice* target = device();
  ASSERT_NE(target, nullptr);
  usb::lock_scope mutex(target->device_mutex());
  for (const auto& candidate : target->engines())
    if (candidate->is_isochronous_audio()) candidate->stop();
}

std::uint32_t UsbMachineTest::restart_engines(std::uint32_t frames_ahead) {
  stop_engines();
  usb::UsbAudioDevice* target = device();
  if (!target) return 0;
  const std::shared_ptr<usb::IsochAudioEngine> engines[] = {engine(true), engine(false)};
  usb::lock_scope mutex(target->device_mutex());
  {
    std::lock_guard lock(recorder_->mutex);
    recorder_->lengths.clear();
    recorder_->frames.clear();
  }
  const std::uint32_t start = bus->current_frame() + frames_ahead;
  for (const auto& started : engines) {
    if (!started) continue;
    started->set_start_time(std::int64_t{start} * 10000);
    EXPECT_EQ(started->start(), common::status_success)
        << (started->is_output() ? "output" : "input") << " at frame " << bus->current_frame();
  }
  return start;
}

void UsbMachineTest::settle_workers() {
  usb::UsbAudioDevice* target = device();
  if (!target) return;
  std::vector<usb::UsbMidiEndpoint*> endpoints;
  std::vector<usb::HidInterruptEngine*> readers;
  {
    usb::lock_scope mutex(target->device_mutex());
    for (const auto& endpoint : target->midi_endpoints()) endpoints.push_back(endpoint.get());
    for (const auto& engine : target->engines())
      if (auto* hid = dynamic_cast<usb::HidInterruptEngine*>(engine.get())) readers.push_back(hid);
  }
  for (auto* endpoint : endpoints)
    while (endpoint->worker_running() && !endpoint->worker_waiting()) std::this_thread::yield();
  for (auto* hid : readers)
    while (hid->reader_running() && !hid->reader_waiting()) std::this_thread::yield();
}

void UsbMachineTest::run_ms(std::uint32_t ms) {
  if (threaded_)
    platform::the_clock().sleep_ms(ms);
  else
    yelt::test::step_ms(ms);
}

std::vector<std::uint32_t> UsbMachineTest::output_packets() const {
  std::lock_guard lock(recorder_->mutex);
  return recorder_->lengths;
}

std::vector<std::uint32_t> UsbMachineTest::output_frames() const {
  std::lock_guard lock(recorder_->mutex);
  return recorder_->frames;
}

// ---- Applications

std::vector<std::int32_t> test_signal(std::size_t samples, std::uint64_t seed) {
  std::vector<std::int32_t> signal(samples);
  std::uint64_t state = seed;
  for (auto& sample : signal) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    sample = static_cast<std::int32_t>(state >> 32);
  }
  return signal;
}

ks::ks_data_range_audio pcm_range(std::uint32_t min_bits, std::uint32_t max_bits, std::uint32_t rate,
                                  std::uint32_t channels) {
  ks::ks_data_range_audio r{};
  r.data_range.format_size = sizeof r;
  r.data_range.major_format = ks::dataformat_type_audio;
  r.data_range.sub_format = ks::dataformat_subtype_pcm;
  r.data_range.specifier = ks::dataformat_specifier_waveformatex;
  r.maximum_channels = channels;
  r.minimum_bits_per_sample = min_bits;
  r.maximum_bits_per_sample = max_bits;
  r.minimum_sample_frequency = r.maximum_sample_frequency = rate;
  return r;
}

std::uint32_t open_wave_pin(user::ks_client& client, const std::string& path, std::uint32_t pin, std::uint32_t rate,
                            const std::vector<std::uint8_t>& format) {
  if (const std::uint32_t code = client.open_filter(path); code != 0) return code;
  std::vector<std::uint8_t> chosen = format;
  if (chosen.empty())
    if (const std::uint32_t code = client.intersect(pin, pcm_range(16, 32, rate), &chosen); code != 0) return code;
  return client.open_pin(pin, chosen);
}

std::uint32_t push_samples(user::ks_client& client, const std::vector<std::int32_t>& samples,
                           std::size_t frame_samples, std::uint32_t bytes, std::vector<std::uint64_t>& tokens) {
  for (std::size_t at = 0; at < samples.size(); at += frame_samples) {
    const std::size_t count = std::min(frame_samples, samples.size() - at);
    std::vector<std::uint8_t> frame(count * bytes);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t sample = static_cast<std::uint32_t>(samples[at + i]);
      for (std::uint32_t b = 0; b < bytes; ++b)
        frame[i * bytes + b] = static_cast<std::uint8_t>(sample >> (8 * (4 - bytes + b)));
    }
    tokens.emplace_back();
    if (const std::uint32_t code = client.push(frame, &tokens.back()); code != 0) return code;
  }
  return 0;
}

std::uint32_t pull_frames(user::ks_client& client, std::size_t count, std::uint32_t frame_bytes,
                          std::vector<std::uint64_t>& tokens) {
  for (std::size_t i = 0; i < count; ++i) {
    tokens.emplace_back();
    if (const std::uint32_t code = client.pull(frame_bytes, &tokens.back()); code != 0) return code;
  }
  return 0;
}

std::uint32_t collect_samples(user::ks_client& client, const std::vector<std::uint64_t>& tokens, std::uint32_t bytes,
                              std::vector<std::int32_t>& samples, std::uint32_t timeout_ms) {
  for (std::uint64_t token : tokens) {
    std::vector<std::uint8_t> frame;
    if (const std::uint32_t code = client.wait(token, timeout_ms, &frame); code != 0) return code;
    for (std::size_t at = 0; at + bytes <= frame.size(); at += bytes) {
      std::uint32_t sample = 0;
      for (std::uint32_t b = 0; b < bytes; ++b) sample |= std::uint32_t{frame[at + b]} << (8 * (4 - bytes + b));
      samples.push_back(static_cast<std::int32_t>(sample));
    }
  }
  return 0;
}

std::size_t first_nonzero(const std::vector<std::int32_t>& samples) {
  return static_cast<std::size_t>(
      std::find_if(samples.begin(), samples.end(), [](std::int32_t s) { return s != 0; }) - samples.begin());
}

}  // namespace usb_test
