#pragma once
// A running ASIO driver for the benchmarks: the real driver object with its
// real engine, whose one interface (2 inputs, 2 outputs, 32-bit samples,
// 48000 Hz) answers request 10 from the kernel's own direct-stream block:
// the page, its client entry and the reference to the engine's event are
// the kernel's, the channel buffers are kernel-mapped memory. The benchmark
// plays the kernel's transfers: flip() reports the next half for the
// client and runs the block's synchronisation, which writes the page, sets
// the event (event mode) and counts the half, as a transfer that crosses a
// half does. The host is the benchmark's: each buffer switch calls the one
// live rig's on_switch.
//
// Threads: made and torn down on the benchmark's thread; flip() on one
// thread at a time (the benchmark's, or the buffer-switch thread inside
// on_switch); on_switch runs on the driver's buffer-switch thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/direct_stream_records.h"
#include "platform/asio/asio.h"
#include "platform/core/handle_table.h"
#include "tests/ruasio/fake_interface.h"
#include "usb/direct_client_block.h"
#include "usb/mapped_buffer.h"

class AsioDriver;

namespace ruasio_bench {

using bench_clock = std::chrono::steady_clock;

inline constexpr std::uint32_t bench_rate = 48000;
inline constexpr int bench_channels = 2;  // each way

// A fresh machine root for the program's run, removed at the end.
class scoped_machine {
 public:
  scoped_machine();
  ~scoped_machine();
  scoped_machine(const scoped_machine&) = delete;
  scoped_machine& operator=(const scoped_machine&) = delete;

 private:
  std::filesystem::path root_;
};

// The kernel's side of the one direct-stream client: its block and buffers.
class kernel_side {
 public:
  kernel_side() = default;
  ~kernel_side();
  kernel_side(const kernel_side&) = delete;
  kernel_side& operator=(const kernel_side&) = delete;

  // Answers request 10 as the kernel does (0, or a failure code).
  int answer(common::direct_buffers_request& request);
  // One transfer's end at a half: while the client's page runs, the next
  // half is reported and the block synchronised (flipped_at: the moment
  // before). A stopped page forgets the client's half. False when stopped.
  bool flip(bench_clock::time_point* flipped_at = nullptr);
  common::stream_sync_block* page() const;

 private:
  std::atomic<usb::DirectClientBlock*> block_{nullptr};
  std::uint32_t entry_ = 0;
  std::uint32_t length_ = 0;
  std::int64_t half_ticks_ = 0;
  std::int64_t end_time_ = 0;
  std::int32_t next_half_ = 1;
  std::vector<std::unique_ptr<usb::mapped_buffer>> buffers_;
};

class stream_rig {
 public:
  // Buffer switches on the driver's buffer-switch thread.
  using switch_handler = std::function<void(ASIOTime* time, std::int32_t index)>;

  // A driver streaming (started) at frames per half in the sync mode; ok()
  // says whether it got there.
  stream_rig(std::int32_t frames, std::uint32_t sync_mode, switch_handler on_switch);
  ~stream_rig();
  stream_rig(const stream_rig&) = delete;
  stream_rig& operator=(const stream_rig&) = delete;

  bool ok() const { return started_; }
  kernel_side& kernel() { return kernel_; }
  // The engine's event, on which its buffer-switch thread waits.
  platform::handle engine_event() const;
  // The channel's half as the host sees it (ASIOSTInt32LSB).
  std::int32_t* buffer(bool input, int channel, int half) const;
  // Resyncs the engine ran and reset requests the driver made since start.
  std::uint32_t resyncs() const;
  int reset_requests() const { return reset_requests_.load(); }

 private:
  static void buffer_switch(std::int32_t index, ASIOBool);
  static ASIOTime* buffer_switch_time_info(ASIOTime* time, std::int32_t index, ASIOBool);
  static std::int32_t asio_message(std::int32_t selector, std::int32_t value, void*, double*);

  kernel_side kernel_;
  ruasio_test::fake_interface_calls calls_;
  switch_handler on_switch_;
  AsioDriver* driver_ = nullptr;
  AsioStreamEngine* engine_ = nullptr;
  ASIOBufferInfo infos_[2 * bench_channels] = {};
  ASIOCallbacks callbacks_{&buffer_switch, nullptr, &asio_message, &buffer_switch_time_info};
  bool started_ = false;
  std::uint32_t resyncs_at_start_ = 0;
  std::atomic<int> reset_requests_{0};
};

}  // namespace ruasio_bench
