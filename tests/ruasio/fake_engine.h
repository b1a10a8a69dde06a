#pragma once
// A stand-in for the driver's engine: a device of fixed channels, formats
// and limits whose calls are counted, whose operations can be made to fail,
// and whose wait_half answers from a script (blocking while the script is
// empty and the block is armed). Its record outlives it, so tests see its
// destruction. Thread-safe.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "common/sample_rates.h"
#include "ruasio/asio_driver.h"
#include "ruasio/asio_engine.h"

namespace ruasio_test {

// What a failed wait answers once the block is disarmed.
inline constexpr int fake_wait_timeout = 258;

struct fake_engine_record {
  // The device (set before init).
  common::device_info info{1, 1, 2, 2, common::rate_bit_44100 | common::rate_bit_48000, 0x4};
  std::uint32_t current_rates = common::rate_bit_48000;
  int open_answer = 0;
  int format_answer = 0;
  int limits_answer = 0;
  std::uint32_t granularity = 1, minimum = 48, maximum = 1920;
  std::uint32_t input_latency = 10, output_latency = 20;
  int create_answer = 0, prime_answer = 0, enable_answer = 0, disable_answer = 0, apply_answer = 0;
  int monitor_answer = 0;

  // What happened.
  std::mutex mutex;
  std::condition_variable changed;
  int engines = 0, destroyed = 0, opened = 0, closed = 0;
  int enabled = 0, disabled = 0, primed = 0, created = 0, released = 0;
  std::vector<std::uint32_t> applied_rates;
  common::stream_format last_format{};
  DeviceNotificationHandler* handler = nullptr;
  std::vector<std::vector<std::uint8_t>> buffers;  // the engine's allocations

  // wait_half's script; 0 flips the half.
  std::deque<int> waits;
  bool armed = false;
  int waiting = 0;  // threads inside wait_half
  // A wait ended by disable answers 0 and leaves the half index, as the
  // real engine's wake on a disarmed block does; disable then returns only
  // once that wait has.
  bool disarm_answers_half = false;
  // apply_rate waits while this is set, as a staged reset pauses.
  bool hold_apply = false;
  int applying = 0;  // threads inside apply_rate

  void script(std::initializer_list<int> codes) {
    std::lock_guard lock(mutex);
    waits.insert(waits.end(), codes);
    changed.notify_all();
  }
};

class FakeEngine final : public AsioEngine {
 public:
  explicit FakeEngine(std::shared_ptr<fake_engine_record> record) : r_(std::move(record)) {
    std::lock_guard lock(r_->mutex);
    ++r_->engines;
  }
  ~FakeEngine() override {
    std::lock_guard lock(r_->mutex);
    ++r_->destroyed;
  }

  int open_interfaces(DeviceNotificationHandler* handler) override {
    std::lock_guard lock(r_->mutex);
    ++r_->opened;
    r_->handler = handler;
    return r_->open_answer;
  }
  void close_interfaces() override {
    std::lock_guard lock(r_->mutex);
    ++r_->closed;
    r_->handler = nullptr;
  }
  const common::device_info& aggregate_info() override { return r_->info; }
  int check_formats(common::stream_format_request& record) override {
    record = {};
    if (r_->format_answer != 0) return r_->format_answer;
    record.format.rate_bit = r_->current_rates;
    return 0;
  }
  void clock_name(char* name) override { std::snprintf(name, asio_channel_name_size, "Internal"); }
  std::uint32_t channel_name(bool is_input, int index, char* name) override {
    std::snprintf(name, asio_channel_name_size, "%s %d", is_input ? "In" : "Out", index + 1);
    return r_->info.sample_format_mask;
  }
  std::uint32_t channel_format(bool, int) override { return r_->info.sample_format_mask; }
  int buffer_limits(std::uint32_t, std::uint32_t& granularity, std::uint32_t& minimum,
                    std::uint32_t& maximum) override {
    granularity = r_->granularity;
    minimum = r_->minimum;
    maximum = r_->maximum;
    return r_->limits_answer;
  }
  void latencies(std::uint32_t& input, std::uint32_t& output) override {
    input = r_->input_latency;
    output = r_->output_latency;
  }
  int create_buffers(const common::stream_format& format, void** input_table, void** output_table) override {
    std::lock_guard lock(r_->mutex);
    ++r_->created;
    r_->last_format = format;
    if (r_->create_answer != 0) return r_->create_answer;
    const std::size_t bytes = std::size_t{4} * format.buffer_length * 2;
    for (int c = 0; c < asio_max_channels; ++c) {
      for (int direction = 0; direction < 2; ++direction) {
        const std::uint8_t* mask = direction == 0 ? format.input_mask : format.output_mask;
        if ((mask[c / 8] >> (c % 8) & 1) == 0) continue;
        r_->buffers.emplace_back(bytes, std::uint8_t{0xA5});
        (direction == 0 ? input_table : output_table)[c] = r_->buffers.back().data();
      }
    }
    return 0;
  }
  int release_buffers(void**, void**) override {
    std::lock_guard lock(r_->mutex);
    ++r_->released;
    return 0;
  }
  int prime() override {
    std::lock_guard lock(r_->mutex);
    ++r_->primed;
    return r_->prime_answer;
  }
  int enable() override {
    std::lock_guard lock(r_->mutex);
    ++r_->enabled;
    if (r_->enable_answer == 0) r_->armed = true;
    return r_->enable_answer;
  }
  int disable() override {
    std::unique_lock lock(r_->mutex);
    ++r_->disabled;
    r_->armed = false;
    r_->changed.notify_all();
    if (r_->disarm_answers_half) r_->changed.wait(lock, [&] { return r_->waiting == 0; });
    return r_->disable_answer;
  }
  int wait_half(int& half_index, std::int64_t& last_time) override {
    std::unique_lock lock(r_->mutex);
    ++r_->waiting;
    r_->changed.notify_all();
    r_->changed.wait(lock, [&] { return !r_->waits.empty() || !r_->armed; });
    --r_->waiting;
    if (r_->waits.empty()) {
      r_->changed.notify_all();
      return r_->disarm_answers_half ? 0 : fake_wait_timeout;
    }
    const int code = r_->waits.front();
    r_->waits.pop_front();
    if (code == 0) {
      half_index = 1 - half_index;
      last_time += 1;
    }
    r_->changed.notify_all();
    return code;
  }
  int apply_rate(std::uint32_t rate_bit) override {
    std::unique_lock lock(r_->mutex);
    ++r_->applying;
    r_->changed.notify_all();
    r_->changed.wait(lock, [&] { return !r_->hold_apply; });
    --r_->applying;
    r_->applied_rates.push_back(rate_bit);
    return r_->apply_answer;
  }
  int input_monitor(int, int, int, int, int) override { return r_->monitor_answer; }

 private:
  std::shared_ptr<fake_engine_record> r_;
};

inline asio_engine_factory fake_factory(const std::shared_ptr<fake_engine_record>& record) {
  return [record] { return std::make_unique<FakeEngine>(record); };
}

}  // namespace ruasio_test
