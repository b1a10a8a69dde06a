#pragma once
// An audio interface for the engine's device side with every answer set by
// the test (or by fuzz input): its information, name, and the answers of
// the requests the engine sends. Counts what it was asked. One thread.

#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ruasio/asio_stream_engine.h"
#include "ruasio/device_interface.h"

namespace ruasio_test {

struct fake_interface_answers {
  common::device_info info{1, 1, 2, 2, 0x6, 0x4};
  std::string name = "M9v";
  int format_result = 0;
  common::stream_format_request format{};
  int limits_result = 0;
  common::buffer_limits_request limits{};
  int latency_result = 0;
  common::latency_info_t latencies{};
  int clock_source = 1;  // 0: cannot be read
  int clock_name_result = 0;
  std::string clock_name = "Internal";
  int channel_result = 1;  // the package's kernel refuses
  std::string channel = "";
  int monitor_result = 0;
  // Request 10: refused with this code, or answered by the kernel stand-in.
  int create_result = 0;
  int release_result = 0;
};

// Answers request 10 as the kernel does, from memory below 4 GiB that the
// test owns: one page shared by every interface that joins, one buffer per
// selected channel. Address answers can be spoiled for fuzzing.
struct fake_direct_kernel {
  fake_direct_kernel();
  ~fake_direct_kernel();
  fake_direct_kernel(const fake_direct_kernel&) = delete;
  fake_direct_kernel& operator=(const fake_direct_kernel&) = delete;

  // Fills the answer of a request that succeeds.
  void answer(common::direct_buffers_request& request);
  common::stream_sync_block& page() const { return *page_; }
  std::uint32_t page_address() const;
  // True when the bytes lie in buffers the kernel handed out.
  bool owns(std::uint32_t address, std::size_t bytes) const;
  // Forgets every buffer handed out (a fresh kernel for the next run).
  void rewind() {
    used_ = 4096;
    handed_ = 0;
  }

  std::uint32_t block_handle = 0x51;
  // Spoils answers: every n-th selected channel gets address 0 (0: never).
  std::uint32_t drop_every = 0;

 private:
  std::uint8_t* arena_ = nullptr;
  std::size_t used_ = 0;
  common::stream_sync_block* page_ = nullptr;
  std::uint32_t handed_ = 0;
};

struct fake_interface_calls {
  std::vector<std::uint32_t> rates_set;
  std::vector<std::uint32_t> stages;
  std::vector<std::vector<int>> monitors;
  // Request 10 as sent (before the answer) and request 12, in order, with
  // the interface's name.
  std::vector<std::pair<std::string, common::direct_buffers_request>> creates;
  std::vector<std::pair<std::string, common::release_buffers_request>> releases;
  fake_direct_kernel* kernel = nullptr;
  // Answers request 10 in the kernel's place when set (fuzzing).
  std::function<int(const std::string& name, common::direct_buffers_request&)> answer_create;
};

class FakeInterface final : public device_interface {
 public:
  FakeInterface(fake_interface_answers answers, fake_interface_calls* calls)
      : a_(std::move(answers)), calls_(calls) {}

  const common::device_info& info() override { return a_.info; }
  const char* custom_name() override { return a_.name.c_str(); }
  int check_format(common::stream_format_request& record) override {
    if (a_.format_result == 0) record = a_.format;
    return a_.format_result;
  }
  int create_buffers(common::direct_buffers_request& record) override {
    if (calls_ != nullptr) calls_->creates.emplace_back(a_.name, record);
    if (calls_ != nullptr && calls_->answer_create) return calls_->answer_create(a_.name, record);
    if (a_.create_result != 0 || calls_ == nullptr || calls_->kernel == nullptr)
      return a_.create_result != 0 ? a_.create_result : 1;
    calls_->kernel->answer(record);
    return 0;
  }
  int release_buffers(common::release_buffers_request& record) override {
    if (calls_ != nullptr) calls_->releases.emplace_back(a_.name, record);
    return a_.release_result;
  }
  int buffer_limits(common::buffer_limits_request& record) override {
    if (a_.limits_result == 0) record = a_.limits;
    return a_.limits_result;
  }
  int reset_stage(std::uint32_t stage) override {
    if (calls_ != nullptr) calls_->stages.push_back(stage);
    return 0;
  }
  int get_latencies(common::latency_info_t& latencies) override {
    if (a_.latency_result == 0) latencies = a_.latencies;
    return a_.latency_result;
  }
  int get_clocksource() override { return a_.clock_source; }
  int describe_clocksource(int, char (&name)[64]) override {
    if (a_.clock_name_result != 0) return a_.clock_name_result;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, a_.clock_name.data(), std::min(a_.clock_name.size(), sizeof name));
    return 0;
  }
  int describe_channel(int, common::channel_info_t& info) override {
    if (a_.channel_result != 0) return a_.channel_result;
    std::memset(info.data, 0, sizeof info.data);
    std::memcpy(info.data, a_.channel.data(), std::min(a_.channel.size(), sizeof info.data));
    return 0;
  }
  int set_input_monitoring(int input, int output, int gain, int state, int pan) override {
    if (calls_ != nullptr) calls_->monitors.push_back({input, output, gain, state, pan});
    return a_.monitor_result;
  }
  int set_samplerate(std::uint32_t rate_bit) override {
    if (calls_ != nullptr) calls_->rates_set.push_back(rate_bit);
    return 288;
  }

 private:
  fake_interface_answers a_;
  fake_interface_calls* calls_;
};

inline constexpr std::size_t fake_arena_bytes = 4 << 20;

inline fake_direct_kernel::fake_direct_kernel() {
  // Addresses travel as 32 bits: the arena lies below 4 GiB.
  void* at = mmap(nullptr, fake_arena_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (at == MAP_FAILED) std::abort();
  arena_ = static_cast<std::uint8_t*>(at);
  page_ = new (arena_) common::stream_sync_block{};
  page_->current_half = -1;
  for (auto& t : page_->latest_time) t = -1;
  for (auto& t : page_->earliest_time) t = -1;
  page_->last_flip_time = -1;
  used_ = 4096;
}

inline fake_direct_kernel::~fake_direct_kernel() { munmap(arena_, fake_arena_bytes); }

inline std::uint32_t fake_direct_kernel::page_address() const {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(page_));
}

inline void fake_direct_kernel::answer(common::direct_buffers_request& request) {
  std::memset(request.input_buffers, 0, sizeof request.input_buffers);
  std::memset(request.output_buffers, 0, sizeof request.output_buffers);
  for (std::size_t c = 0; c < common::max_direct_channels; ++c) {
    for (const bool input : {true, false}) {
      const std::uint8_t* mask = input ? request.format.input_mask : request.format.output_mask;
      if (((mask[c / 8] >> (c % 8)) & 1) == 0) continue;
      std::uint32_t& address = (input ? request.input_buffers : request.output_buffers)[c];
      const std::size_t bytes = (request.format.buffer_length + 15) & ~std::size_t{15};
      ++handed_;
      if ((drop_every != 0 && handed_ % drop_every == 0) || used_ + bytes > fake_arena_bytes) continue;
      address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arena_ + used_));
      used_ += bytes;
    }
  }
  if (request.block_handle == 0) {
    request.block_handle = block_handle;
    request.page_address = page_address();
  }
}

inline bool fake_direct_kernel::owns(std::uint32_t address, std::size_t bytes) const {
  const auto begin = reinterpret_cast<std::uintptr_t>(arena_) + 4096;
  return address >= begin && address + bytes <= begin - 4096 + used_;
}

// An opener that hands the engine these interfaces.
inline interface_opener fake_opener(std::vector<fake_interface_answers> answers, fake_interface_calls* calls = nullptr) {
  return [answers = std::move(answers), calls](device_interfaces& out) {
    for (const auto& a : answers) out.push_back(std::make_unique<FakeInterface>(a, calls));
    return 0;
  };
}

}  // namespace ruasio_test
