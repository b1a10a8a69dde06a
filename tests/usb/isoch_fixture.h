#pragma once
// Isochronous engines on a simulated interface, in virtual time: the test
// device stands behind the engines' device services (live parameters, a
// deferred queue run by the test's pump, an optional in-driver client), a
// bus on the driver clock carries the interface, and the fixture selects
// the streaming interfaces, sets the rate and starts the engines as the
// USB device will.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/usb/usb_bus.h"
#include "sim/simulated_interface.h"
#include "tests/support/kernel_fixture.h"
#include "tests/usb/test_device.h"
#include "usb/deferred_queue.h"
#include "usb/engine_client_hooks.h"
#include "usb/engine_device_services.h"
#include "usb/isoch_audio_engine.h"

namespace usb_test {

class isoch_test_device : public test_device, public usb::engine_device_services {
 public:
  isoch_test_device() { queue.enable(); }
  ~isoch_test_device() override { queue.disable(); }
  bool device_mutex_held() const override { return const_cast<isoch_test_device*>(this)->device_mutex().held_by_me(); }
  usb::DeferredQueue* deferred_queue() override { return &queue; }
  usb::in_driver_client_hooks* device_client() override { return client; }
  const usb::usb_param_values& live_parameters() const override { return UsbAudioDevice::live_parameters(); }

  usb::DeferredQueue queue{&usb::IsochAudioEngine::run_queued, &usb::IsochAudioEngine::drop_queued};
  usb::in_driver_client_hooks* client = nullptr;
};

using engine_maker = std::function<std::shared_ptr<usb::IsochAudioEngine>(
    usb::engine_device_services*, std::shared_ptr<platform::usb::usb_bus_device>, const usb::format_record&,
    const usb::isoch_endpoint&)>;

// Selects the interface's configuration and, for each of its streams, the
// first alternate setting; makes an engine per stream with the pipe the
// selection returned and the rate set (output, input; null where none).
std::pair<std::shared_ptr<usb::IsochAudioEngine>, std::shared_ptr<usb::IsochAudioEngine>> make_isoch_engines(
    const std::shared_ptr<platform::usb::usb_bus_device>& port,
    usb::engine_device_services& services, const sim::interface_options& options, std::uint32_t rate,
    const engine_maker& maker);

// Sets a device parameter as a client does (live ones take effect at once).
void set_parameter(test_device& device, const char* name, std::uint32_t value);

// The wire format of one stream of the interface at a rate.
usb::format_record wire_format_of(const sim::stream_options& stream, bool input, std::uint32_t rate);

// The engine with pins that are tokens, never opened on a filter: the test
// plays the pins' part, filling output rings and draining input rings as
// their process dispatch would.
class pin_test_engine : public usb::IsochAudioEngine {
 public:
  using IsochAudioEngine::IsochAudioEngine;
  using stream_engine::find_pin_stream;
  std::uint32_t processing_requests = 0;

 protected:
  void request_processing(usb::PinStream&) override { ++processing_requests; }
};

// A pin known only by its address.
struct token_pin : ks::ks_pin {};

// In virtual time with the test's pump by default; a threaded fixture runs
// in real time with the kernel's worker threads and the bus's frame thread.
class IsochTest : public yelt::test::MachineTest {
 protected:
  explicit IsochTest(bool threaded = false);
  ~IsochTest() override;
  void TearDown() override;

  // Brings up the device with the given parameters and the interface on
  // the bus, and makes the engines of its streams (pipes selected, rate
  // set); nothing streams yet.
  void plug(const sim::interface_options& options, std::uint32_t rate,
            const std::vector<std::pair<const char*, std::uint32_t>>& parameters = {});
  // Starts the engines `frames_ahead` bus frames from now, in 100 ns units
  // as the device gives its start time (it uses 100 frames).
  void start_engines(std::uint32_t frames_ahead = 10);
  void stop_engines();

  std::unique_ptr<isoch_test_device> device;
  std::unique_ptr<platform::usb::usb_bus> bus;
  std::shared_ptr<sim::simulated_interface> interface;
  std::shared_ptr<platform::usb::usb_bus_device> port;
  std::shared_ptr<pin_test_engine> output, input;

  // Adds a running pin of the given sample size and channels to an engine.
  void add_pin(pin_test_engine& engine, token_pin& pin, std::uint32_t bits, std::uint32_t channels);
  // Queues a frame on an output pin: false when its ring is full.
  bool push_frame(pin_test_engine& engine, token_pin& pin, const std::vector<std::uint8_t>& frame);
  // Takes every filled frame of an input pin, in order.
  std::vector<std::uint8_t> drain_frames(pin_test_engine& engine, token_pin& pin);
  // A sim that records the length of every output packet it is given.
  std::vector<std::uint32_t> output_packets() const;
  // The bus frame of each of those packets.
  std::vector<std::uint32_t> output_frames() const;

 private:
  bool threaded_;
  std::optional<yelt::test::ScopedVirtualClock> clock_;
  std::optional<yelt::test::ScopedPumpMode> pump_mode_;
  std::optional<yelt::test::ScopedWaitingStep> stepping_;
  std::shared_ptr<struct packet_recorder> recorder_;
};

}  // namespace usb_test
