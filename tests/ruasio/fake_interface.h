#pragma once
// An audio interface for the engine's device side with every answer set by
// the test (or by fuzz input): its information, name, and the answers of
// the requests the engine sends. Counts what it was asked. One thread.

#include <cstring>
#include <string>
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
};

struct fake_interface_calls {
  std::vector<std::uint32_t> rates_set;
  std::vector<std::uint32_t> stages;
  std::vector<std::vector<int>> monitors;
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

// An opener that hands the engine these interfaces.
inline interface_opener fake_opener(std::vector<fake_interface_answers> answers, fake_interface_calls* calls = nullptr) {
  return [answers = std::move(answers), calls](device_interfaces& out) {
    for (const auto& a : answers) out.push_back(std::make_unique<FakeInterface>(a, calls));
    return 0;
  };
}

}  // namespace ruasio_test
