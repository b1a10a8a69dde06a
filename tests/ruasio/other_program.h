#pragma once
// Another program with the device open through the API library, as the
// control panel has it: it counts the resets it hears of and may start a
// staged reset of its own, on a thread of its own, since its stages sleep
// on the clock that the host's thread steps. That thread's work between
// its sleeps (the kernel's stages: the restart reads the bus frame and
// starts the stream 100 frames later) must not see virtual time move, so
// the stepping thread lets it settle before each step.

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "common/package_constants.h"
#include "platform/core/process.h"
#include "ruaudapi/ruaudapi.h"
#include "tests/ruaudapi/reset_helpers.h"

namespace ruasio_test {

class other_program {
 public:
  other_program() {
    platform::process_scope scope(process_);
    device_enum_t found[4] = {};
    int count = 4;
    char filter[] = "*";
    if (enum_compatible_devices(common::client_id_string, filter, found, &count, 1) != 0 || count < 1) return;
    device_ = create_audio_device_impl(found[0].hardware_id);
    if (device_->open(found[0].device_path, common::client_id_string, &heard) != 0) {
      destroy_audio_device(device_);
      device_ = nullptr;
    }
  }
  // A reset started must have ended (the clock stepped until then).
  ~other_program() {
    if (resetting_.joinable()) resetting_.join();
    {
      platform::process_scope scope(process_);
      if (device_ != nullptr) {
        device_->close();
        destroy_audio_device(device_);
      }
    }
    process_.end();
  }
  other_program(const other_program&) = delete;
  other_program& operator=(const other_program&) = delete;

  bool open() const { return device_ != nullptr; }
  void start_reset() {
    reset_started_ = true;
    resetting_ = std::thread([this] {
      reset_thread_ = static_cast<pid_t>(::syscall(SYS_gettid));
      platform::process_scope scope(process_);
      device_->initiate_reset();
      reset_done_ = true;
    });
  }
  bool reset_done() const { return reset_done_.load(); }
  // Waits (in real time, 10 s at most) until the reset thread sleeps or
  // waits, or has ended: called before each step of the clock.
  void let_settle() const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (resetting_now() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  }

  ruaudapi_test::counting_handler heard;

 private:
  // Whether the reset thread is running or ready to run, as the system's
  // scheduler tells it; a thread that has not told its id yet is.
  bool resetting_now() const {
    if (!reset_started_ || reset_done_) return false;
    const pid_t thread = reset_thread_.load();
    if (thread == 0) return true;
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name in parentheses.
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'R';
  }

  platform::simulated_process process_{"control panel"};
  iAudioDevice* device_ = nullptr;
  std::thread resetting_;
  std::atomic<bool> reset_started_{false};
  std::atomic<pid_t> reset_thread_{0};
  std::atomic<bool> reset_done_{false};
};

}  // namespace ruasio_test
