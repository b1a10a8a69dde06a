#pragma once
// The driver on the simulated machine, end to end: the Plug and Play
// manager, a USB bus on the driver clock with the hub bridge, the driver
// loaded with the real USB device, and a simulated interface plugged in
// and started by Plug and Play. Applications reach it with
// user::ks_client; tests may also reach the device and its engines.
//
// Two modes: virtual time (default; the test's waits step the clock by
// 1 ms and pump the deferred work, single-threaded), or real time with the
// kernel's worker threads, the manager's worker thread and the bus's frame
// thread (threaded tests, run under ThreadSanitizer too). Every output
// packet the interface receives is recorded with its bus frame.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ks/pnp_manager.h"
#include "platform/usb/usb_bus.h"
#include "platform/user/ks_client.h"
#include "sim/simulated_interface.h"
#include "sim/usb_pnp_bridge.h"
#include "tests/support/kernel_fixture.h"
#include "usb/isoch_audio_engine.h"
#include "usb/usb_audio_device.h"

namespace usb_test {

inline constexpr const char* driver_service = "ylm9p3au";

// Loads the driver as the deliverable's entry does: the real USB device.
common::nt_status usb_driver_entry(ks::ks_driver_object* driver, std::string_view registry_path);

// The instance id the hub bridge gives the first interface plugged with
// these options.
std::string instance_id_of(const sim::interface_options& options);

class UsbMachineTest : public yelt::test::MachineTest {
 protected:
  explicit UsbMachineTest(bool threaded = false);
  ~UsbMachineTest() override;
  void SetUp() override;
  void TearDown() override;

  // Stores a device parameter in the registry of the interface that the
  // next plug() brings (the device reads them when Plug and Play starts it).
  void preset_parameter(const char* name, std::uint32_t value);
  // Attaches an interface; the bridge plugs it and Plug and Play starts it.
  void plug(const sim::interface_options& options = {});
  // Detaches it: a surprise removal.
  void unplug();
  usb::UsbAudioDevice* device() const;
  // Sets a parameter of the running device as a client does.
  common::nt_status set_parameter(const char* name, std::uint32_t value);
  // The first device interface path of a category whose reference is `name`.
  std::string filter_path(const char* name) const;

  // The device's isochronous engine of a direction (null when none).
  std::shared_ptr<usb::IsochAudioEngine> engine(bool output) const;
  // Stops the device's isochronous engines and starts them again `frames_ahead` bus
  // frames from now, output first, under the device mutex; the record of
  // output packets starts afresh. Answers the start frame.
  std::uint32_t restart_engines(std::uint32_t frames_ahead = 10);
  void stop_engines();
  // Waits (in real time) until every USB-MIDI worker and HID reader of the
  // device waits for the bus or its event.
  void settle_workers();
  // Lets time pass: virtual milliseconds stepped, or real ones slept.
  void run_ms(std::uint32_t ms);

  // Length and bus frame of every output packet the interface received.
  std::vector<std::uint32_t> output_packets() const;
  std::vector<std::uint32_t> output_frames() const;

  bool threaded() const { return threaded_; }

  std::unique_ptr<ks::pnp_manager> machine;
  std::unique_ptr<platform::usb::usb_bus> bus;
  std::unique_ptr<sim::usb_pnp_bridge> bridge;
  std::shared_ptr<sim::simulated_interface> interface;
  std::shared_ptr<platform::usb::usb_bus_device> port;
  std::string instance;
  yelt::test::ScopedViolationRecorder violations;

 private:
  bool threaded_;
  std::optional<yelt::test::ScopedVirtualClock> clock_;
  std::optional<yelt::test::ScopedPumpMode> pump_mode_;
  std::optional<yelt::test::ScopedWaitingStep> stepping_;
  std::shared_ptr<struct packet_recorder> recorder_;
  std::vector<std::pair<std::string, std::uint32_t>> presets_;
};

// ---- What an application does with user::ks_client

// A signal that sets every bit pattern: 32-bit samples from a seed.
std::vector<std::int32_t> test_signal(std::size_t samples, std::uint64_t seed);

// The streaming pin of a wave filter: first on a render filter, after the
// bridge pin on a capture filter.
inline constexpr std::uint32_t render_pin = 0;
inline constexpr std::uint32_t capture_pin = 1;

// A PCM range of `channels` channels at one rate, for the intersection.
ks::ks_data_range_audio pcm_range(std::uint32_t min_bits, std::uint32_t max_bits, std::uint32_t rate,
                                  std::uint32_t channels = 2);

// Opens a wave filter's streaming pin with the format the filter's
// intersection answers for a 2-channel range at `rate` with 16 to 32 bits,
// or with `format` when given. Answers the first failing Win32 code.
std::uint32_t open_wave_pin(user::ks_client& client, const std::string& path, std::uint32_t pin, std::uint32_t rate,
                            const std::vector<std::uint8_t>& format = {});

// Queues samples on a render pin in frames of `frame_samples` samples of
// `bytes` each (the upper bytes of each 32-bit sample); tokens of each frame.
std::uint32_t push_samples(user::ks_client& client, const std::vector<std::int32_t>& samples,
                           std::size_t frame_samples, std::uint32_t bytes, std::vector<std::uint64_t>& tokens);
// Queues `count` empty frames of `frame_bytes` on a capture pin.
std::uint32_t pull_frames(user::ks_client& client, std::size_t count, std::uint32_t frame_bytes,
                          std::vector<std::uint64_t>& tokens);
// Waits for every frame in order and answers the bytes they returned as
// 32-bit samples (16-bit samples moved to the upper half).
std::uint32_t collect_samples(user::ks_client& client, const std::vector<std::uint64_t>& tokens, std::uint32_t bytes,
                              std::vector<std::int32_t>& samples, std::uint32_t timeout_ms = 2000);

// The index of the first non-zero sample (the size when none).
std::size_t first_nonzero(const std::vector<std::int32_t>& samples);

}  // namespace usb_test
