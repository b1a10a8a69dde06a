// The driver object's face: COM, construction and destruction with the
// presence signs, init and the queries.

#include "ruasio/asio_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/bounded_text.h"
#include "common/product_identity.h"
#include "common/sample_rates.h"
#include "platform/core/clock.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "platform/user/window_table.h"
#include "ruasio/asio_error_texts.h"
#include "ruasio/asio_options.h"
#include "ruasio/asio_server.h"
#include "ruasio/buffer_size_rule.h"
#include "ruasio/sample_format_table.h"

using namespace platform::com;

namespace {

// At most size - 1 characters and a NUL.
void copy_text(char* out, std::size_t size, const char* text) { common::copy_text_in(out, size, text); }

}  // namespace

// Built once on first call; the static string keeps the returned pointer valid for the rest of the
// process.
const char* AsioDriver::presence_mutex_name() {
  static const std::string name = std::string(common::asio_file_name) + "::ASIO_PRESENCE_MUTEX";
  return name.c_str();
}

// Counts the object, loads the no-error text, makes the named presence mutex and an unnamed
// manual-reset stop event, then posts to the control panel window if one exists.
AsioDriver::AsioDriver(asio_engine_factory make_engine)
    : make_engine_(std::move(make_engine)), settings_(std::make_unique<AsioSettingsChannel>()) {
  asio_server_counts().object_created();
  load_text(text_no_error);
  platform::objects::create_mutex(presence_mutex_name(), false, presence_);
  platform::objects::create_event("", platform::objects::event_reset::manual, false, stop_event_);
  post_to_control_panel();
}

AsioDriver::~AsioDriver() {
  {
    // Waits out any unlocked part, stops, disposes buffers only when they exist (state 2 or 3) and
    // reaps the buffer thread, all before the engine goes.
    std::unique_lock lock(lock_);
    settle(lock);
    stop_locked(lock);
    if (state_ >= 2) dispose_locked(lock);
    reap_buffer_thread(lock);
    if (engine_) {
      // The engine leaves engine_ before the lock is released, so operations running meanwhile see
      // no engine.
      std::unique_ptr<AsioEngine> engine = std::move(engine_);
      unlocked_part(lock, [&] {
        engine->close_interfaces();
        engine.reset();
      });
    }
  }
  // The presence mutex closes and the panel is told only after the engine is gone.
  platform::close_handle(presence_);
  post_to_control_panel();
  settings_.reset();
  platform::close_handle(stop_event_);
  asio_server_counts().object_destroyed();
}

void AsioDriver::post_to_control_panel() {
  const platform::user::window_handle panel =
      platform::user::find_window(common::control_panel_title, common::control_panel_title);
  if (panel != 0) platform::user::post_message(panel, control_panel_message, 1, 0);
}

HRESULT AsioDriver::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Hosts ask for the ASIO interface with the class id.
  if (iid == asio_class_id || iid == IID_IUnknown) return give_interface(this, static_cast<IASIO*>(this), object);
  return no_interface(object);
}

ULONG AsioDriver::AddRef() { return references_.add(); }

ULONG AsioDriver::Release() {
  const ULONG left = references_.release();
  // left is a local, so returning it after delete touches no member.
  if (left == 0) delete this;
  return left;
}

void AsioDriver::load_text(int id) {
  const char* text = asio_error_text(id);
  std::lock_guard lock(text_mutex_);
  copy_text(error_text_, sizeof error_text_, text != nullptr ? text : "???");
}

bool AsioDriver::needs_channels() {
  // A driver without any channel, before init or after a device that reported none, answers not
  // present and leaves the no-devices text for getErrorMessage.
  if (input_count_ != 0 || output_count_ != 0) return true;
  load_text(text_no_devices);
  return false;
}

ASIOBool AsioDriver::init(void*) {
  std::unique_lock lock(lock_);
  settle(lock);
  // Only a fresh driver initialises; a second init fails without changing the error text.
  if (state_ != 0) return ASIOFalse;

  std::unique_ptr<AsioEngine> engine = make_engine_ ? make_engine_() : nullptr;
  // A failed init leaves no engine behind: its interfaces close and its
  // reset watcher stops before it goes.
  auto fail = [&] {
    load_text(text_init_failed);
    if (engine) {
      unlocked_part(lock, [&] {
        engine->close_interfaces();
        engine.reset();
      });
    }
    return ASIOFalse;
  };
  // No factory means no engine, which fails like a device that does not open.
  if (!engine || engine->open_interfaces(this) != 0) return fail();

  rate_change_pending_ = false;
  size_query_state_ = 0;
  buffer_size_ = 0;
  const common::device_info& info = engine->aggregate_info();
  supported_rates_ = info.rate_mask;
  // Counts are capped at asio_max_channels so a checked channel index stays inside the buffer
  // arrays.
  input_count_ = static_cast<std::int32_t>(std::min<std::uint32_t>(info.input_channels, asio_max_channels));
  output_count_ = static_cast<std::int32_t>(std::min<std::uint32_t>(info.output_channels, asio_max_channels));

  common::stream_format_request current{};
  // A device that names no current rate cannot be given one.
  if (engine->check_formats(current) != 0 || (current.format.rate_bit & common::all_rate_bits) == 0) return fail();
  const std::uint32_t current_rates = current.format.rate_bit & common::all_rate_bits;
  // With the lock_sr option set, the device's current rates become the only ones offered.
  if (read_asio_option("lock_sr") != 0) supported_rates_ = current_rates;

  sample_rate_ = 0.0;
  if (input_count_ != 0 || output_count_ != 0) {
    const std::uint32_t stored = settings_->read(asio_setting_sample_rate);
    // A stored rate the device is not running at now gives no bit here.
    const std::uint32_t chosen = common::rate_to_bit(stored) & current_rates;
    if ((chosen & supported_rates_) != 0) {
      sample_rate_ = common::bit_to_rate(chosen);
    } else {
      // The device does not run at the stored rate: take the one it runs at.
      const std::uint32_t lowest = current_rates & (~current_rates + 1);
      sample_rate_ = common::bit_to_rate(lowest);
      settings_->write(asio_setting_sample_rate, common::bit_to_rate(lowest));
    }
  }

  stop_flag_ = false;
  half_index_ = 1;
  time_info_mode_ = false;
  time_ = {};
  callbacks_ = nullptr;
  active_inputs_ = active_outputs_ = 0;
  // The engine is kept and state 1 set only after every step above succeeded.
  engine_ = std::move(engine);
  state_ = 1;
  return ASIOTrue;
}

void AsioDriver::getDriverName(char* name) {
  // At most 31 characters and a NUL, the driver-name room ASIO gives.
  if (name != nullptr) copy_text(name, 32, common::asio_driver_name);
}

std::int32_t AsioDriver::getDriverVersion() { return asio_driver_version; }

void AsioDriver::getErrorMessage(char* string) {
  if (string == nullptr) return;
  std::lock_guard lock(text_mutex_);
  // The host's buffer gets at most 123 characters and a NUL.
  copy_text(string, 124, error_text_);
}

ASIOError AsioDriver::getChannels(std::int32_t* numInputChannels, std::int32_t* numOutputChannels) {
  if (numInputChannels == nullptr || numOutputChannels == nullptr) return ASE_InvalidParameter;
  if (!needs_channels()) return ASE_NotPresent;
  *numInputChannels = input_count_;
  *numOutputChannels = output_count_;
  return ASE_OK;
}

ASIOError AsioDriver::getLatencies(std::int32_t* inputLatency, std::int32_t* outputLatency) {
  if (inputLatency == nullptr || outputLatency == nullptr) return ASE_InvalidParameter;
  if (!needs_channels()) return ASE_NotPresent;
  // Latencies include the buffer size; before any size query, getBufferSize computes and stores
  // the preferred one.
  if (buffer_size_ == 0) {
    std::int32_t minimum, maximum, preferred, granularity;
    getBufferSize(&minimum, &maximum, &preferred, &granularity);
  }
  std::uint32_t input = 0, output = 0;
  if (engine_) engine_->latencies(input, output);
  // Sums in 64 bits and caps at INT32_MAX: a 512 buffer plus an input latency of 64 gives 576; a
  // sum past the cap gives 2147483647.
  auto word = [](std::int64_t v) { return static_cast<std::int32_t>(std::min<std::int64_t>(v, INT32_MAX)); };
  *inputLatency = word(buffer_size_ + static_cast<std::int64_t>(input));
  *outputLatency = word(buffer_size_ + static_cast<std::int64_t>(output));
  return ASE_OK;
}

ASIOError AsioDriver::getBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize,
                                    std::int32_t* granularity) {
  if (minSize == nullptr || maxSize == nullptr || preferredSize == nullptr || granularity == nullptr)
    return ASE_InvalidParameter;
  if (!needs_channels()) return ASE_NotPresent;
  // limits stays empty without an engine or when its query fails, and offer_buffer_sizes then
  // chooses from the stored size and rate alone.
  std::optional<kernel_buffer_limits> limits;
  kernel_buffer_limits answered{};
  if (engine_ &&
      engine_->buffer_limits(rate_bit_of(sample_rate_), answered.granularity, answered.minimum, answered.maximum) == 0)
    limits = answered;
  // A rate that is not positive or does not fit 32 bits goes in as 0.
  const std::uint32_t rate = sample_rate_ > 0 && sample_rate_ < 4.0e9 ? static_cast<std::uint32_t>(sample_rate_) : 0;
  const buffer_size_offer offer = offer_buffer_sizes(limits, settings_->read(asio_setting_buffer_size), rate);
  buffer_size_ = offer.preferred;
  *minSize = offer.minimum;
  *maxSize = offer.maximum;
  *preferredSize = offer.preferred;
  *granularity = offer.granularity;
  // 1 marks that sizes were offered; setSampleRate moves it to 2 when the rate then changes.
  size_query_state_ = 1;
  return ASE_OK;
}

ASIOError AsioDriver::canSampleRate(ASIOSampleRate sampleRate) {
  if (!needs_channels()) return ASE_NotPresent;
  const std::uint32_t bit = rate_bit_of(sampleRate);
  // A rate with no bit, or a bit outside supported_rates_, cannot be clocked.
  return bit != 0 && (bit & supported_rates_) != 0 ? ASE_OK : ASE_NoClock;
}

ASIOError AsioDriver::getSampleRate(ASIOSampleRate* sampleRate) {
  if (sampleRate == nullptr) return ASE_InvalidParameter;
  *sampleRate = sample_rate_;
  if (!needs_channels()) return ASE_NotPresent;
  return ASE_OK;
}

ASIOError AsioDriver::setSampleRate(ASIOSampleRate sampleRate) {
  if (!needs_channels()) return ASE_NotPresent;
  const std::uint32_t bit = rate_bit_of(sampleRate);
  if (bit == 0 || (bit & supported_rates_) == 0) return ASE_NoClock;
  if (sampleRate != sample_rate_) {
    sample_rate_ = sampleRate;
    // Stored rounded to whole Hz: 44100.4 gives 44100.
    settings_->write(asio_setting_sample_rate, static_cast<std::uint32_t>(sampleRate + 0.5));
    if (size_query_state_ == 1) size_query_state_ = 2;
    // With buffers made or running (state 2 or 3), the device is not changed here; the host is
    // asked for a reset instead.
    if (state_ == 2 || state_ == 3) {
      // The device follows at the next createBuffers or disposeBuffers.
      rate_change_pending_ = true;
      ask_host_for_reset();
    }
  }
  return ASE_OK;
}

ASIOError AsioDriver::getClockSources(ASIOClockSource* clocks, std::int32_t* numSources) {
  if (numSources == nullptr) return ASE_InvalidParameter;
  if (!needs_channels()) return ASE_NotPresent;
  // numSources comes in as the room in clocks and goes out as 1; with no room only the count is
  // given and clocks may be null.
  if (*numSources >= 1) {
    if (clocks == nullptr) return ASE_InvalidParameter;
    clocks[0] = {};
    clocks[0].index = 0;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = ASIOTrue;
    if (engine_) engine_->clock_name(clocks[0].name);
  }
  *numSources = 1;
  return ASE_OK;
}

ASIOError AsioDriver::setClockSource(std::int32_t reference) {
  if (!needs_channels()) return ASE_NotPresent;
  // Only source 0 exists; choosing it, even again, sets kClockSourceChanged among the pending time
  // flags.
  if (reference != 0) return ASE_InvalidMode;
  pending_time_flags_.fetch_or(kClockSourceChanged);
  return ASE_OK;
}

ASIOError AsioDriver::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
  if (sPos == nullptr || tStamp == nullptr) return ASE_InvalidParameter;
  *sPos = asio_pair(sample_position_);
  *tStamp = asio_pair(static_cast<std::int64_t>(platform::the_clock().tick_ms()) * 1000000);
  return ASE_OK;
}

ASIOError AsioDriver::getChannelInfo(ASIOChannelInfo* info) {
  if (info == nullptr) return ASE_InvalidParameter;
  if (!needs_channels()) return ASE_NotPresent;
  const bool input = info->isInput != ASIOFalse;
  const std::int32_t count = input ? input_count_ : output_count_;
  if (info->channel < 0 || info->channel >= count) return ASE_InvalidParameter;
  // Channels form pairs: 0 and 1 are group 0, channel 5 is group 2.
  info->channelGroup = info->channel / 2;
  // Active means createBuffers gave this channel a buffer.
  info->isActive = (input ? input_buffers_ : output_buffers_)[info->channel] != nullptr ? ASIOTrue : ASIOFalse;
  std::memset(info->name, 0, sizeof info->name);
  // The name is zeroed first and its last byte forced to NUL after the engine writes, so it ends
  // within the field whatever the engine leaves; without an engine the format is 0.
  const std::uint32_t format = engine_ ? engine_->channel_name(input, info->channel, info->name) : 0;
  info->name[sizeof info->name - 1] = '\0';
  info->type = sample_type_of(format);
  return ASE_OK;
}

ASIOError AsioDriver::controlPanel() {
  // The panel opens through RuControlPanel; the call reports OK whatever happens there.
  ru_control_panel_record record{8, 1, nullptr, 0, 0};
  RuControlPanel(&record);
  return ASE_OK;
}

ASIOError AsioDriver::future(std::int32_t selector, void* opt) {
  switch (selector) {
    case kAsioSetInputMonitor: {
      // opt is checked before the engine, so a null one gives ASE_InvalidParameter even without an
      // engine.
      if (opt == nullptr) return ASE_InvalidParameter;
      const auto* monitor = static_cast<const ASIOInputMonitor*>(opt);
      if (!engine_) return ASE_NotPresent;
      return engine_->input_monitor(monitor->input, monitor->output, monitor->gain, monitor->state, monitor->pan) == 0
                 ? ASE_SUCCESS
                 : ASE_NotPresent;
    }
    case kAsioCanInputMonitor: return ASE_SUCCESS;
    default: return ASE_NotPresent;
  }
}

ASIOError AsioDriver::outputReady() { return ASE_NotPresent; }

IUnknown* create_asio_driver(IUnknown* outer, HRESULT* result) {
  // Aggregation is refused with CLASS_E_NOAGGREGATION.
  if (outer != nullptr) {
    *result = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  // Cast to IASIO first so the IUnknown returned is that base's.
  return static_cast<IASIO*>(new AsioDriver());
}
