// The driver's own threads: the buffer-switch thread with its drop-out
// path, the host's reset requests and the two listeners.

#include <dlfcn.h>

#include <string>

#include "common/file_names.h"
#include "common/product_identity.h"
#include "platform/avrt/avrt_library.h"
#include "platform/core/clock.h"
#include "platform/core/machine_root.h"
#include "platform/objects/objects.h"
#include "platform/user/message_box.h"
#include "ruasio/asio_driver.h"
#include "ruasio/asio_error_texts.h"
#include "ruasio/asio_options.h"

namespace {

constexpr std::uint32_t dropout_callback_ms = 10;

// Joins the "Audio" task of the multimedia class scheduler when the system
// library offers it; failures leave the thread as it is.
void join_audio_task() {
  const std::string file = (platform::system_folder() / common::linux_file_name(platform::avrt::library_name)).string();
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  auto characteristics = reinterpret_cast<platform::avrt::av_set_mm_thread_characteristics_a>(
      dlsym(library, platform::avrt::characteristics_export));
  auto priority =
      reinterpret_cast<platform::avrt::av_set_mm_thread_priority>(dlsym(library, platform::avrt::priority_export));
  if (characteristics != nullptr && priority != nullptr) {
    std::uint32_t task_index = 0;
    if (void* registration = characteristics("Audio", &task_index); registration != nullptr) priority(registration, 2);
  }
  dlclose(library);
}

}  // namespace

std::int32_t AsioDriver::ask_host_for_reset() {
  ASIOCallbacks* callbacks = callbacks_.load();
  if (callbacks == nullptr || callbacks->asioMessage == nullptr) return 0;
  if (callbacks->asioMessage(kAsioSelectorSupported, kAsioResetRequest, nullptr, nullptr) == 0) return 0;
  return callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
}

void AsioDriver::switch_half() {
  ASIOCallbacks* callbacks = callbacks_.load();
  if (state_ != 3 || callbacks == nullptr) return;
  const std::int64_t position = sample_position_;
  time_.timeInfo.samplePosition = asio_pair(position);
  time_.timeInfo.systemTime = asio_pair(static_cast<std::int64_t>(platform::the_clock().tick_ms()) * 1000000);
  if (time_info_mode_) {
    time_.timeInfo.flags |= pending_time_flags_.exchange(0);
    if (callbacks->bufferSwitchTimeInfo != nullptr)
      callbacks->bufferSwitchTimeInfo(&time_, half_index_, direct_process_);
    time_.timeInfo.flags &= ~static_cast<std::uint32_t>(kSampleRateChanged | kClockSourceChanged);
  } else if (callbacks->bufferSwitch != nullptr) {
    callbacks->bufferSwitch(half_index_, direct_process_);
  }
  sample_position_ = position + buffer_size_;
}

void AsioDriver::show_dropout_box() {
  // Copies go with the box's own thread: neither this time-critical thread
  // nor a stop waits for the user's click.
  const char* text = asio_error_text(text_stopped_unexpectedly);
  platform::user::message_box box{common::asio_driver_name, text != nullptr ? text : "???",
                                  platform::user::box_icon::error, platform::user::box_buttons::ok};
  auto shower = std::make_unique<platform::thread>();
  if (shower->start("asio drop-out box", [box] { platform::user::show_message_box(box); })) shower->detach();
}

void AsioDriver::buffer_switch_loop() {
  if (read_asio_option("vista_optimization") == 1) join_audio_task();
  bool dropped_out = false;
  while (!stop_flag_) {
    const int code = engine_->wait_half(half_index_, last_block_time_);
    // A stop sets the flag before it disarms the block and wakes this wait:
    // that wake is no half and never reaches the host.
    if (stop_flag_) return;
    if (code == 0) {
      switch_half();
      continue;
    }
    engine_->disable();
    dropped_out = true;
    if (read_asio_option("msg_on_stop") != 0 || code == wait_half_device_removed) {
      show_dropout_box();
    } else if (references_.try_add()) {
      // The host may release the driver inside its reset request: the
      // reference held here makes the last release this thread's own.
      ask_host_for_reset();
      if (Release() == 0) return;
    }
    break;
  }
  // The host keeps its callbacks, about 100 a second, until it stops, the
  // halves alternating as in a stream: a host given one index twice takes
  // the second call for a period it missed.
  while (dropped_out && !stop_flag_) {
    switch_half();
    half_index_ = 1 - half_index_;
    dropout_wait_.wait(stop_event_, dropout_callback_ms);
  }
}

void AsioDriver::on_setting_changed(int index) {
  if (!references_.try_add()) return;
  const bool buffers = state_ == 2 || state_ == 3;
  if (buffers && (index == asio_setting_buffer_size || index == asio_setting_buffer_size_samples ||
                  index == asio_setting_hard_reset))
    ask_host_for_reset();
  Release();
}

void AsioDriver::on_device_reset() {
  if (!references_.try_add()) return;
  ask_host_for_reset();
  stop();
  Release();
}
