/*
 * Implements the base behaviour of a USB audio device: a kernel streaming filter factory per
 * stream engine, registry-backed parameters, a table of user-mode sessions, and a three-stage
 * reset in which stages 1 and 2 stop the device and stage 3 starts it again. A reset belongs to
 * the session that began it or, across a sleep, to the power path; closing the owning session or
 * waking up finishes it. Where both locks are taken, class_device_lock_ comes before
 * device_mutex_, and sessions_mutex_ only guards the session map and is released before
 * device_mutex_ is taken. Many hooks answer no_operation or a fixed value as defaults.
 */
#include "usb/audio_device.h"

#include <algorithm>
#include <cstring>

#include "common/bounded_text.h"
#include "common/package_constants.h"
#include "common/text_compare.h"
#include "platform/core/process.h"
#include "platform/kernel/pool.h"
#include "platform/registry/nt_registry.h"
#include "usb/device_naming.h"
#include "usb/parameter_registry.h"
#include "usb/pin_context.h"

namespace usb {
namespace reg = platform::registry;

namespace {
// Pool tag for every FilterContext that open_session allocates.
constexpr std::uint32_t filter_context_pool_tag = 0x78746346;  // "Fctx"

// The kernel streaming proxy that user mode opens the filters through.
constexpr std::u16string_view ks_proxy_class_id = u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}";

// The text is copied so c_str supplies a terminator; the REG_SZ length counts it, so 5 characters
// store 12 bytes.
void write_string_value(reg::key_handle key, std::u16string_view name, std::u16string_view text) {
  std::u16string stored(text);
  reg::nt_set_value_key(key, name, reg::reg_sz, stored.c_str(),
                        static_cast<std::uint32_t>((stored.size() + 1) * sizeof(char16_t)));
}
}  // namespace

// Marks the object live; the destructor sets it back to 0 once sessions are released.
AudioDevice::AudioDevice() { stamp_.store(audio_device_stamp, std::memory_order_release); }

AudioDevice::~AudioDevice() {
  // A derived device that owns workers has done this already.
  release_sessions();
  stamp_.store(0, std::memory_order_release);
}

void AudioDevice::release_sessions() {
  // The map is copied under sessions_mutex_ and released before device_mutex_ is taken; the
  // sessions stay in the map, only their workers go.
  std::vector<std::shared_ptr<FilterContext>> open;
  {
    std::lock_guard lock(sessions_mutex_);
    for (auto& [id, session] : sessions_) open.push_back(session);
  }
  lock_scope mutex(device_mutex_);
  for (auto& session : open) release_session_workers_locked(*session);
}

// Caller holds device_mutex_; the queue is unlinked from session_queues_ before it is freed.
void AudioDevice::release_session_workers_locked(FilterContext& session) {
  session.direct_client.reset();
  if (session.queue) {
    session_queues_.unlink(session.queue.get());
    session.queue.reset();
  }
}

// Filters -------------------------------------------------------------------

nt_status AudioDevice::create_filter_factory(std::uint32_t kind, const void* descriptor,
                                             const std::shared_ptr<stream_engine>& engine) {
  const filter_kind_naming naming = naming_of_filter_kind(kind);
  // Each kind's counter advances even if the factory is never made, so the second filter of a kind
  // gets 2.
  const std::u16string reference = format_reference_string(naming.name, ++filter_counters_[naming.counter]);
  std::fill(std::begin(engine->name), std::end(engine->name), '\0');
  // The reference is narrowed character by character into the zeroed name, truncated so a
  // terminating zero always remains.
  for (std::size_t i = 0; i < reference.size() && i < sizeof engine->name - 1; ++i)
    engine->name[i] = static_cast<char>(reference[i]);
  if (!factory_host_) return common::status_unsuccessful;

  std::uint32_t factory = 0;
  nt_status status = factory_host_->create_factory(kind, reference, descriptor, factory);
  if (!common::nt_success(status)) return status;
  // Set only on success; create_filter reads a factory of 0 as failure.
  engine->factory = factory;

  const std::u16string label = filter_label(reference, engine->label());
  reg::key_handle key = 0;
  // The friendly name and proxy class are best effort; failing to open the interface key does not
  // fail creation.
  if (common::nt_success(factory_host_->open_interface_key(factory, key))) {
    char16_t device_name[64] = {};
    get_device_name(device_name);
    write_string_value(key, u"FriendlyName", friendly_name(device_name, label));
    write_string_value(key, u"CLSID", ks_proxy_class_id);
    reg::nt_close_key(key);
  }
  factory_host_->set_context(factory, engine);
  return factory_host_->enable(factory);
}

namespace {
// Adapts free_filter_descriptor to the callback keep_with_factory takes.
void release_filter_descriptor(void* item) { free_filter_descriptor(static_cast<filter_descriptor_set*>(item)); }

// The engine's current channels, rate and sample format mask, from which the descriptor's PCM
// ranges are built.
pcm_range_source range_source_of(const stream_engine& engine) {
  format_record format;
  engine.get_format(format);
  return {format.channels, format.rate, format.sample_format_mask};
}
}  // namespace

// The kind's descriptor, built for the engine and freed with its factory.
nt_status AudioDevice::create_filter(const std::shared_ptr<stream_engine>& engine) {
  if (!factory_host_) return common::status_unsuccessful;
  filter_descriptor_set* descriptor =
      create_filter_descriptor(engine->filter_kind(), range_source_of(*engine), driver_filter_behaviour());
  if (!descriptor) return common::status_insufficient_resources;
  const nt_status status = create_filter_factory(engine->filter_kind(), descriptor->descriptor(), engine);
  // Without a factory the descriptor is freed here; otherwise the factory host owns it, and
  // filter_descriptors_ keeps only a pointer for refresh_filter_ranges.
  if (engine->factory == 0) {
    free_filter_descriptor(descriptor);
    return status;
  }
  factory_host_->keep_with_factory(engine->factory, descriptor, release_filter_descriptor);
  filter_descriptors_[engine.get()] = descriptor;
  return status;
}

void AudioDevice::refresh_filter_ranges(const stream_engine& engine) {
  auto it = filter_descriptors_.find(&engine);
  // Engines with no descriptor, such as those whose factory failed, are skipped.
  if (it != filter_descriptors_.end()) it->second->update_pcm_ranges(range_source_of(engine));
}

// New engines go to the front, so engines_ lists the newest first.
void AudioDevice::add_engine(std::shared_ptr<stream_engine> engine) { engines_.insert(engines_.begin(), std::move(engine)); }

void AudioDevice::unlink_engine(const std::shared_ptr<stream_engine>& engine) {
  auto it = std::find(engines_.begin(), engines_.end(), engine);
  if (it == engines_.end()) return;
  // The copy keeps the engine alive after erase until on_purged returns.
  std::shared_ptr<stream_engine> unlinked = *it;
  engines_.erase(it);
  filter_descriptors_.erase(unlinked.get());
  if (unlinked->factory != 0 && factory_host_) factory_host_->disable(unlinked->factory);
  unlinked->on_purged();
}

// Identity and information ---------------------------------------------------

nt_status AudioDevice::check_client_id(std::string_view text) {
  // The comparison ignores case; any other text gets no_operation.
  return common::equals_ignoring_case(text, common::client_id_string) ? common::status_success : no_operation;
}

void AudioDevice::get_device_info(const stream_engine& engine, common::device_info& info) {
  engine.fill_device_info(info);
}

nt_status AudioDevice::get_device_name(char16_t (&name)[64]) {
  std::uint8_t data[64] = {};
  std::uint32_t type = 0, length = 0;
  const nt_status status = get_device_parameter("custom_name", common::parameter_type_bytes, data, sizeof data, type, length);
  // The name is written even when empty; an empty name returns unsuccessful after a successful
  // read, or the read's own failure status.
  const std::u16string text = custom_name_text(status, data, length, sizeof data);
  copy_wide_name(name, text);
  if (text.empty()) return common::nt_success(status) ? common::status_unsuccessful : status;
  return common::status_success;
}

// Parameters -----------------------------------------------------------------

void AudioDevice::attach(ks::ks_device* device) {
  class_device_ = device;
  // The class device lock binds to the same device the parameter key comes from.
  class_device_lock_.attach(device);
}

nt_status AudioDevice::open_device_key(std::uint32_t access, reg::key_handle& key) {
  // The device's parameters key is preferred; device_key_path_ is the fallback, and with neither
  // the open fails.
  if (class_device_) return ks::ks_open_device_parameters_key(class_device_, access, &key);
  if (device_key_path_.empty()) return common::status_unsuccessful;
  return static_cast<nt_status>(reg::nt_open_key(key, access, device_key_path_));
}

nt_status AudioDevice::get_device_parameter(std::string_view name, std::uint32_t, std::uint8_t* data,
                                            std::uint32_t capacity, std::uint32_t& type, std::uint32_t& length) {
  // The type hint is ignored; missing values come from device_parameter_defaults.
  return read_parameter(param_key_kind::device, this, name, device_parameter_defaults(), data, capacity, type, length);
}

nt_status AudioDevice::get_driver_parameter(std::string_view name, std::uint32_t, std::uint8_t* data,
                                            std::uint32_t capacity, std::uint32_t& type, std::uint32_t& length) {
  return read_parameter(param_key_kind::driver, this, name, driver_parameter_defaults(), data, capacity, type, length);
}

nt_status AudioDevice::set_device_parameter(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                            std::uint32_t length) {
  return write_parameter(param_key_kind::device, this, name, type, data, length);
}

nt_status AudioDevice::set_driver_parameter(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                            std::uint32_t length) {
  return write_parameter(param_key_kind::driver, this, name, type, data, length);
}

nt_status AudioDevice::delete_device_parameter(std::string_view name) {
  return delete_parameter(param_key_kind::device, this, name);
}

nt_status AudioDevice::delete_driver_parameter(std::string_view name) {
  return delete_parameter(param_key_kind::driver, this, name);
}

nt_status AudioDevice::get_parameter_descriptor(std::uint32_t, std::uint32_t, common::ru_param_descriptor&) {
  return no_operation;
}

// Rates, clocks and other base answers -----------------------------------------

nt_status AudioDevice::set_samplerate(stream_engine&, std::uint32_t) { return no_operation; }

// Only the internal clock exists: the mask names it alone, the status is zeroed, and selecting any
// other source is not supported.
std::uint32_t AudioDevice::get_clocksource_mask(const stream_engine&) { return common::clock_source_internal; }

std::uint32_t AudioDevice::get_clock_status(const stream_engine&, common::clock_status_t& status) {
  std::memset(&status, 0, sizeof status);
  return common::clock_source_internal;
}

nt_status AudioDevice::set_clocksource(stream_engine&, std::uint32_t source) {
  return source == common::clock_source_internal ? common::status_success : common::status_not_supported;
}

nt_status AudioDevice::get_clocksource_name(const stream_engine&, std::uint32_t source, char (&name)[64]) {
  // Only the low 16 bits name a source: 0x10002 is "S/PDIF" as 2 is.
  const char* text = clock_source_name(source);
  // Sources clock_source_name cannot name are rejected.
  if (!text) return common::status_invalid_parameter;
  common::copy_text_in(name, text);
  return common::status_success;
}

// Any direct buffer size is accepted and ignored.
nt_status AudioDevice::set_direct_buffer_size(std::int32_t, std::int32_t, std::uint32_t) {
  return common::status_success;
}
// These defaults answer no_operation for derived devices to override.
nt_status AudioDevice::get_latencies(common::latency_info_t&) { return no_operation; }
nt_status AudioDevice::set_input_monitoring(stream_engine&, const std::int32_t (&)[5]) { return no_operation; }
nt_status AudioDevice::describe_channel(stream_engine&, std::uint32_t, common::channel_info_t&) { return no_operation; }
nt_status AudioDevice::get_device_info_ex(common::device_info_ex&) { return no_operation; }
nt_status AudioDevice::on_marked_session_closed(FilterContext&) { return no_operation; }

nt_status AudioDevice::vendor_request_dispatch(FilterContext&, stream_engine&, const std::uint8_t*, std::uint8_t*,
                                               std::uint32_t, std::uint32_t, std::uint32_t&) {
  // The base device handles no vendor requests.
  return common::status_invalid_parameter;
}

// Plug and Play and power -------------------------------------------------------

void AudioDevice::remove() {
  if (!hardware_initialised()) return;
  // Clearing the stage before stopping keeps a pending reset from restarting later: with stage 0,
  // leave_low_power skips stage 3 and finish_abandoned_reset runs nothing.
  clear_reset_stage();
  stop();
}

void AudioDevice::query_capabilities(device_capabilities& capabilities) {
  capabilities.removable = true;
  capabilities.surprise_removal_ok = true;
}

void AudioDevice::set_power(std::uint32_t, std::uint32_t) {}

void AudioDevice::run_power_change(std::uint32_t new_state, std::uint32_t old_state) {
  // Only leaving the on state for a higher-numbered one, or coming back to on, does anything; a
  // change between two low-power states is ignored.
  if (old_state == power_state_on && new_state > power_state_on) {
    // At raised level the whole sleep sequence is skipped.
    if (ks::ks_at_raised_level()) return;
    on_power_event(5);
    enter_low_power();
    if (class_device_) ks::ks_device_report_power_state(class_device_, static_cast<ks::device_power_state>(new_state));
    on_power_event(6);
  } else if (old_state > power_state_on && new_state == power_state_on) {
    on_power_event(7);
    leave_low_power();
    if (class_device_) ks::ks_device_report_power_state(class_device_, ks::device_power_state::d0);
    on_power_event(8);
  }
}

// The power path takes the reset over wherever user mode left it, so that
// neither a dying owner nor a late stage 3 restarts the device while it sleeps.
void AudioDevice::enter_low_power() {
  lock_scope device_lock(class_device_lock_);
  lock_scope mutex(device_mutex_);
  reset_owner_ = reset_owner_power;
  // Stages resume after wherever the reset stands: at 0 both 1 and 2 run, at 1 only 2, at 2 none.
  for (std::uint32_t stage = reset_stage_.load(std::memory_order_acquire) + 1; stage <= 2; ++stage)
    run_reset_stage(stage);
  powered_down_.store(true, std::memory_order_release);
}

void AudioDevice::leave_low_power() {
  lock_scope device_lock(class_device_lock_);
  lock_scope mutex(device_mutex_);
  powered_down_.store(false, std::memory_order_release);
  // A Plug and Play start or stop during the sleep has ended the reset already.
  if (reset_owner_ == reset_owner_power && reset_stage_.load(std::memory_order_acquire) == 2) run_reset_stage(3);
  reset_owner_ = 0;
}

// Staged reset ---------------------------------------------------------------

void AudioDevice::clear_reset_stage() {
  lock_scope mutex(device_mutex_);
  // Takes only device_mutex_, not the class device lock.
  reset_stage_.store(0, std::memory_order_release);
  reset_owner_ = 0;
}

nt_status AudioDevice::reset_stage(std::uint32_t stage) {
  lock_scope device_lock(class_device_lock_);
  lock_scope mutex(device_mutex_);
  // Records no owner and ignores ownership, unlike reset_stage_for_session.
  return run_reset_stage(stage);
}

nt_status AudioDevice::reset_stage_for_session(FilterContext& session, std::uint32_t stage) {
  lock_scope device_lock(class_device_lock_);
  lock_scope mutex(device_mutex_);
  // While the power path owns the reset, sessions are refused.
  if (reset_owner_ == reset_owner_power) return common::status_device_busy;
  const nt_status status = run_reset_stage(stage);
  // The session that began a reset finishes it if it closes first.
  if (stage == 1 && common::nt_success(status)) reset_owner_ = session.session_id;
  return status;
}

nt_status AudioDevice::run_reset_stage(std::uint32_t stage) {
  const std::uint32_t current = reset_stage_.load(std::memory_order_acquire);
  // Stages run strictly as 1, 2, 3: from 2, stage 3 runs; from 0, stage 2 is invalid; stage 1
  // during a reset reports busy.
  if (stage != current + 1 || stage > 3)
    return stage == 1 && current != 0 ? common::status_device_busy : common::status_invalid_parameter;
  // The new stage is stored before stop or start runs.
  reset_stage_.store(stage, std::memory_order_release);
  if (stage < 3) {
    stop();
    return common::status_success;
  }
  const nt_status status = start();
  // Stage and owner reset to 0 even if start fails, and start's status is returned.
  reset_stage_.store(0, std::memory_order_release);
  reset_owner_ = 0;
  purge_engines();
  return status;
}

// Sessions ---------------------------------------------------------------------

nt_status AudioDevice::open_session(std::shared_ptr<stream_engine> engine, std::uint32_t filter,
                                    std::uint32_t& session_id) {
  // Every failure leaves the id at 0.
  session_id = 0;
  if (!engine) return common::status_invalid_parameter;
  lock_scope mutex(device_mutex_);
  FilterContext* context = platform::kernel::pool_new<FilterContext>(filter_context_pool_tag, *this, engine, filter);
  if (!context) return common::status_insufficient_resources;
  // The deleter pairs pool_delete with pool_new.
  std::shared_ptr<FilterContext> session(context, [](FilterContext* c) { platform::kernel::pool_delete(c); });
  {
    std::lock_guard lock(sessions_mutex_);
    // Ids are small integers, skipping 0 and any still in use after a wrap.
    while (next_session_id_ == 0 || next_session_id_ == reset_owner_power || sessions_.count(next_session_id_))
      ++next_session_id_;
    session->session_id = next_session_id_++;
    // The calling process is recorded with the session.
    session->process_id = platform::current_process().id();
    sessions_.emplace(session->session_id, session);
  }
  // Called after sessions_mutex_ is released but still under device_mutex_.
  engine->on_session_opened();
  session_id = session->session_id;
  return common::status_success;
}

std::shared_ptr<FilterContext> AudioDevice::find_session(std::uint32_t session_id) const {
  std::lock_guard lock(sessions_mutex_);
  auto it = sessions_.find(session_id);
  // A shared copy keeps the context alive even if the session is closed meanwhile.
  return it == sessions_.end() ? nullptr : it->second;
}

std::size_t AudioDevice::session_count() const {
  std::lock_guard lock(sessions_mutex_);
  return sessions_.size();
}

void AudioDevice::destroy_session_locked(FilterContext& session) {
  // The engine hears of the close before workers go; the marked hook and group leave follow, then
  // the device link is cleared.
  session.engine->on_filter_closed(session);
  release_session_workers_locked(session);
  if (session.marked) on_marked_session_closed(session);
  if (session.group_token != 0 && workers_.groups) workers_.groups->leave(session.group_token);
  session.group_token = 0;
  session.device = nullptr;
}

void AudioDevice::close_session(std::uint32_t session_id) {
  std::shared_ptr<FilterContext> session;
  {
    std::lock_guard lock(sessions_mutex_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return;
    session = it->second;
    // Erased first so no later find_session returns it; an unknown id does nothing.
    sessions_.erase(it);
  }
  bool abandoned_reset = false;
  {
    lock_scope mutex(device_mutex_);
    destroy_session_locked(*session);
    // An abandoned reset is one this session began and never finished.
    abandoned_reset = reset_owner_ == session_id && reset_stage_.load(std::memory_order_acquire) != 0;
    // A purged engine's factory could not go while this filter was open; now
    // it can, and with it the factory's hold on the engine.
    if (session->engine->gone() && session->engine->factory != 0 && factory_host_)
      factory_host_->disable(session->engine->factory);
  }
  // Stages take the class device lock first, so they run after the mutex is let go.
  if (abandoned_reset) finish_abandoned_reset(session_id);
}

void AudioDevice::finish_abandoned_reset(std::uint32_t session_id) {
  lock_scope device_lock(class_device_lock_);
  lock_scope mutex(device_mutex_);
  // Another path, such as the power path, may have taken the reset over between the two locks.
  if (reset_owner_ != session_id) return;
  // Only a begun reset continues: at 1 stages 2 and 3 run, at 2 only 3, and at 0 the loop starts
  // at 1 and runs nothing.
  for (std::uint32_t stage = reset_stage_.load(std::memory_order_acquire) + 1; stage >= 2 && stage <= 3; ++stage)
    run_reset_stage(stage);
}

}  // namespace usb
