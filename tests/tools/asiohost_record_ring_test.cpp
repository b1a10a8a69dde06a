// The recording's ring between the buffer thread and the writer: a writer
// that stalls costs room, never a wait on the buffer thread; what did not
// fit is counted; what fit comes out whole and in order.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/asiohost/record_ring.h"

namespace {

using asiohost::record_ring;
using asiohost::record_writer;

// A writer's sink that holds its thread until let go, as a stalled disk does.
class stalling_sink {
 public:
  void operator()(std::span<const std::int32_t> samples) {
    {
      std::unique_lock lock(mutex_);
      stalled_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
    }
    received_.insert(received_.end(), samples.begin(), samples.end());
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  void wait_until_stalled() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stalled_; });
  }
  const std::vector<std::int32_t>& received() const { return received_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool stalled_ = false;
  std::vector<std::int32_t> received_;  // the writer's thread only, until it stops
};

// Frame n carries n and -n.
void push_frames(record_ring& ring, std::int32_t first, std::int32_t count, std::uint64_t& refused) {
  for (std::int32_t n = first; n < first + count; ++n) {
    const std::int32_t frame[2] = {n, -n};
    if (!ring.push(frame)) ++refused;
  }
}

TEST(RecordRing, AStalledWriterNeverHoldsThePushesAndWhatDidNotFitIsCounted) {
  record_ring ring(64, 2);
  stalling_sink sink;
  sink.hold();
  record_writer writer;
  writer.start(ring, [&sink](std::span<const std::int32_t> s) { sink(s); });
  std::uint64_t refused = 0;
  push_frames(ring, 0, 10, refused);
  sink.wait_until_stalled();  // the writer took the first frames and hangs in the sink

  // Every push returns while the writer hangs: the ring fills, then refuses.
  const auto before = std::chrono::steady_clock::now();
  push_frames(ring, 10, 200, refused);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_EQ(ring.lost_frames(), refused);
  EXPECT_GT(refused, 0u);

  sink.let_go();
  writer.stop();
  const std::vector<std::int32_t>& got = sink.received();
  ASSERT_EQ(got.size() % 2, 0u);
  EXPECT_EQ(got.size() / 2 + ring.lost_frames(), 210u) << "every frame came out or was counted lost";
  // The frames kept come out whole, in order, the lost ones at the end.
  for (std::size_t i = 0; i < got.size() / 2; ++i) {
    ASSERT_EQ(got[2 * i], static_cast<std::int32_t>(i)) << "frame " << i;
    ASSERT_EQ(got[2 * i + 1], -static_cast<std::int32_t>(i)) << "frame " << i;
  }
}

TEST(RecordRing, DrainedInTimeItLosesNothingAcrossWrapsAndSplitsNoFrame) {
  // Seven frames of room, filled five at a time: every drain after the
  // first wraps at another place.
  record_ring ring(7, 2);
  std::vector<std::int32_t> got;
  std::vector<std::size_t> runs;
  std::uint64_t refused = 0;
  for (std::int32_t round = 0; round < 20; ++round) {
    push_frames(ring, round * 5, 5, refused);
    EXPECT_EQ(ring.drain([&](std::span<const std::int32_t> s) {
      runs.push_back(s.size());
      got.insert(got.end(), s.begin(), s.end());
    }), 5u);
  }
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(ring.lost_frames(), 0u);
  ASSERT_EQ(got.size(), 200u);
  for (std::size_t i = 0; i < 100; ++i) {
    ASSERT_EQ(got[2 * i], static_cast<std::int32_t>(i));
    ASSERT_EQ(got[2 * i + 1], -static_cast<std::int32_t>(i));
  }
  for (const std::size_t run : runs) EXPECT_EQ(run % 2, 0u) << "a run of whole frames";
  EXPECT_GT(runs.size(), 20u) << "some drains came in two runs";
  EXPECT_EQ(ring.drain([](std::span<const std::int32_t>) { ADD_FAILURE() << "nothing is left"; }), 0u);
}

}  // namespace
