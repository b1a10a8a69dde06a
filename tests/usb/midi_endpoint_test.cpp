// The USB device's USB-MIDI endpoints and HID engine on the simulated bus:
// system-exclusive output through the ring as exact packets, messages from
// the interface assembled and handed on once, the HID reports, the input
// worker's back-off on a stalled pipe, the ring across a stop, and workers
// that end on a stop with a request on the bus and on an unplug.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/usb/usb_bus.h"
#include "sim/simulated_interface.h"
#include "sim/interface_descriptors.h"
#include "tests/support/kernel_fixture.h"
#include "tests/usb/engine_fixture.h"
#include "tests/usb/test_device.h"
#include "usb/hid_interrupt_engine.h"
#include "usb/sysex_export.h"
#include "usb/usb_audio_device.h"
#include "usb/usb_midi_engine.h"

namespace usb_test {
namespace {

namespace pu = platform::usb;
using bytes = std::vector<std::uint8_t>;

class bus_device : public usb::UsbAudioDevice {
 public:
  bus_device() { set_device_key_path(std::u16string(device_key_path)); }
};

// What reached the sessions' queues and the in-driver client.
class recording_sink : public usb::device_message_sink {
 public:
  void broadcast(const std::uint8_t* b, std::uint32_t length) override {
    std::lock_guard lock(mutex_);
    queued_.emplace_back(b, b + length);
  }
  void client_sysex_input(const std::uint8_t* b, std::uint32_t length) override {
    std::lock_guard lock(mutex_);
    client_.emplace_back(b, b + length);
  }
  std::vector<bytes> queued() {
    std::lock_guard lock(mutex_);
    return queued_;
  }
  std::vector<bytes> client() {
    std::lock_guard lock(mutex_);
    return client_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    queued_.clear();
    client_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<bytes> queued_, client_;
};

class MidiEndpoints : public yelt::test::KernelTest {
 protected:
  void plug(sim::interface_options options = {}) {
    create_parameter_keys();
    interface = std::make_shared<sim::simulated_interface>(options);
    port = bus->attach(interface);
    device = std::make_unique<bus_device>();
    device->set_bus(port.get());
    device->set_message_sink(&sink);
    ASSERT_EQ(device->start(), 0u);
  }
  void TearDown() override {
    if (device) device->stop();
    device.reset();
    if (port) bus->detach(port);
  }
  template <typename Engine>
  std::vector<Engine*> engines_of() {
    std::vector<Engine*> found;
    for (auto it = device->engines().rbegin(); it != device->engines().rend(); ++it)
      if (auto* e = dynamic_cast<Engine*>(it->get())) found.push_back(e);
    return found;
  }
  usb::UsbMidiEngine* engine(bool output) {
    for (auto* e : engines_of<usb::UsbMidiEngine>())
      if (e->is_output() == output) return e;
    return nullptr;
  }
  // Every running worker waits for the bus or its event, so a step of the
  // clock finds them where the time is theirs to see.
  void settle() {
    for (;;) {
      bool busy = false;
      for (const auto& endpoint : device->midi_endpoints())
        busy |= endpoint->worker_running() && !endpoint->worker_waiting();
      for (auto* hid : engines_of<usb::HidInterruptEngine>()) busy |= hid->reader_running() && !hid->reader_waiting();
      if (!busy) return;
      std::this_thread::yield();
    }
  }
  // Steps the clock until the condition holds, at most `ms` milliseconds.
  template <typename Condition>
  bool step_until(Condition condition, std::uint32_t ms = 500) {
    for (std::uint32_t i = 0; i < ms && !condition(); ++i) {
      settle();
      yelt::test::step_ms(1);
    }
    settle();
    return condition();
  }
  common::nt_status send(const bytes& b) { return device->send_sysex(b.data(), static_cast<std::uint32_t>(b.size())); }

  yelt::test::ScopedWaitingStep stepping_;
  std::unique_ptr<pu::usb_bus> bus = std::make_unique<pu::usb_bus>(platform::the_clock(), 3000);
  std::shared_ptr<sim::simulated_interface> interface;
  std::shared_ptr<pu::usb_bus_device> port;
  std::unique_ptr<bus_device> device;
  recording_sink sink;
};

TEST_F(MidiEndpoints, TheParseMakesOneEngineAJackAndAnHidEngine) {
  sim::interface_options two_jacks;
  two_jacks.midi_jacks = 2;
  plug(two_jacks);
  const auto midi = engines_of<usb::UsbMidiEngine>();
  ASSERT_EQ(midi.size(), 4u);
  EXPECT_EQ(device->midi_endpoints().size(), 2u);
  EXPECT_EQ(&midi[0]->endpoint(), &midi[1]->endpoint());
  EXPECT_EQ(midi[0]->filter_kind(), usb::filter_kind_midi_out);
  EXPECT_EQ(midi[2]->filter_kind(), usb::filter_kind_midi_in);
  for (auto* e : midi) EXPECT_TRUE(e->endpoint().worker_running());
  const auto hid = engines_of<usb::HidInterruptEngine>();
  ASSERT_EQ(hid.size(), 1u);
  EXPECT_TRUE(hid[0]->reader_running());
  // A reparse in a staged reset finds them again.
  for (std::uint32_t stage : {1u, 2u, 3u}) ASSERT_EQ(device->reset_stage(stage), 0u) << stage;
  EXPECT_EQ(engines_of<usb::UsbMidiEngine>(), midi);
  for (auto* e : midi) EXPECT_TRUE(e->endpoint().worker_running());
}

TEST_F(MidiEndpoints, SystemExclusiveOutputArrivesAsExactPackets) {
  plug();
  const bytes identity{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  ASSERT_EQ(send(identity), 0u);
  ASSERT_EQ(send({0xF0, 0x11, 0xF7, 0xF0, 0xF7}), 0u);
  const bytes expected{0x04, 0xF0, 0x7E, 0x7F, 0x07, 0x06, 0x01, 0xF7, 0x07, 0xF0, 0x11, 0xF7, 0x06, 0xF0, 0xF7, 0x00};
  ASSERT_TRUE(step_until([&] { return interface->received_midi_packets().size() >= expected.size(); }));
  EXPECT_EQ(interface->received_midi_packets(), expected);
  // The interface answered the identity request; the reply reached the queues and the client.
  ASSERT_TRUE(step_until([&] { return !sink.queued().empty(); }));
  const bytes reply = sink.queued()[0];
  ASSERT_GE(reply.size(), 6u);
  EXPECT_EQ(bytes(reply.begin(), reply.begin() + 5), (bytes{0xF0, 0x7E, 0x7F, 0x06, 0x02}));
  EXPECT_EQ(reply.back(), 0xF7);
  EXPECT_EQ(sink.client(), sink.queued());
}

// Other kernel code sends through the export, at dispatch level too.
TEST_F(MidiEndpoints, TheExportQueuesForTheFirstOutputEndpoint) {
  const bytes identity{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  bus_device unstarted;
  EXPECT_EQ(iUsbDevice_send_sysex_data(&unstarted, identity.data(), 6), common::status_invalid_parameter);
  EXPECT_EQ(iUsbDevice_send_sysex_data(nullptr, identity.data(), 6), common::status_invalid_parameter);
  plug();
  {
    platform::kernel::spin_lock caller;
    platform::kernel::spin_lock_guard at_dispatch(caller);
    EXPECT_EQ(iUsbDevice_send_sysex_data(device.get(), identity.data(), 6), common::status_success);
  }
  ASSERT_TRUE(step_until([&] { return !interface->received_sysex().empty(); }));
  EXPECT_EQ(interface->received_sysex()[0], identity);
  EXPECT_TRUE(violations_.take().empty());
}

TEST_F(MidiEndpoints, TheRingKeepsItsBytesAcrossAStop) {
  plug();
  usb::UsbMidiEngine* out = engine(true);
  ASSERT_NE(out, nullptr);
  out->stop();
  EXPECT_FALSE(out->endpoint().worker_running());
  ASSERT_EQ(send({0xF0, 0x43, 0x10, 0x4C, 0xF7}), 0u);
  yelt::test::step_ms(20);
  EXPECT_TRUE(interface->received_midi_packets().empty());
  ASSERT_EQ(out->start(), 0u);
  ASSERT_TRUE(step_until([&] { return !interface->received_sysex().empty(); }));
  EXPECT_EQ(interface->received_sysex()[0], (bytes{0xF0, 0x43, 0x10, 0x4C, 0xF7}));
}

TEST_F(MidiEndpoints, MessagesFromTheInterfaceReachTheQueuesOnce) {
  struct input_case {
    const char* what;
    std::uint8_t jacks;
  };
  for (const input_case& c : {input_case{"one jack", 1}, input_case{"two jacks", 2}}) {
    SCOPED_TRACE(c.what);
    sim::interface_options options;
    options.midi_jacks = c.jacks;
    plug(options);
    sim::script_action press{sim::script_action_kind::foot_switch, 0, 1};
    interface->perform(press);
    ASSERT_TRUE(step_until([&] { return !sink.queued().empty(); }));
    yelt::test::step_ms(20);
    ASSERT_EQ(sink.queued().size(), 1u);
    EXPECT_EQ(sink.client(), sink.queued());
    TearDown();
    sink.clear();
  }
}

TEST_F(MidiEndpoints, InputOddities) {
  plug();
  auto act = [&](sim::script_action a) { interface->perform(a); };
  // Padding, a message on cable 1, and one far too long without its end.
  act({sim::script_action_kind::zero_padding, 0, 8});
  act({sim::script_action_kind::raw_midi, 0, 0, {0xF0, 0x43, 0x01, 0xF7}, 1});
  act({sim::script_action_kind::overlong_sysex, 1, 2000});
  const bytes short_one{0xF0, 0x43, 0x7F, 0xF7};
  act({sim::script_action_kind::raw_midi, 0, 0, short_one, 0});
  ASSERT_TRUE(step_until([&] { return !sink.queued().empty(); }));
  yelt::test::step_ms(20);
  EXPECT_EQ(sink.queued(), std::vector<bytes>{short_one});
  EXPECT_EQ(interface->queued_midi_bytes(), 0u);
}

TEST_F(MidiEndpoints, HidReportsReachTheQueues) {
  plug();
  const bytes report{1, 2, 3, 4, 5, 6, 7, 8};
  interface->perform({sim::script_action_kind::hid_report, 0, 0, report});
  ASSERT_TRUE(step_until([&] { return !sink.queued().empty(); }));
  EXPECT_EQ(sink.queued(), std::vector<bytes>{report});
  EXPECT_TRUE(sink.client().empty());
}

// A stalled input pipe is reset and read again after 10 ms, not at once:
// about ten resets in 100 ms.
TEST_F(MidiEndpoints, AStalledPipeBacksOff) {
  plug();
  step_until([] { return false; }, 5);
  port->inject_fault({pu::usb_fault_kind::stall, 0x84, -1});
  step_until([] { return false; }, 100);
  const std::size_t resets = interface->halt_clears(0x84);
  EXPECT_GE(resets, 3u);
  EXPECT_LE(resets, 11u);
  port->clear_faults();
  interface->perform({sim::script_action_kind::foot_switch, 0, 1});
  EXPECT_TRUE(step_until([&] { return !sink.queued().empty(); }));
}

// A stalled output pipe fails the transfer: the ring keeps its bytes, the
// pipe is reset as an input pipe is, and the message arrives whole.
TEST_F(MidiEndpoints, AFailedOutputTransferLosesNoRingBytes) {
  plug();
  step_until([] { return false; }, 5);
  port->inject_fault({pu::usb_fault_kind::stall, sim::interface_layout::midi_out_endpoint, 1});
  const bytes identity{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  ASSERT_EQ(send(identity), 0u);
  ASSERT_TRUE(step_until([&] { return !interface->received_sysex().empty(); }));
  EXPECT_EQ(interface->received_sysex()[0], identity);
  EXPECT_EQ(interface->received_midi_packets(),
            (bytes{0x04, 0xF0, 0x7E, 0x7F, 0x07, 0x06, 0x01, 0xF7}));
  EXPECT_EQ(interface->halt_clears(sim::interface_layout::midi_out_endpoint), 1u);
}

// Engines of one endpoint share its worker: one that stops or goes leaves
// it to the others, and the last one's stop ends it.
TEST_F(MidiEndpoints, ASiblingKeepsTheSharedWorker) {
  sim::interface_options two_jacks;
  two_jacks.midi_jacks = 2;
  plug(two_jacks);
  std::vector<usb::UsbMidiEngine*> inputs;
  for (auto* e : engines_of<usb::UsbMidiEngine>())
    if (!e->is_output()) inputs.push_back(e);
  ASSERT_EQ(inputs.size(), 2u);
  std::shared_ptr<usb::UsbMidiEndpoint> endpoint;
  for (const auto& known : device->midi_endpoints())
    if (known.get() == &inputs[0]->endpoint()) endpoint = known;
  ASSERT_TRUE(endpoint);
  {
    usb::UsbMidiEngine passing(&device->engine_services(), endpoint, 9);
    ASSERT_EQ(passing.start(), 0u);
  }
  EXPECT_TRUE(endpoint->worker_running());
  inputs[0]->stop();
  EXPECT_TRUE(endpoint->worker_running());
  interface->perform({sim::script_action_kind::foot_switch, 0, 1});
  EXPECT_TRUE(step_until([&] { return sink.queued().size() == 1; }));
  inputs[1]->stop();
  EXPECT_FALSE(endpoint->worker_running());
}

// An endpoint that a pin's engine keeps after its device is gone holds
// nothing of the device: no bus, no sink, no worker to start.
TEST_F(MidiEndpoints, AnEndpointOutlivingItsDeviceHoldsNothingOfIt) {
  plug();
  std::shared_ptr<usb::UsbMidiEndpoint> kept = device->midi_endpoints().front();
  device->stop();
  device.reset();
  bus->detach(port);
  port.reset();
  usb_test::engine_services services;
  usb::UsbMidiEngine engine(&services, kept, 1);
  EXPECT_EQ(engine.start(), common::status_unsuccessful);
  EXPECT_FALSE(kept->worker_running());
  const bytes message{0x04, 0xF0, 0x01, 0x02, 0x06, 0x03, 0xF7, 0x00};
  kept->take_input(message.data(), static_cast<std::uint32_t>(message.size()));
  EXPECT_TRUE(sink.queued().empty());
}

// A stop with the input read on the bus cancels it after 200 ms; the
// worker starts again and reads on.
TEST_F(MidiEndpoints, WorkersStopWithARequestOnTheBus) {
  plug();
  usb::UsbMidiEngine* in = engine(false);
  ASSERT_NE(in, nullptr);
  for (int round = 0; round < 20; ++round) {
    while (!in->endpoint().worker_waiting()) std::this_thread::yield();
    const std::int64_t start = platform::the_clock().now();
    in->stop();
    EXPECT_FALSE(in->endpoint().worker_running());
    EXPECT_GE(platform::the_clock().now() - start, 200 * platform::ticks_per_ms);
    ASSERT_EQ(in->start(), 0u);
  }
  interface->perform({sim::script_action_kind::foot_switch, 0, 1});
  EXPECT_TRUE(step_until([&] { return sink.queued().size() == 1; }));
}

TEST_F(MidiEndpoints, UnpluggingEndsEveryWorker) {
  plug();
  ASSERT_EQ(send({0xF0, 0x01, 0x02}), 0u);  // left open: the output worker waits on its time-out
  yelt::test::step_ms(5);
  bus->detach(port);
  port.reset();
  auto ended = [&] {
    for (const auto& endpoint : device->midi_endpoints())
      if (endpoint->worker_running()) return false;
    for (auto* hid : engines_of<usb::HidInterruptEngine>())
      if (hid->reader_running()) return false;
    return true;
  };
  // The output worker ends with its next transfer: the time-out sends one.
  EXPECT_TRUE(step_until(ended, 1500));
}

}  // namespace
}  // namespace usb_test
