/*
 * Builds the benchmarks' streaming setup: the driver, whose engine gets its buffers from a
 * kernel_side's direct-stream block, fed by a fake interface. answer() creates the block and
 * channel buffers when the engine asks for them, and flip() plays one transfer crossing a half.
 * The rig constructor sets the sync mode, creates the driver, keeps the kernel flipping while
 * createBuffers primes, then starts the stream. Static ASIO callbacks reach the rig through
 * live_rig, so only one rig may exist at a time.
 */
#include "bench/ruasio/stream_rig.h"

#include <stdlib.h>

#include <thread>

#include "common/product_identity.h"
#include "common/sample_rates.h"
#include "platform/core/clock.h"
#include "platform/core/machine_root.h"
#include "platform/core/process.h"
#include "platform/kernel/user_event.h"
#include "platform/registry/registry.h"
#include "ruasio/asio_driver.h"
#include "ruasio/asio_stream_engine.h"

namespace ruasio_bench {
namespace {

// Set while a rig exists; the static callbacks have no user data, so they find their rig here.
std::atomic<stream_rig*> live_rig{nullptr};

// Bit channel % 8 of byte channel / 8: channel 10 is bit 2 of byte 1.
bool mask_bit(const std::uint8_t* mask, std::size_t channel) { return (mask[channel / 8] >> (channel % 8)) & 1; }

void set_driver_option(const char* name, std::uint32_t value) {
  platform::scoped_reg_key key;
  if (platform::reg_create_key(platform::hkey_local_machine, common::asio_driver_key,
                               platform::registry::key_all_access, key.out()) == platform::registry::error_success)
    platform::reg_set_dword(key.get(), name, value);
}

}  // namespace

scoped_machine::scoped_machine() {
  // mkdtemp fills in the Xs in place; on failure root_ stays empty, so nothing is set up and
  // nothing is removed later.
  char pattern[] = "/tmp/yelt-ruasio-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  root_ = pattern;
  platform::set_up_machine(root_);
  setenv(platform::machine_root_variable, root_.c_str(), 1);
}

scoped_machine::~scoped_machine() {
  std::error_code ignored;
  if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

// ---- The kernel's side

kernel_side::~kernel_side() {
  // block_ is only set once answer() has fully succeeded, so a failed answer leaves nothing to
  // remove here.
  if (usb::DirectClientBlock* block = block_.load()) {
    block->remove_client(entry_);
    usb::DirectClientBlock::destroy(block);
  }
}

int kernel_side::answer(common::direct_buffers_request& request) {
  // A second request fails, as there is only one client.
  if (block_.load() != nullptr) return 1;  // one client
  std::shared_ptr<platform::kernel::user_event> event;
  // In event mode the event handle is resolved to a kernel reference before the block is made; in
  // polling mode the reference stays empty.
  if (request.sync_mode == common::sync_mode_event &&
      platform::kernel::reference_user_event(platform::current_process(), request.event_handle, event) != 0)
    return 1;
  usb::DirectClientBlock* block = usb::DirectClientBlock::create(
      1, {request.sync_mode, request.initial_flip_counter, request.event_handle}, std::move(event));
  if (block == nullptr) return 1;
  block->add_client(1, entry_);
  length_ = request.format.buffer_length;
  // For each channel in order, an input buffer and then an output buffer are mapped if that
  // direction's mask bit is set.
  for (std::size_t c = 0; c < common::max_direct_channels; ++c)
    for (const bool input : {true, false}) {
      if (!mask_bit(input ? request.format.input_mask : request.format.output_mask, c)) continue;
      buffers_.push_back(usb::mapped_buffer::create(length_));
      if (!buffers_.back()) return 1;
      (input ? request.input_buffers : request.output_buffers)[c] = buffers_.back()->user_address();
    }
  request.block_handle = 1;
  request.page_address = block->page_address();
  // length_ / 8 frames per half: length_ 2048 gives 256, so one half lasts 256 * ticks_per_second
  // / 48000 ticks.
  half_ticks_ = std::int64_t{length_ / 8} * platform::ticks_per_second / bench_rate;
  // Each flip advances this by one half before synchronising.
  end_time_ = 10 * platform::ticks_per_second;
  block_.store(block);
  return 0;
}

bool kernel_side::flip(bench_clock::time_point* flipped_at) {
  usb::DirectClientBlock* block = block_.load();
  if (block == nullptr) return false;
  // Restarting at half 1 lets the next running page take the halves in the same order from its
  // start.
  if (!block->running()) {
    block->forget_half(entry_);
    next_half_ = 1;
    return false;
  }
  if (!block->cross_half(entry_, next_half_, next_half_ * static_cast<std::int32_t>(length_ / 8), true)) return false;
  end_time_ += half_ticks_;
  std::int64_t restart = 0;
  // Stamped after the half is reported but before synchronise, so the span includes setting the
  // event.
  if (flipped_at != nullptr) *flipped_at = bench_clock::now();
  block->synchronise(entry_, true, end_time_, length_, restart);
  // Alternates 1, 0, 1, 0.
  next_half_ ^= 1;
  return true;
}

common::stream_sync_block* kernel_side::page() const {
  usb::DirectClientBlock* block = block_.load();
  return block == nullptr ? nullptr
                          : static_cast<common::stream_sync_block*>(platform::kernel::user_pointer(block->page_address()));
}

// ---- The driver

stream_rig::stream_rig(std::int32_t frames, std::uint32_t sync_mode, switch_handler on_switch)
    : on_switch_(std::move(on_switch)) {
  // Published before the driver exists, so callbacks made while it is created find the rig.
  live_rig.store(this);
  set_driver_option("sync_mode", sync_mode);
  ruasio_test::fake_interface_answers answers;
  answers.info = {1, 1, bench_channels, bench_channels, common::rate_bit_44100 | common::rate_bit_48000, 0x4};
  answers.format.format.answer_rate = bench_rate;
  answers.limits = {};
  // The engine's buffer request goes to the kernel side, which creates the block and buffers.
  calls_.answer_create = [this](const std::string&, common::direct_buffers_request& request) {
    return kernel_.answer(request);
  };
  // The engine is handed over to the driver; engine_ only keeps a pointer to it.
  driver_ = new AsioDriver([this, answers] {
    auto engine = std::make_unique<AsioStreamEngine>(ruasio_test::fake_opener({answers}, &calls_));
    engine_ = engine.get();
    return engine;
  });
  // On failure started_ stays false, and the destructor still releases the driver.
  if (driver_->init(nullptr) != ASIOTrue) return;
  // Entries 0 and 1 are input channels 0 and 1; entries 2 and 3 are output channels 0 and 1.
  for (int c = 0; c < 2 * bench_channels; ++c)
    infos_[c] = {c < bench_channels ? ASIOTrue : ASIOFalse, c % bench_channels, {}};

  // The kernel streams while the driver primes its buffers; polling takes
  // one half before the next comes, so none is left over.
  std::atomic<bool> primed{false};
  std::thread streaming([&] {
    while (!primed.load()) {
      const common::stream_sync_block* page = kernel_.page();
      // Polling only flips while the counter is 0, so the engine takes each half before another
      // comes; event mode flips every pass.
      if (sync_mode == common::sync_mode_event || page == nullptr ||
          __atomic_load_n(&page->flip_counter, __ATOMIC_ACQUIRE) == 0)
        kernel_.flip();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const ASIOError created = driver_->createBuffers(infos_, 2 * bench_channels, frames, &callbacks_);
  // Set whatever createBuffers returned, so the thread is always joined before its captured locals
  // go away.
  primed.store(true);
  streaming.join();
  if (created != ASE_OK) return;
  // A signal in the inputs, as if the device had played one.
  for (int c = 0; c < bench_channels; ++c)
    for (int half = 0; half < 2; ++half)
      for (std::int32_t i = 0; i < frames; ++i)
        buffer(true, c, half)[i] = static_cast<std::int32_t>((static_cast<std::uint32_t>(i + c) * 2654435761u) & ~0xFFu);
  // Baseline taken after priming, so resyncs() counts only those after start.
  resyncs_at_start_ = engine_->sync().resyncs();
  started_ = driver_->start() == ASE_OK;
}

stream_rig::~stream_rig() {
  if (driver_ != nullptr) {
    driver_->stop();
    driver_->disposeBuffers();
    driver_->Release();
  }
  // Cleared last, so callbacks made during stop still reach the rig.
  live_rig.store(nullptr);
}

platform::handle stream_rig::engine_event() const { return engine_ != nullptr ? engine_->event() : 0; }

std::int32_t* stream_rig::buffer(bool input, int channel, int half) const {
  // Output channel 1 is infos_[3].
  return static_cast<std::int32_t*>(infos_[(input ? 0 : bench_channels) + channel].buffers[half]);
}

std::uint32_t stream_rig::resyncs() const {
  return engine_ != nullptr ? engine_->sync().resyncs() - resyncs_at_start_ : 0;
}

// A buffer switch without time info is passed to the same handler with a null time.
void stream_rig::buffer_switch(std::int32_t index, ASIOBool) { buffer_switch_time_info(nullptr, index, ASIOTrue); }

ASIOTime* stream_rig::buffer_switch_time_info(ASIOTime* time, std::int32_t index, ASIOBool) {
  if (stream_rig* rig = live_rig.load(); rig != nullptr && rig->on_switch_) rig->on_switch_(time, index);
  return time;
}

std::int32_t stream_rig::asio_message(std::int32_t selector, std::int32_t value, void*, double*) {
  switch (selector) {
    case kAsioSelectorSupported:
      // Only reset requests and time info are reported as supported.
      return value == kAsioResetRequest || value == kAsioSupportsTimeInfo ? 1 : 0;
    case kAsioSupportsTimeInfo:
      return 1;
    case kAsioResetRequest:
      if (stream_rig* rig = live_rig.load()) rig->reset_requests_.fetch_add(1);
      return 1;
    default:
      return 0;
  }
}

}  // namespace ruasio_bench
