// Devices on the simulated bus reach the Plug and Play manager as a hub
// reports them, and leave it by surprise removal.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/registry/nt_registry.h"
#include "platform/registry/registry.h"
#include "sim/usb_pnp_bridge.h"
#include "tests/platform/ks/ks_fixture.h"
#include "tests/platform/usb/usb_test_driver.h"

namespace {

// Each test starts with one default interface already attached through the bridge and with its
// instance id recorded; the bridge plugs into the machine under ks_test::service_name.
class SimPnpBridge : public ks_test::KsMachineTest {
 protected:
  void SetUp() override {
    KsMachineTest::SetUp();
    // The bridge is created and set as the bus observer before the attach, so the attach reaches
    // it and the device is plugged in; instance_id is only asked after that.
    bridge = std::make_unique<sim::usb_pnp_bridge>(*machine_, ks_test::service_name);
    bus.set_observer(bridge.get());
    port = bus.attach(std::make_shared<sim::simulated_interface>());
    instance = bridge->instance_id(*port);
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so the bridge goes before the bus, and the base
    // teardown runs before either. Clearing the observer first keeps the bus from calling into the
    // bridge while either is being torn down.
    bus.set_observer(nullptr);
    KsMachineTest::TearDown();
  }
  // True once the machine's event list for the fixture's instance holds a surprise_removal. Other
  // events do not matter.
  bool surprise_removed() {
    std::vector<ks::pnp_event> events = machine_->events(instance);
    return std::find(events.begin(), events.end(), ks::pnp_event::surprise_removal) != events.end();
  }

  // The clock is declared before the bus because the bus takes it at construction, and members are
  // initialised in declaration order.
  yelt::test::virtual_clock clock;
  platform::usb::usb_bus bus{clock};
  std::unique_ptr<sim::usb_pnp_bridge> bridge;
  std::shared_ptr<platform::usb::usb_bus_device> port;
  std::string instance;
};

// The hardware id prefix, with the default vendor and product ids as four uppercase hex digits
// each. The 64 bytes easily hold the fixed text plus eight digits.
std::string device_part() {
  char text[64];
  std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X", sim::default_vendor_id, sim::default_product_id);
  return text;
}

// An empty serial turns serial_number off, so the interface reports no serial string at all. Any
// other string is reported as given.
sim::interface_options with_serial(std::string serial) {
  sim::interface_options options;
  options.serial_number = !serial.empty();
  options.serial = std::move(serial);
  return options;
}

TEST_F(SimPnpBridge, AttachPlugsTheDeviceAndDetachSurpriseRemovesIt) {
  // The default interface's serial is usable, so the id is the prefix, a backslash and that
  // serial.
  const std::string expected = device_part() + "\\" + sim::interface_options{}.serial;
  EXPECT_EQ(instance, expected);
  ASSERT_TRUE(machine_->device_started(instance));
  // The driver's Add receives the bus device as its physical device.
  EXPECT_EQ(machine_->device(instance)->physical_device, port.get());

  // The first hardware id adds the "&REV_0100" suffix to the prefix. The location names port 1,
  // the port the fixture's device holds.
  ks::device_description description = sim::describe_usb_device(*port, "x", 1);
  ASSERT_EQ(description.hardware_ids.size(), 2u);
  EXPECT_EQ(description.hardware_ids[0], device_part() + "&REV_0100");
  EXPECT_EQ(description.location, "Port_#0001");

  // A plain detach is reported at once: the removal is already in the event list when this call
  // returns.
  bus.detach(port);
  EXPECT_TRUE(surprise_removed());
}

TEST_F(SimPnpBridge, DeviceLeavingDuringTheFramesIsRemovedOnTheWorker) {
  // The detach is scheduled five frames ahead. Advancing the clock 10 ms carries the bus past that
  // frame, so the port is gone. The removal is only queued, though, and it shows up after
  // run_pending.
  bus.detach_at_frame(port, bus.current_frame() + 5);
  clock.advance_ms(10);
  EXPECT_FALSE(port->attached());
  EXPECT_FALSE(surprise_removed());
  machine_->run_pending();
  EXPECT_TRUE(surprise_removed());
}

// Reads the instance's Device Parameters value through the Win32-style registry calls. It returns
// the open error when the key is missing, otherwise the query's code. scoped_reg_key holds the
// opened key.
std::uint32_t read_gain(const std::string& instance_id, std::uint32_t& gain) {
  platform::scoped_reg_key key;
  const std::string path = "System\\CurrentControlSet\\Enum\\" + instance_id + "\\Device Parameters";
  if (auto code = platform::reg_open_key(platform::hkey_local_machine, path.c_str(), platform::registry::key_read,
                                         key.out());
      code != platform::registry::error_success)
    return code;
  return platform::reg_query_dword(key.get(), "Gain", gain);
}

TEST_F(SimPnpBridge, AnInterfacePluggedAgainIsTheSameInstanceWithItsDeviceParameters) {
  // The driver keeps a setting in its hardware parameter key.
  platform::registry::key_handle key = 0;
  // The value is written through the kernel-side key calls and read back through read_gain's
  // separate registry path, so both paths must reach the same stored key.
  ASSERT_EQ(ks::ks_open_device_parameters_key(machine_->device(instance), platform::registry::key_all_access, &key),
            ks::status_success);
  const std::uint32_t gain = 12;
  // 4 is the byte size of the uint32_t value.
  ASSERT_EQ(platform::registry::nt_set_value_key(key, u"Gain", platform::registry::reg_dword, &gain, 4),
            ks::status_success);
  platform::registry::nt_close_key(key);

  bus.detach(port);
  ASSERT_FALSE(machine_->device_present(instance));
  // The fresh interface has the same default serial, so it gets a new bus id but the same instance
  // id. The stored Gain therefore survives the replug.
  auto again = bus.attach(std::make_shared<sim::simulated_interface>());
  EXPECT_NE(again->id(), port->id());
  EXPECT_EQ(bridge->instance_id(*again), instance);
  EXPECT_TRUE(machine_->device_started(instance));
  std::uint32_t read = 0;
  EXPECT_EQ(read_gain(instance, read), platform::registry::error_success);
  EXPECT_EQ(read, gain);
}

TEST_F(SimPnpBridge, WithoutAUsableSerialNumberTheIdNamesThePort) {
  bus.detach(port);  // the fixture's interface leaves port 1 free
  // A serial is refused when it is empty, holds a space or a comma, or has bytes above 0x7F.
  const struct {
    const char* serial;
    bool usable;
  } cases[] = {
      {"SN-0042", true}, {"", false}, {"HAS SPACE", false}, {"A,B", false}, {"\xc3\xa9t\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    auto device = bus.attach(std::make_shared<sim::simulated_interface>(with_serial(c.serial)));
    const std::string id = bridge->instance_id(*device);
    // A refused serial falls back to a port-based id ending in the port number. Each case detaches
    // before the next one, so every fallback lands on port 1.
    EXPECT_EQ(id, device_part() + "\\" + (c.usable ? std::string(c.serial) : "5&1&0&1"));
    EXPECT_TRUE(machine_->device_started(id));
    bus.detach(device);
  }

  // Two at once take two ports; the one that stays keeps its id, and a
  // device plugged into the freed port gets that port's id again.
  auto first = bus.attach(std::make_shared<sim::simulated_interface>(with_serial("")));
  auto second = bus.attach(std::make_shared<sim::simulated_interface>(with_serial("")));
  EXPECT_EQ(bridge->instance_id(*first), device_part() + "\\5&1&0&1");
  EXPECT_EQ(bridge->instance_id(*second), device_part() + "\\5&1&0&2");
  bus.detach(first);
  auto third = bus.attach(std::make_shared<sim::simulated_interface>(with_serial("")));
  EXPECT_EQ(bridge->instance_id(*third), device_part() + "\\5&1&0&1");
  EXPECT_TRUE(machine_->device_started(bridge->instance_id(*second)));
}

TEST_F(SimPnpBridge, ASecondInterfaceWithTheSameSerialNumberIsKnownByItsPort) {
  auto twin = bus.attach(std::make_shared<sim::simulated_interface>());
  // The twin has the same default serial as the fixture's device, which keeps the serial id. The
  // twin is named after its port, 2, instead.
  EXPECT_EQ(bridge->instance_id(*twin), device_part() + "\\5&1&0&2");
  EXPECT_TRUE(machine_->device_started(instance));
  EXPECT_TRUE(machine_->device_started(bridge->instance_id(*twin)));
}

// A device that fails its start is detached and a fresh interface plugged,
// three attempts at most.
TEST_F(SimPnpBridge, AttachStartedPlugsAFreshInterfaceUntilItsDeviceStarts) {
  bus.detach(port);
  struct run {
    int failing_starts;
    int attempts;
    bool started;
  };
  // The fields are failing_starts, expected attempts and whether a start succeeds. For {2,3,true},
  // factory calls 1 and 2 fail, call 3 succeeds, and three interfaces are tried. For {3,3,false},
  // all three fail and attach_started returns null.
  for (const run r : {run{0, 1, true}, run{2, 3, true}, run{3, 3, false}}) {
    int made = 0;
    const auto started = bridge->attach_started(bus, [&] {
      // fail_start is set inside the factory, before that interface is attached, so it governs the
      // start of the device that this call makes.
      ks_test::log().fail_start = made++ < r.failing_starts ? ks::status_unsuccessful : ks::status_success;
      return std::make_shared<sim::simulated_interface>();
    });
    EXPECT_EQ(made, r.attempts) << r.failing_starts;
    ASSERT_EQ(started != nullptr, r.started) << r.failing_starts;
    if (started) {
      EXPECT_TRUE(started->attached());
      EXPECT_TRUE(machine_->device_started(bridge->instance_id(*started)));
      bus.detach(started);
    }
    // Every interface here carries the default serial and so the fixture's instance id. After the
    // final detach, nothing may remain present under it, including failed attempts.
    EXPECT_FALSE(machine_->device_present(instance)) << "a device is left plugged";
  }
  // Restores successful starts so that the failure setting does not carry past this test.
  ks_test::log().fail_start = ks::status_success;
}

}  // namespace
