#pragma once
// The ASIO driver end to end: the kernel driver with a simulated M9v looped
// back on the USB bus, the device API library and the driver with its real
// engine, run by the test host's streaming code in a simulated process of
// its own. Everything runs on the one virtual clock, stepped a millisecond
// at a time by the host's own waits (the bus's frame, then the kernel's
// deferred work); after each step the host's thread lets the driver's
// buffer-switch thread (a real thread) take every half the kernel has
// flipped before time moves on. So a loaded machine slows the run down but
// cannot make a half late.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "ruasio/asio_driver.h"
#include "ruasio/asio_stream_engine.h"
#include "tests/support/child_process.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/kernel_fixture.h"
#include "tests/usb/usb_machine.h"
#include "tools/asiohost/asio_stream.h"

namespace ruasio_test {

class AsioLoopback : public usb_test::UsbMachineTest {
 protected:
  AsioLoopback() : UsbMachineTest(false) {}
  void SetUp() override {
    UsbMachineTest::SetUp();
    preset_parameter("disable_rukrnlap", 1);
    preset_parameter("def_sr", 44100);
    platform::the_clock().set_waiting_step([this] {
      catch_up();
      yelt::test::step_ms(1);
    });
  }
  void TearDown() override {
    {
      platform::process_scope scope(host);
      running_driver = nullptr;
      engine = nullptr;
      if (driver != nullptr) driver->Release();
      driver = nullptr;
      engine = nullptr;
    }
    host.end();
    UsbMachineTest::TearDown();
  }
  // Plugs the M9v with its output looped to its input; streaming starts 100
  // frames after the device.
  void plug_looped() {
    plug();
    ASSERT_NE(device(), nullptr);
    interface->set_loopback(true);
    run_ms(150);
  }
  // A driver made and initialised in the host's process (null on failure).
  IASIO* make_driver() {
    platform::process_scope scope(host);
    AsioStreamEngine* made_engine = nullptr;
    auto* made = new AsioDriver([&made_engine] {
      auto e = std::make_unique<AsioStreamEngine>();
      made_engine = e.get();
      return e;
    });
    if (made->init(nullptr) != ASIOTrue) {
      made->Release();
      return nullptr;
    }
    running_driver = made;
    engine = made_engine;
    return made;
  }
  asiohost::stream_figures stream(asiohost::stream_options options) {
    platform::process_scope scope(host);
    options.recreate = [this](IASIO* old) {
      running_driver = nullptr;
      engine = nullptr;
      old->Release();
      return make_driver();
    };
    return asiohost::stream(driver, options);
  }
  static void expect_clean(const asiohost::stream_figures& f) {
    EXPECT_EQ(f.created, ASE_OK);
    EXPECT_TRUE(f.audio_returned);
    EXPECT_EQ(f.lost_frames, 0u);
    EXPECT_EQ(f.repeated_frames, 0u);
    EXPECT_EQ(f.channel_mismatches, 0u);
    EXPECT_GT(f.round_trip, 0);
    EXPECT_EQ(f.round_trip_changes, 0u);
    EXPECT_EQ(f.repeated_halves, 0u);
    EXPECT_EQ(f.late_halves, 0u);
    EXPECT_EQ(f.position_faults, 0u);
    EXPECT_EQ(f.reset_requests, 0);
    // One switch per half of the clock time streamed.
    EXPECT_NEAR(static_cast<double>(f.switches), static_cast<double>(f.expected_switches), 1.0);
  }

  // While the driver runs on a page: waits until its buffer thread has
  // taken every flip and waits again.
  void catch_up() {
    AsioStreamEngine* e = engine.load();
    AsioDriver* d = running_driver.load();
    if (e == nullptr || d == nullptr || d->state() != 3) return;
    common::stream_sync_block* page = e->sync().page();
    if (page == nullptr || __atomic_load_n(&page->running, __ATOMIC_ACQUIRE) == 0) return;
    const platform::handle event = e->sync().event();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up && d->state() == 3) {
      const std::uint32_t flips = __atomic_load_n(&page->flip_counter, __ATOMIC_ACQUIRE);
      // Event mode counts flips up; polling takes them off the ready count.
      const bool taken = page->sync_mode == common::sync_mode_event
                             ? e->sync().wait_count() >= flips - e->sync().flips_at_enable() &&
                                   platform::objects::waiter_count(event) >= 1
                             : flips == 0;
      if (taken) return;
      std::this_thread::yield();
    }
  }

  platform::simulated_process host{"asio host"};
  IASIO* driver = nullptr;
  std::atomic<AsioDriver*> running_driver{nullptr};
  std::atomic<AsioStreamEngine*> engine{nullptr};
};

}  // namespace ruasio_test
