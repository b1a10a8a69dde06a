#pragma once
// The generic audio device object: one per kernel streaming device. It owns
// the device mutex, the sessions with their notification queue list, the
// engine list, the private request table and the staged reset; a concrete
// device (the USB device) supplies the hardware side through the virtual
// operations.
//
// Who owns a staged reset: the session that ran stage 1 (its close finishes
// the stages), or the power path from a sleep until the wake has run stage
// 3; while the power path owns it, user mode's stages answer busy.
//
// Teardown: a device that owns the workers its sessions use calls
// release_sessions() first in its destructor, so that queues and
// direct-stream clients go while those workers still exist.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/records.h"
#include "common/status.h"
#include "platform/ks/ks.h"
#include "platform/registry/registry_store.h"
#include "usb/filter_context.h"
#include "usb/filter_descriptors.h"
#include "usb/filter_factory_host.h"
#include "usb/kernel_locks.h"
#include "usb/notification_queue_list.h"
#include "usb/parameter_tables.h"
#include "usb/request_workers.h"
#include "usb/stream_engine.h"

namespace usb {

using common::nt_status;

// Number of filter kinds counted for names: wave, MIDI, S/PDIF out and in, other.
inline constexpr std::size_t filter_counter_count = 7;

// What a device answers for an operation it lacks.
inline constexpr nt_status no_operation = common::status_device_failure;

// Device power states.
inline constexpr std::uint32_t power_state_on = 1;

// The owner of a staged reset that the power path runs; never a session id.
inline constexpr std::uint32_t reset_owner_power = 0xFFFFFFFF;

struct device_capabilities {
  bool removable = false;
  bool surprise_removal_ok = false;
};

class AudioDevice {
 public:
  AudioDevice();
  virtual ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  std::uint32_t stamp() const { return stamp_.load(std::memory_order_acquire); }
  bool hardware_initialised() const { return hardware_initialised_.load(std::memory_order_acquire); }

  // Hardware side.
  virtual nt_status hardware_init() = 0;
  virtual void hardware_release() = 0;
  virtual void load_parameters(std::uint32_t mask) = 0;

  // Filters.
  virtual nt_status create_filter_factory(std::uint32_t kind, const void* descriptor,
                                          const std::shared_ptr<stream_engine>& engine);
  // Builds the kind's filter descriptor for the engine and publishes it.
  virtual nt_status create_filter(const std::shared_ptr<stream_engine>& engine);
  // The engine's filter offers its current rate and channels again (after
  // its pin-side format changed). Device mutex.
  void refresh_filter_ranges(const stream_engine& engine);

  virtual nt_status check_client_id(std::string_view text);
  // Engine part of the record; a device adds its own fields.
  virtual void get_device_info(const stream_engine& engine, common::device_info& info);
  // The device's name from "custom_name"; fails when it cannot be read.
  virtual nt_status get_device_name(char16_t (&name)[64]);
  virtual void purge_engines() = 0;
  virtual std::uint32_t get_mute_wdm() { return 0; }
  virtual std::uint32_t get_mute_asio() { return 0; }
  virtual nt_status get_buffer_limits(std::uint32_t rate_bit, std::uint32_t& minimum, std::uint32_t& maximum,
                                      std::uint32_t& preferred, std::uint32_t& granularity) = 0;

  // Parameters.
  virtual nt_status get_device_parameter(std::string_view name, std::uint32_t requested_type, std::uint8_t* data,
                                         std::uint32_t capacity, std::uint32_t& type, std::uint32_t& length);
  virtual nt_status get_driver_parameter(std::string_view name, std::uint32_t requested_type, std::uint8_t* data,
                                         std::uint32_t capacity, std::uint32_t& type, std::uint32_t& length);
  virtual nt_status set_device_parameter(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                         std::uint32_t length);
  virtual nt_status set_driver_parameter(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                         std::uint32_t length);
  virtual nt_status delete_device_parameter(std::string_view name);
  virtual nt_status delete_driver_parameter(std::string_view name);
  virtual nt_status get_parameter_descriptor(std::uint32_t kind, std::uint32_t index,
                                             common::ru_param_descriptor& descriptor);
  // Opens the device's hardware parameter key.
  virtual nt_status open_device_key(std::uint32_t access, platform::registry::key_handle& key);

  // Staged reset: stages 1, 2, 3 in order.
  virtual nt_status reset_stage(std::uint32_t stage);
  // A stage that user mode asks for through a session: busy while the power
  // path owns the reset; a stage 1 that succeeds makes the session the owner.
  nt_status reset_stage_for_session(FilterContext& session, std::uint32_t stage);
  virtual nt_status on_marked_session_closed(FilterContext& session);
  virtual nt_status vendor_request_dispatch(FilterContext& session, stream_engine& engine, const std::uint8_t* payload,
                                            std::uint8_t* output, std::uint32_t payload_length,
                                            std::uint32_t output_length, std::uint32_t& returned);
  virtual nt_status get_group_status(std::uint32_t token, std::uint32_t count, common::device_status_t* entries,
                                     std::uint32_t& written) = 0;
  virtual nt_status get_streaming_status(common::streaming_status_t& status) = 0;

  // Rates and clocks.
  virtual std::uint32_t get_samplerate_mask(const stream_engine& engine) { return engine.rate_mask(); }
  virtual std::uint32_t get_samplerate(const stream_engine& engine) { return engine.current_rate(); }
  virtual nt_status set_samplerate(stream_engine& engine, std::uint32_t rate_hz);
  virtual std::uint32_t get_clocksource_mask(const stream_engine& engine);
  // Fills the clock status and answers the current clock source.
  virtual std::uint32_t get_clock_status(const stream_engine& engine, common::clock_status_t& status);
  virtual nt_status set_clocksource(stream_engine& engine, std::uint32_t source);
  virtual nt_status get_clocksource_name(const stream_engine& engine, std::uint32_t source, char (&name)[64]);
  virtual nt_status set_direct_buffer_size(std::int32_t frames, std::int32_t rate, std::uint32_t flag);
  virtual nt_status get_latencies(common::latency_info_t& latencies);
  virtual nt_status set_input_monitoring(stream_engine& engine, const std::int32_t (&values)[5]);
  virtual nt_status describe_channel(stream_engine& engine, std::uint32_t index, common::channel_info_t& info);
  virtual nt_status get_device_info_ex(common::device_info_ex& info);

  // Plug and Play and power.
  virtual nt_status start() { return common::status_success; }
  virtual nt_status post_start() { return common::status_success; }
  virtual nt_status query_stop() { return common::status_success; }
  virtual void cancel_stop() {}
  virtual void stop() {}
  virtual nt_status query_remove() { return common::status_success; }
  virtual void cancel_remove() {}
  virtual void remove();
  virtual void query_capabilities(device_capabilities& capabilities);
  virtual void surprise_removal() { remove(); }
  virtual nt_status query_power() { return common::status_success; }
  virtual void set_power(std::uint32_t new_state, std::uint32_t old_state);

  // The private request table.
  virtual nt_status control_dispatch(FilterContext& session, stream_engine& engine, std::uint32_t code,
                                     const std::uint8_t* payload, std::uint8_t* output, std::uint32_t payload_length,
                                     std::uint32_t output_length, std::uint32_t& returned);

  // Audio node controls this driver does not have.
  virtual nt_status set_mute() { return common::status_unsuccessful; }
  virtual nt_status get_mute() { return common::status_unsuccessful; }
  virtual nt_status set_volume() { return common::status_unsuccessful; }
  virtual nt_status get_volume() { return common::status_unsuccessful; }

  // Sessions: opened and closed with each filter handle.
  nt_status open_session(std::shared_ptr<stream_engine> engine, std::uint32_t filter, std::uint32_t& session_id);
  void close_session(std::uint32_t session_id);
  std::shared_ptr<FilterContext> find_session(std::uint32_t session_id) const;
  std::size_t session_count() const;
  // Ends every session's notification queue and direct-stream client; the
  // sessions stay until their handles close.
  void release_sessions();
  notification_queue_list& session_queues() { return session_queues_; }

  // Locks, in this order.
  class_device_lock& device_lock() { return class_device_lock_; }
  device_mutex_type& device_mutex() { return device_mutex_; }

  std::uint32_t current_reset_stage() const { return reset_stage_.load(std::memory_order_acquire); }
  // Between a sleep and the wake that follows it.
  bool powered_down() const { return powered_down_.load(std::memory_order_acquire); }
  // Plug and Play start and stop end any staged reset.
  void clear_reset_stage();

  void set_workers(const request_workers& workers) { workers_ = workers; }
  const request_workers& workers() const { return workers_; }
  void set_factory_host(filter_factory_host* host) { factory_host_ = host; }
  void set_device_key_path(std::u16string path) { device_key_path_ = std::move(path); }
  // Links the object to its class-layer device: the class device lock, the
  // hardware key and power reports go through it.
  void attach(ks::ks_device* device);
  ks::ks_device* class_device() const { return class_device_; }

  // Engines, newest first; the device mutex guards the list.
  const std::vector<std::shared_ptr<stream_engine>>& engines() const { return engines_; }
  void add_engine(std::shared_ptr<stream_engine> engine);
  // Unlinks the engine: its factory is disabled and it is marked gone; it
  // lives on while sessions, pins or buffers hold it.
  void unlink_engine(const std::shared_ptr<stream_engine>& engine);

 protected:
  void set_hardware_initialised(bool initialised) {
    hardware_initialised_.store(initialised, std::memory_order_release);
  }
  // Tables whose defaults answer a missing value; none in the base device.
  virtual std::span<const ParamTableEntry> device_parameter_defaults() const { return {}; }
  virtual std::span<const ParamTableEntry> driver_parameter_defaults() const { return {}; }
  // The power sequence of a device that stops and restarts streaming through
  // the reset stages (ignored at raised level); on_power_event tells the
  // device's client of each step (events 5 to 8). A sleep takes over a reset
  // that user mode began and brings it to stage 2; the wake runs stage 3.
  void run_power_change(std::uint32_t new_state, std::uint32_t old_state);
  virtual void on_power_event(std::uint32_t event) { (void)event; }

 private:
  nt_status run_reset_stage(std::uint32_t stage);
  void finish_abandoned_reset(std::uint32_t session_id);
  void destroy_session_locked(FilterContext& session);
  void release_session_workers_locked(FilterContext& session);
  void enter_low_power();
  void leave_low_power();

  std::atomic<std::uint32_t> stamp_{0};
  std::atomic<bool> hardware_initialised_{false};
  class_device_lock class_device_lock_;
  device_mutex_type device_mutex_{platform::kernel::lock_class::device_mutex};
  std::atomic<std::uint32_t> reset_stage_{0};
  // Session that ran stage 1, reset_owner_power, or 0; device mutex.
  std::uint32_t reset_owner_ = 0;
  std::atomic<bool> powered_down_{false};
  std::uint32_t filter_counters_[filter_counter_count] = {};

  mutable std::mutex sessions_mutex_;
  std::unordered_map<std::uint32_t, std::shared_ptr<FilterContext>> sessions_;
  notification_queue_list session_queues_;
  std::uint32_t next_session_id_ = 1;

  std::vector<std::shared_ptr<stream_engine>> engines_;
  // The descriptor of each linked engine's filter (freed with the factory).
  std::unordered_map<const stream_engine*, filter_descriptor_set*> filter_descriptors_;
  request_workers workers_;
  filter_factory_host* factory_host_ = nullptr;
  std::u16string device_key_path_;
  ks::ks_device* class_device_ = nullptr;
};

}  // namespace usb
