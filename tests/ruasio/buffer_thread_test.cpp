// The buffer-switch thread against the fake engine in virtual time: halves
// handed to the host, the drop-out path (box or reset request, then
// callbacks every 10 ms until stop), the listeners, and a host that
// releases the driver inside its reset request.

#include <gtest/gtest.h>

#include "common/product_identity.h"
#include "platform/registry/registry.h"
#include "ruasio/asio_server.h"
#include "tests/ruasio/driver_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/clock_fixture.h"

namespace ruasio_test {
namespace {

using yelt::test::eventually;

class BufferThread : public DriverTest {
 protected:
  int callbacks() { return host.switches + host.time_info_switches; }
  // The buffer thread is back in wait_half.
  bool waiting() {
    std::lock_guard lock(engine->mutex);
    return engine->waiting == 1;
  }

  yelt::test::ScopedVirtualClock clock;
};

TEST_F(BufferThread, EachHalfReachesTheHostWithItsIndexAndTimeInfo) {
  auto driver = make_driver();
  bring_to(driver->driver, 3);
  ASSERT_TRUE(eventually([&] { return waiting(); }));
  ASSERT_EQ((*driver)->setClockSource(0), ASE_OK);
  engine->script({0, 0, 0});
  ASSERT_TRUE(eventually([&] { return host.time_info_switches == 3 && waiting(); }));
  EXPECT_EQ(host.switches, 0);
  const std::uint32_t valid = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
  // The change flag goes with the next call only.
  EXPECT_EQ(host.flags(), std::vector<std::uint32_t>({valid | kClockSourceChanged, valid, valid}));
  {
    std::lock_guard lock(host.mutex);
    EXPECT_EQ(host.halves, std::vector<int>({0, 1, 0}));
  }
  ASIOSamples position;
  ASIOTimeStamp stamp;
  ASSERT_EQ((*driver)->getSamplePosition(&position, &stamp), ASE_OK);
  EXPECT_EQ(asio_64(position), 3 * 240);
  EXPECT_EQ((*driver)->stop(), ASE_OK);
  EXPECT_EQ((*driver)->state(), 2);
}

TEST_F(BufferThread, PlainBufferSwitchWithoutTimeInfo) {
  host.supports_time_info = false;
  auto driver = make_driver();
  bring_to(driver->driver, 3);
  engine->script({0, 0});
  ASSERT_TRUE(eventually([&] { return host.switches == 2; }));
  EXPECT_EQ(host.time_info_switches, 0);
}

TEST_F(BufferThread, DropOutAsksForAResetOrShowsOneBoxThenCallsEvery10ms) {
  struct row {
    const char* what;
    int code;
    bool message_option;
    int resets;
    std::size_t boxes;
  };
  const row rows[] = {
      {"overrun", wait_half_overrun, false, 1, 0},
      {"failed wait", fake_wait_timeout, false, 1, 0},
      {"device removed", wait_half_device_removed, false, 0, 1},
      {"overrun with the drop-out option", wait_half_overrun, true, 0, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    engine = std::make_shared<fake_engine_record>();
    host.reset_requests = 0;
    host.switches = host.time_info_switches = 0;
    set_asio_option("msg_on_stop", r.message_option ? 1 : 0);
    yelt::test::MessageBoxRecorder recorder;
    auto driver = make_driver();
    bring_to(driver->driver, 3);
    engine->script({r.code});
    // Disarmed at once, then the first callback of the drop-out path.
    ASSERT_TRUE(eventually([&] { return callbacks() == 1; }));
    EXPECT_EQ(engine->disabled, 1);
    EXPECT_EQ(host.reset_requests, r.resets);
    ASSERT_TRUE(eventually([&] { return recorder.boxes().size() == r.boxes; }));
    if (r.boxes == 1) {
      const auto box = recorder.boxes().front();
      EXPECT_EQ(box.text, "ASIO Driver stopped unexpectedly.");
      EXPECT_EQ(box.caption, "YELT M9v P3.4e ASIO");
      EXPECT_EQ(box.icon, platform::user::box_icon::error);
    }
    // Each callback waits for 10 ms of the clock. The thread may not be
    // back in that wait when the clock moves (the box's own thread can be
    // seen first), so a step it missed is given again; it never calls
    // without one.
    for (int tick = 2; tick <= 4; ++tick) {
      ASSERT_TRUE(eventually([&] {
        if (callbacks() < tick) clock.advance_ms(10);
        return callbacks() == tick;
      }));
    }
    EXPECT_EQ((*driver)->stop(), ASE_OK);
    clock.advance_ms(50);
    EXPECT_EQ(callbacks(), 4);
    EXPECT_EQ(recorder.boxes().size(), r.boxes);
    {
      std::lock_guard lock(host.mutex);
      ASSERT_GE(host.halves.size(), 4u);
      for (std::size_t i = host.halves.size() - 3; i < host.halves.size(); ++i)
        EXPECT_NE(host.halves[i], host.halves[i - 1]) << "callback " << i << " gave the host the same half again";
      host.halves.clear();
    }
  }
}

// The wait that stop ends answers a failure, or 0 as the real engine's wake
// on a disarmed block does: neither is a half for the host.
TEST_F(BufferThread, StopEndsAWaitWithoutADropOutOrAHalf) {
  for (const bool answers_half : {false, true}) {
    SCOPED_TRACE(answers_half ? "the wake answers 0" : "the wake answers a time-out");
    engine->disarm_answers_half = answers_half;
    const int before = callbacks();
    auto driver = make_driver();
    bring_to(driver->driver, 3);
    engine->script({0});
    ASSERT_TRUE(eventually([&] { return callbacks() == before + 1 && waiting(); }));
    EXPECT_EQ((*driver)->stop(), ASE_OK);
    EXPECT_EQ(callbacks(), before + 1);
    EXPECT_EQ(host.reset_requests, 0);
    EXPECT_TRUE(boxes.boxes().empty());
    // Started again, it streams again.
    ASSERT_EQ((*driver)->start(), ASE_OK);
    engine->script({0});
    ASSERT_TRUE(eventually([&] { return callbacks() == before + 2; }));
    EXPECT_EQ((*driver)->stop(), ASE_OK);
    EXPECT_EQ(callbacks(), before + 2);
  }
}

TEST_F(BufferThread, StopFromInsideABufferSwitchDoesNotWaitForItself) {
  auto driver = make_driver();
  bring_to(driver->driver, 3);
  AsioDriver* raw = driver->driver;
  host.on_switch = [raw] { raw->stop(); };
  engine->script({0});
  ASSERT_TRUE(eventually([&] { return raw->state() == 2; }));
  host.on_switch = nullptr;
  // The next operation joins the thread that ended on its own.
  EXPECT_EQ((*driver)->disposeBuffers(), ASE_OK);
  EXPECT_EQ((*driver)->state(), 1);
  EXPECT_EQ(callbacks(), 1);
}

TEST_F(BufferThread, HostMayReleaseTheDriverInsideItsResetRequest) {
  auto driver = make_driver();
  bring_to(driver->driver, 3);
  AsioDriver* raw = driver->release();
  host.on_reset_request = [raw] { raw->Release(); };
  engine->script({wait_half_overrun});
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(engine->mutex);
    return engine->destroyed == 1;
  }));
  // The driver's destructor runs on, on its own buffer thread, after the
  // engine is gone; the machine may be torn down only once it has ended.
  ASSERT_TRUE(eventually([] { return asio_server_counts().objects() == 0; }));
  EXPECT_EQ(host.reset_requests, 1);
  EXPECT_EQ(engine->closed, 1);
  EXPECT_EQ(engine->released, 1);
}

TEST_F(BufferThread, ListenersAskForResetsOnlyWhileBuffersExist) {
  auto driver = make_driver();
  bring_to(driver->driver, 1);
  (*driver)->on_setting_changed(asio_setting_buffer_size);
  EXPECT_EQ(host.reset_requests, 0);
  ASSERT_EQ(create_buffers(driver->driver), ASE_OK);
  const std::pair<int, int> rows[] = {
      {asio_setting_sample_rate, 0}, {asio_setting_buffer_size, 1},  {asio_setting_buffer_size_samples, 1},
      {asio_setting_exclusive, 0},   {asio_setting_hard_reset, 1},
  };
  for (const auto& [index, resets] : rows) {
    host.reset_requests = 0;
    (*driver)->on_setting_changed(index);
    EXPECT_EQ(host.reset_requests, resets) << index;
  }
  ASSERT_EQ((*driver)->start(), ASE_OK);
  host.reset_requests = 0;
  (*driver)->on_device_reset();
  EXPECT_EQ(host.reset_requests, 1);
  EXPECT_EQ((*driver)->state(), 2);
}

}  // namespace
}  // namespace ruasio_test
