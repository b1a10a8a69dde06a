// The driver's buffers and streaming states: createBuffers, disposeBuffers,
// start and stop, and how these operations serialise.

#include <bit>
#include <cstring>
#include <limits>

#include "common/sample_rates.h"
#include "platform/core/status.h"
#include "platform/objects/objects.h"
#include "ruasio/asio_driver.h"
#include "ruasio/asio_error_texts.h"
#include "ruasio/buffer_size_rule.h"
#include "ruasio/sample_format_table.h"

bool AsioDriver::on_buffer_thread() const {
  return buffer_thread_ && buffer_thread_->id() == platform::current_thread_id();
}

void AsioDriver::reap_buffer_thread(std::unique_lock<std::mutex>& lock) {
  // A running thread has not been told to stop and stays.
  if (!buffer_thread_ || !stop_flag_) return;
  if (on_buffer_thread()) {
    // Only the thread's own last release gets here; it returns at once.
    buffer_thread_->detach();
    buffer_thread_.reset();
    return;
  }
  std::unique_ptr<platform::thread> thread = std::move(buffer_thread_);
  unlocked_part(lock, [&] { thread->wait_for_end(platform::infinite_ms); });
}

ASIOError AsioDriver::createBuffers(ASIOBufferInfo* bufferInfos, std::int32_t numChannels, std::int32_t bufferSize,
                                    ASIOCallbacks* callbacks) {
  // Refused before anything changes: a double buffer of 4-byte samples must
  // fit the kernel's 32-bit lengths.
  if (bufferInfos == nullptr || callbacks == nullptr || numChannels <= 0 || bufferSize <= 0 ||
      static_cast<std::uint64_t>(bufferSize) * 4 * 2 > std::numeric_limits<std::uint32_t>::max())
    return ASE_InvalidParameter;
  // Asked before the lock: the host may call back into the driver.
  const bool host_time_info =
      callbacks->asioMessage != nullptr && callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0;

  std::unique_lock lock(lock_);
  settle(lock);
  reap_buffer_thread(lock);
  if (state_ != 1) {
    load_text(text_unexpected_allocation);
    return ASE_InvalidMode;
  }
  // From here on the driver stays in state 2 even when a step fails.
  state_ = 2;
  if (!needs_channels()) return ASE_NotPresent;
  callbacks_ = callbacks;
  active_inputs_ = active_outputs_ = 0;
  buffer_size_ = bufferSize;

  const std::uint32_t rate_bit = rate_bit_of(sample_rate_);
  // A rate change resets the device in stages with pauses between them: the
  // other serialised operations wait for it, but nothing holds the lock.
  int applied = 0;
  unlocked_part(lock, [&] { applied = engine_->apply_rate(rate_bit); });
  if (applied != 0) {
    load_text(text_invalid_mode);
    return ASE_InvalidMode;
  }

  common::stream_format format{};
  format.rate_bit = rate_bit;
  format.buffer_length = static_cast<std::uint32_t>(bufferSize);
  std::int32_t inputs = 0, outputs = 0;
  for (std::int32_t i = 0; i < numChannels; ++i) {
    const ASIOBufferInfo& info = bufferInfos[i];
    const bool input = info.isInput != ASIOFalse;
    const std::int32_t count = input ? input_count_ : output_count_;
    if (info.channelNum < 0 || info.channelNum >= count) return ASE_InvalidMode;
    std::uint8_t* mask = input ? format.input_mask : format.output_mask;
    mask[info.channelNum / 8] |= static_cast<std::uint8_t>(1u << (info.channelNum % 8));
  }
  for (std::size_t i = 0; i < sizeof format.input_mask; ++i) {
    inputs += std::popcount(format.input_mask[i]);
    outputs += std::popcount(format.output_mask[i]);
  }
  // A channel named twice does not add up.
  if (inputs + outputs != numChannels) return ASE_InvalidMode;
  format.input_channels = static_cast<std::uint32_t>(inputs);
  format.output_channels = static_cast<std::uint32_t>(outputs);

  std::memset(input_buffers_, 0, sizeof input_buffers_);
  std::memset(output_buffers_, 0, sizeof output_buffers_);
  if (engine_->create_buffers(format, input_buffers_, output_buffers_) != 0) {
    load_text(text_no_memory);
    return ASE_InvalidMode;
  }
  const bool reset_for_rate = size_query_state_ == 2;

  // Written only when it changes, so two hosts with equal sizes settle.
  const std::uint32_t rate_hz = common::bit_to_rate(rate_bit);
  if (rate_hz != 0) {
    const auto tenths = static_cast<std::uint32_t>(static_cast<std::uint64_t>(bufferSize) * 10000 / rate_hz);
    if (settings_->read(asio_setting_buffer_size) != tenths) settings_->write(asio_setting_buffer_size, tenths);
  }

  active_inputs_ = inputs;
  active_outputs_ = outputs;
  for (std::int32_t i = 0; i < numChannels; ++i) {
    ASIOBufferInfo& info = bufferInfos[i];
    const bool input = info.isInput != ASIOFalse;
    auto* first = static_cast<std::uint8_t*>((input ? input_buffers_ : output_buffers_)[info.channelNum]);
    const std::size_t half = std::size_t{sample_bytes_of(engine_->channel_format(input, info.channelNum))} *
                             static_cast<std::size_t>(bufferSize);
    if (first == nullptr || half == 0) {
      load_text(text_no_memory);
      return ASE_InvalidMode;
    }
    std::memset(first, 0, half * 2);
    info.buffers[0] = first;
    info.buffers[1] = first + half;
  }

  time_info_mode_ = host_time_info;
  time_ = {};
  if (time_info_mode_) {
    time_.timeInfo.speed = 1.0;
    time_.timeInfo.sampleRate = sample_rate_;
    time_.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
    time_.timeCode.speed = 1.0;
  }
  pending_time_flags_ = 0;

  const int primed = engine_->prime();
  if (primed != 0) load_text(text_invalid_mode);
  if (reset_for_rate) {
    // The rate changed after the host read the sizes.
    unlocked_part(lock, [&] { ask_host_for_reset(); });
  }
  return primed == 0 ? ASE_OK : ASE_HWMalfunction;
}

ASIOError AsioDriver::dispose_locked(std::unique_lock<std::mutex>& lock) {
  if (state_ == 3) stop_locked(lock);
  reap_buffer_thread(lock);
  if (active_inputs_ == 0 && active_outputs_ == 0) return ASE_InvalidMode;
  engine_->release_buffers(input_buffers_, output_buffers_);
  std::memset(input_buffers_, 0, sizeof input_buffers_);
  std::memset(output_buffers_, 0, sizeof output_buffers_);
  if (rate_change_pending_.exchange(false)) {
    const std::uint32_t rate_bit = rate_bit_of(sample_rate_);
    unlocked_part(lock, [&] { engine_->apply_rate(rate_bit); });
  }
  callbacks_ = nullptr;
  active_inputs_ = active_outputs_ = 0;
  state_ = 1;
  return ASE_OK;
}

ASIOError AsioDriver::disposeBuffers() {
  if (!needs_channels()) return ASE_NotPresent;
  std::unique_lock lock(lock_);
  settle(lock);
  if (state_ == 0 || state_ == 1) return ASE_OK;
  return dispose_locked(lock);
}

ASIOError AsioDriver::start() {
  std::unique_lock lock(lock_);
  settle(lock);
  reap_buffer_thread(lock);
  if (state_ != 2 || (active_inputs_ == 0 && active_outputs_ == 0)) return ASE_NotPresent;
  if (engine_->enable() != 0) {
    load_text(text_cannot_start);
    return ASE_NotPresent;
  }
  last_block_time_ = -1;
  sample_position_ = 0;
  half_index_ = 1;
  stop_flag_ = false;
  platform::objects::reset_event(stop_event_);
  state_ = 3;
  auto thread = std::make_unique<platform::thread>();
  if (!thread->start("asio buffer switch", [this] { buffer_switch_loop(); },
                     platform::thread_priority::time_critical)) {
    // No thread would call the host: the block is disarmed again and the
    // buffers stay ready for another start.
    stop_flag_ = true;
    state_ = 2;
    engine_->disable();
    load_text(text_cannot_start);
    return ASE_HWMalfunction;
  }
  buffer_thread_ = std::move(thread);
  settings_->start_watcher(this);
  return ASE_OK;
}

ASIOError AsioDriver::stop_locked(std::unique_lock<std::mutex>& lock) {
  if (state_ != 3) return ASE_OK;
  stop_flag_ = true;
  platform::objects::set_event(stop_event_);
  const int disarmed = engine_->disable();
  state_ = 2;
  // The buffer thread leaves its wait within one attempt; a stop called from
  // inside a host callback on that thread leaves it to end on its own, and
  // the next operation that needs it gone joins it.
  std::unique_ptr<platform::thread> thread;
  if (buffer_thread_ && !on_buffer_thread()) thread = std::move(buffer_thread_);
  unlocked_part(lock, [&] {
    settings_->stop_watcher();
    if (thread) thread->wait_for_end(platform::infinite_ms);
  });
  return disarmed == 0 ? ASE_OK : ASE_NotPresent;
}

ASIOError AsioDriver::stop() {
  // Another stop in progress has already left state 3.
  if (state_ != 3) return ASE_OK;
  std::unique_lock lock(lock_);
  return stop_locked(lock);
}
