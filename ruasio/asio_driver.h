#pragma once
// The ASIO driver object: one per object a host creates through COM. It
// checks every host call against its state (0 created, 1 initialised,
// 2 buffers created, 3 running), leaves the device work to its engine,
// runs the buffer-switch thread that calls the host for each half, shows
// its presence to the control panel (a named mutex and a posted message)
// and asks the host for a reset when the device or the settings change.
//
// Threads and locks: host calls on the host's threads; the buffer-switch
// thread from start to stop; the settings watcher and the engine's reset
// watcher call the two listener operations on their own threads, holding
// a reference for the call. One lock serialises init, createBuffers,
// disposeBuffers, start, stop and destruction (the listeners' stop too);
// it is never held while the host is called or a thread is joined: those
// parts run with the lock released while the other serialised operations
// wait. No thread joins itself.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/asio/asio.h"
#include "platform/com/reference_count.h"
#include "platform/core/handle_table.h"
#include "platform/core/thread.h"
#include "ruasio/asio_engine.h"
#include "ruasio/asio_settings_channel.h"
#include "ruasio/published_wait.h"
#include "ruaudapi/ruaudapi.h"

inline constexpr std::int32_t asio_driver_version = 3501;
inline constexpr std::uint32_t control_panel_message = 0x541;

using asio_engine_factory = std::function<std::unique_ptr<AsioEngine>()>;

// The engine a driver made through COM gets: the device API's interfaces.
std::unique_ptr<AsioEngine> make_stream_engine();

class AsioDriver final : public IASIO, public AsioSettingsListener, public DeviceNotificationHandler {
 public:
  explicit AsioDriver(asio_engine_factory make_engine = make_stream_engine);

  // Unknown.
  platform::com::HRESULT QueryInterface(platform::com::REFIID iid, void** object) override;
  platform::com::ULONG AddRef() override;
  platform::com::ULONG Release() override;

  // ASIO.
  ASIOBool init(void* sysHandle) override;
  void getDriverName(char* name) override;
  std::int32_t getDriverVersion() override;
  void getErrorMessage(char* string) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError getChannels(std::int32_t* numInputChannels, std::int32_t* numOutputChannels) override;
  ASIOError getLatencies(std::int32_t* inputLatency, std::int32_t* outputLatency) override;
  ASIOError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize,
                          std::int32_t* granularity) override;
  ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
  ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getClockSources(ASIOClockSource* clocks, std::int32_t* numSources) override;
  ASIOError setClockSource(std::int32_t reference) override;
  ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override;
  ASIOError getChannelInfo(ASIOChannelInfo* info) override;
  ASIOError createBuffers(ASIOBufferInfo* bufferInfos, std::int32_t numChannels, std::int32_t bufferSize,
                          ASIOCallbacks* callbacks) override;
  ASIOError disposeBuffers() override;
  ASIOError controlPanel() override;
  ASIOError future(std::int32_t selector, void* opt) override;
  ASIOError outputReady() override;

  // Listeners.
  void on_setting_changed(int index) override;
  void on_device_reset() override;

  int state() const { return state_.load(); }
  // The buffer thread's pause between the callbacks after a drop-out.
  const published_wait& dropout_wait() const { return dropout_wait_; }

  static const char* presence_mutex_name();

 private:
  // Released only through Release.
  ~AsioDriver();

  void load_text(int id);
  bool needs_channels();  // false after loading text 202
  std::int32_t ask_host_for_reset();
  void buffer_switch_loop();
  void switch_half();
  void show_dropout_box();
  void post_to_control_panel();

  // The long parts of serialised operations run here without the lock.
  void settle(std::unique_lock<std::mutex>& lock);
  template <class Part>
  void unlocked_part(std::unique_lock<std::mutex>& lock, Part&& part);
  bool on_buffer_thread() const;
  // Joins an ended or stopping buffer thread (detaches it on itself).
  void reap_buffer_thread(std::unique_lock<std::mutex>& lock);
  ASIOError stop_locked(std::unique_lock<std::mutex>& lock);
  ASIOError dispose_locked(std::unique_lock<std::mutex>& lock);

  platform::com::reference_count references_;

  std::atomic<bool> rate_change_pending_{false};
  std::atomic<bool> stop_flag_{false};
  int half_index_ = 1;  // the buffer thread's
  std::unique_ptr<platform::thread> buffer_thread_;
  std::atomic<std::int32_t> buffer_size_{0};
  std::uint32_t supported_rates_ = 0;
  double sample_rate_ = 0.0;
  ASIOTime time_{};  // the buffer thread's while running
  std::atomic<std::uint32_t> pending_time_flags_{0};
  bool time_info_mode_ = false;
  std::int32_t input_count_ = 0;
  std::int32_t output_count_ = 0;
  std::int32_t active_inputs_ = 0;
  std::int32_t active_outputs_ = 0;
  std::mutex text_mutex_;
  char error_text_[128] = {};
  std::int64_t last_block_time_ = -1;  // the buffer thread's
  std::atomic<std::int64_t> sample_position_{0};
  ASIOBool direct_process_ = ASIOTrue;
  std::atomic<int> state_{0};
  int size_query_state_ = 0;
  std::atomic<ASIOCallbacks*> callbacks_{nullptr};
  asio_engine_factory make_engine_;
  std::unique_ptr<AsioEngine> engine_;
  std::unique_ptr<AsioSettingsChannel> settings_;
  platform::handle presence_ = 0;
  platform::handle stop_event_ = 0;
  published_wait dropout_wait_;
  void* input_buffers_[asio_max_channels] = {};
  void* output_buffers_[asio_max_channels] = {};

  std::mutex lock_;
  std::condition_variable settled_;
  bool busy_ = false;  // a serialised operation runs without the lock
};

inline void AsioDriver::settle(std::unique_lock<std::mutex>& lock) {
  settled_.wait(lock, [this] { return !busy_; });
}

template <class Part>
void AsioDriver::unlocked_part(std::unique_lock<std::mutex>& lock, Part&& part) {
  busy_ = true;
  lock.unlock();
  part();
  lock.lock();
  busy_ = false;
  settled_.notify_all();
}

// COM's creation function for the driver's class.
platform::com::IUnknown* create_asio_driver(platform::com::IUnknown* outer, platform::com::HRESULT* result);
