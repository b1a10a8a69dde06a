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
#include <functional>
#include <memory>
#include <thread>

#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "platform/registry/registry.h"
#include "common/product_identity.h"
#include "ruasio/asio_driver.h"
#include "ruasio/asio_stream_engine.h"
#include "tests/ruasio/asio_option.h"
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
      AsioDriver* d = running_driver.load();
      streaming = d != nullptr && d->state() == 3;
      if (streaming && first_start < 0) first_start = platform::the_clock().now();
      if (at_step) at_step();
      yelt::test::step_ms(1);
    });
  }
  void TearDown() override {
    at_step = nullptr;
    before_recreate = nullptr;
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
      if (before_recreate) before_recreate();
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

  // Whether a thread sits in the wait or sleep with its end still ahead:
  // only time (or the object) ends it.
  static bool idle_in(const published_wait& wait) {
    const std::int64_t until = wait.until();
    const platform::handle object = wait.object();
    return until > platform::the_clock().now() && (object == 0 || platform::objects::waiter_count(object) >= 1);
  }
  // While the driver runs: waits until its buffer thread has taken every
  // half the kernel flipped and sits in a wait that only the next step or
  // flip ends, so the clock never moves under a busy thread. A polled
  // half is taken at the next test of the ready count, a step later.
  void catch_up() {
    AsioStreamEngine* e = engine.load();
    AsioDriver* d = running_driver.load();
    if (e == nullptr || d == nullptr || d->state() != 3) return;
    const stream_sync& sync = e->sync();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up && d->state() == 3) {
      if (idle_in(d->dropout_wait())) return;
      // Read before the wait is looked at: between a look that finds the
      // thread waiting and a later read of the count, it may wake, count
      // the new half and be busy with it while the clock would move.
      const std::uint32_t taken = sync.wait_count();
      if (idle_in(sync.waiting())) {
        const common::stream_sync_block* page = sync.page();
        if (page != nullptr) sync_mode_seen = __atomic_load_n(&page->sync_mode, __ATOMIC_ACQUIRE);
        if (page == nullptr || __atomic_load_n(&page->sync_mode, __ATOMIC_ACQUIRE) != common::sync_mode_event)
          return;
        const std::uint32_t flips = __atomic_load_n(&page->flip_counter, __ATOMIC_ACQUIRE);
        if (taken >= flips - sync.flips_at_enable()) return;
      }
      std::this_thread::yield();
    }
  }

  platform::simulated_process host{"asio host"};
  IASIO* driver = nullptr;
  std::atomic<AsioDriver*> running_driver{nullptr};
  std::atomic<AsioStreamEngine*> engine{nullptr};
  std::uint32_t sync_mode_seen = 0;  // the page's wake mode while streaming
  // Run on the host's thread before each step of the clock, the buffer
  // thread caught up.
  std::function<void()> at_step;
  // Run when the host makes the driver again after a reset request.
  std::function<void()> before_recreate;
  // In at_step: clock time since the first start, -1 unless running now.
  std::int64_t streamed_for() const {
    return streaming ? platform::the_clock().now() - first_start : -1;
  }
  static std::int64_t sample_position(IASIO* driver) {
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    if (driver->getSamplePosition(&position, &stamp) != ASE_OK) return -1;
    return static_cast<std::int64_t>((std::uint64_t{position.hi} << 32) | position.lo);
  }

 private:
  bool streaming = false;
  std::int64_t first_start = -1;
};

}  // namespace ruasio_test
