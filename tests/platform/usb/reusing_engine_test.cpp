// A reader that reuses its requests, started and stopped many times while
// the bus completes transfers on a frame thread of its own.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/request.h"
#include "platform/usb/urb_request.h"
#include "tests/platform/usb/usb_test_driver.h"

namespace {

namespace pu = platform::usb;
namespace pk = platform::kernel;

// A stand-in for a stream engine's reader: keeps its requests pending on an
// input pipe, reusing and resubmitting each from its own completion, and
// stops by cancelling them and waiting until every one is back.
class reading_engine {
 public:
  reading_engine(pu::usb_bus_device& port, pu::usbd_pipe_handle pipe) : port_(port) {
    for (slot& s : slots_) {
      s.buffer.resize(64);
      s.urb = yelt::test::bulk_urb(pipe, s.buffer, true);
      s.request.code = pu::ioctl_internal_usb_submit_urb;
      s.request.context = &s.urb;
    }
  }

  void start() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = false;
      outstanding_ = slots_.size();
      for (slot& s : slots_) prepare_locked(s);
    }
    for (slot& s : slots_) pu::submit_urb_request(port_, s.request);
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    for (slot& s : slots_) s.request.cancel();
    std::unique_lock lock(mutex_);
    back_.wait(lock, [this] { return outstanding_ == 0; });
  }

  uint64_t reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  struct slot {
    pk::request request;
    pu::urb_bulk_or_interrupt_transfer urb;
    std::vector<uint8_t> buffer;
  };

  void prepare_locked(slot& s) {
    s.request.reuse();
    s.urb.transfer_buffer_length = static_cast<uint32_t>(s.buffer.size());
    s.request.push_completion([this, &s](pk::request& done) { return on_complete(s, done); });
  }

  // At dispatch level, on the frame thread or on a canceller's thread.
  uint32_t on_complete(slot& s, pk::request& done) {
    {
      std::lock_guard lock(mutex_);
      if (done.status() == pu::status_success) ++reads_;
      if (stopping_) {
        --outstanding_;
        back_.notify_all();
        return platform::status_more_processing_required;
      }
      prepare_locked(s);
    }
    pu::submit_urb_request(port_, s.request);
    return platform::status_more_processing_required;
  }

  pu::usb_bus_device& port_;
  std::array<slot, 2> slots_;
  std::mutex mutex_;
  std::condition_variable back_;
  bool stopping_ = false;
  size_t outstanding_ = 0;
  uint64_t reads_ = 0;
};

TEST(ReusedRequests, AThousandStartStopCyclesWhileTheBusCompletesOnItsOwnThread) {
  yelt::test::usb_test_driver driver;
  ASSERT_EQ(driver.select_configuration(), pu::status_success);
  reading_engine engine(*driver.port, driver.pipe_of(3, 0, 0x84));
  std::atomic<bool> done{false};
  std::thread frames([&] {
    while (!done) {
      driver.device->perform({sim::script_action_kind::status_report});
      driver.advance(1);
    }
  });
  for (int cycle = 0; cycle < 1000; ++cycle) {
    const uint64_t before = engine.reads();
    engine.start();
    // Every few cycles wait for a read, so stops meet both idle and busy requests.
    if (cycle % 4 == 0)
      while (engine.reads() == before) std::this_thread::yield();
    engine.stop();
  }
  done = true;
  frames.join();
  EXPECT_GE(engine.reads(), 250u);
}

}  // namespace
