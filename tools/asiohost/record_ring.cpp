/*
 * Implements the lock-free frame ring with two counters, pushed and drained, that only grow. Their
 * difference is the fill and their remainder by frames_ is the slot. The writer thread drains the
 * ring into a sink every drain_period_ms.
 */
#include "tools/asiohost/record_ring.h"

#include <algorithm>
#include <chrono>

namespace asiohost {

// A zero frame count or width is raised to one, so the modulo and the copies always have a slot.
record_ring::record_ring(std::size_t frames, std::size_t width)
    : samples_(std::max<std::size_t>(frames, 1) * std::max<std::size_t>(width, 1)),
      frames_(std::max<std::size_t>(frames, 1)),
      width_(std::max<std::size_t>(width, 1)) {}

bool record_ring::push(const std::int32_t* frame) {
  const std::uint64_t pushed = pushed_.load(std::memory_order_relaxed);
  // The acquire pairs with drain's release: the writer is done with the slot.
  if (pushed - drained_.load(std::memory_order_acquire) >= frames_) {
    lost_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // Counter 5 in a ring of 4 frames writes slot 1.
  std::copy_n(frame, width_, samples_.data() + (pushed % frames_) * width_);
  pushed_.store(pushed + 1, std::memory_order_release);
  return true;
}

std::size_t record_ring::drain(const std::function<void(std::span<const std::int32_t>)>& sink) {
  const std::uint64_t drained = drained_.load(std::memory_order_relaxed);
  const std::uint64_t pushed = pushed_.load(std::memory_order_acquire);
  const std::size_t count = static_cast<std::size_t>(pushed - drained);
  if (count == 0) return 0;
  const std::size_t first = static_cast<std::size_t>(drained % frames_);
  // A fill that wraps past the end goes out in two runs: with drained 6, pushed 9 and 4 frames,
  // slots 2 and 3 go first, then slot 0.
  const std::size_t run = std::min(count, frames_ - first);
  sink(std::span<const std::int32_t>(samples_.data() + first * width_, run * width_));
  if (run < count) sink(std::span<const std::int32_t>(samples_.data(), (count - run) * width_));
  drained_.store(pushed, std::memory_order_release);
  return count;
}

void record_writer::start(record_ring& ring, sink_type sink) {
  stop();
  ring_ = &ring;
  sink_ = std::move(sink);
  running_ = true;
  thread_ = std::thread([this] {
    while (running_.load(std::memory_order_acquire)) {
      ring_->drain(sink_);
      std::this_thread::sleep_for(std::chrono::milliseconds(drain_period_ms));
    }
  });
}

void record_writer::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  // After the join the calling thread is the only consumer, so it drains what arrived since the
  // last pass.
  if (ring_ != nullptr) ring_->drain(sink_);
  ring_ = nullptr;
  sink_ = nullptr;
}

}  // namespace asiohost
