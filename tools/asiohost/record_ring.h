#pragma once
// The recording's road off the buffer-switch thread: a single-producer,
// single-consumer ring of frames of a fixed width, and the writer thread
// that drains it into the recording. The buffer thread pushes and never
// waits or allocates: a frame that finds the ring full is counted as lost
// (a fault the verdict reports), never dropped silently. The writer drains
// every few milliseconds; a writer that stalls costs room in the ring,
// never time on the buffer thread.
//
// Threads: push on one producer thread; drain on one consumer thread (the
// writer's, or the owner's once the writer has stopped); lost_frames from
// any thread. No lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace asiohost {

class record_ring {
 public:
  // Room for `frames` frames of `width` samples each.
  record_ring(std::size_t frames, std::size_t width);
  record_ring(const record_ring&) = delete;
  record_ring& operator=(const record_ring&) = delete;

  std::size_t width() const { return width_; }
  // Producer: one frame of width() samples; false, and counted, when full.
  bool push(const std::int32_t* frame);
  // Consumer: hands the frames present to `sink` in at most two runs of
  // whole frames, oldest first; answers the frames taken.
  std::size_t drain(const std::function<void(std::span<const std::int32_t>)>& sink);
  std::uint64_t lost_frames() const { return lost_.load(std::memory_order_relaxed); }

 private:
  std::vector<std::int32_t> samples_;
  std::size_t frames_;
  std::size_t width_;
  alignas(64) std::atomic<std::uint64_t> pushed_{0};
  alignas(64) std::atomic<std::uint64_t> drained_{0};
  alignas(64) std::atomic<std::uint64_t> lost_{0};
};

// Drains a ring into `sink` on a thread of its own from start to stop;
// stop drains what is left on the calling thread.
class record_writer {
 public:
  using sink_type = std::function<void(std::span<const std::int32_t>)>;
  static constexpr std::uint32_t drain_period_ms = 5;

  record_writer() = default;
  ~record_writer() { stop(); }
  record_writer(const record_writer&) = delete;
  record_writer& operator=(const record_writer&) = delete;

  void start(record_ring& ring, sink_type sink);
  void stop();

 private:
  record_ring* ring_ = nullptr;
  sink_type sink_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace asiohost
