#pragma once
// Another program with the device open through the API library, as the
// control panel has it: it counts the resets it hears of and may start a
// staged reset of its own, on a thread of its own, since its stages sleep
// on the clock that the host's thread steps.

#include <atomic>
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
    resetting_ = std::thread([this] {
      platform::process_scope scope(process_);
      device_->initiate_reset();
      reset_done_ = true;
    });
  }
  bool reset_done() const { return reset_done_.load(); }

  ruaudapi_test::counting_handler heard;

 private:
  platform::simulated_process process_{"control panel"};
  iAudioDevice* device_ = nullptr;
  std::thread resetting_;
  std::atomic<bool> reset_done_{false};
};

}  // namespace ruasio_test
