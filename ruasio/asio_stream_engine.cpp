/*
 * Interfaces are kept in one list, and device_groups_ holds where each device's interfaces start,
 * device_count_ entries plus an end marker; open_interfaces builds at most one group, covering
 * every kept interface. Global channel indexes run across interfaces in list order, find_channel
 * maps them back, and aggregate_info caches the summed counts until a reopen or close clears the
 * cache. Limits and latencies combine the interfaces' answers into values every interface can
 * meet. apply_rate changes each group's first interface and resets the changed ones in three
 * stages while holding the monitor.
 */
#include "ruasio/asio_stream_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "common/bounded_text.h"
#include "common/sample_rates.h"
#include "platform/core/clock.h"
#include "platform/core/thread.h"
#include "ruasio/asio_options.h"
#include "ruasio/sample_format_table.h"

namespace {

// Starts the smallest-maximum search above any realistic answer.
constexpr std::uint32_t limits_start_maximum = 12345678;
constexpr std::uint32_t stage_sleep_ms = 500;

std::uint32_t clamp_channels(std::uint64_t count) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, asio_max_channels));
}

}  // namespace

std::unique_ptr<AsioEngine> make_stream_engine() { return std::make_unique<AsioStreamEngine>(); }

AsioStreamEngine::AsioStreamEngine(interface_opener opener) : opener_(std::move(opener)) {}

AsioStreamEngine::~AsioStreamEngine() {
  close_event();
  close_interfaces();
}

int AsioStreamEngine::open_interfaces(DeviceNotificationHandler* handler) {
  // A second open is refused until close_interfaces empties the list.
  if (!interfaces_.empty()) return engine_error_already_open;
  device_interfaces opened;
  const int result = opener_ ? opener_(opened) : engine_error_no_interfaces;
  // The handler is set even when the opener fails.
  monitor_.set_handler(handler);
  if (result != 0) return result;
  for (auto& interface : opened) {
    // Interfaces past the 32nd are dropped.
    if (interfaces_.size() == engine_max_interfaces) break;
    // An interface without a sample format the driver knows would give
    // buffers of no bytes.
    if ((interface->info().sample_format_mask & known_format_bits()) == 0) continue;
    interfaces_.push_back(std::move(interface));
  }
  // With no interfaces kept, device_count_ is 0 and groups[0] doubles as the end marker; with
  // three kept, groups are {0, 3}.
  device_count_ = interfaces_.empty() ? 0 : 1;
  device_groups_[0] = 0;
  device_groups_[device_count_] = interfaces_.size();
  // Forces aggregate_info to recount for the new interface list.
  aggregated_ = false;
  return 0;
}

void AsioStreamEngine::close_interfaces() {
  // The monitor stops before the interfaces it watches are released.
  monitor_.stop();
  interfaces_.clear();
  device_count_ = 0;
  aggregated_ = false;
  dummy_input_ = 0;
}

const common::device_info& AsioStreamEngine::aggregate_info() {
  if (aggregated_) return aggregate_;
  aggregate_ = {};
  std::uint64_t inputs = 0, outputs = 0;
  for (auto& interface : interfaces_) {
    const common::device_info& info = interface->info();
    aggregate_.rate_mask |= info.rate_mask;
    aggregate_.sample_format_mask |= info.sample_format_mask;
    inputs += info.input_channels;
    outputs += info.output_channels;
  }
  aggregate_.input_channels = clamp_channels(inputs);
  aggregate_.output_channels = clamp_channels(outputs);
  dummy_input_ = 0;
  // Inputs come in pairs; the dummy has no device channel behind it.
  if (aggregate_.input_channels % 2 == 1) {
    dummy_input_ = static_cast<int>(aggregate_.input_channels);
    aggregate_.input_channels += 1;
  }
  aggregated_ = true;
  return aggregate_;
}

// Any interface's failure clears the whole record and returns its code; channel counts are summed,
// and rates are ORed, so interfaces at different rates show as several bits.
int AsioStreamEngine::check_formats(common::stream_format_request& record) {
  record = {};
  if (interfaces_.empty()) return engine_error_no_interfaces;
  for (auto& interface : interfaces_) {
    common::stream_format_request answer{};
    if (const int result = interface->check_format(answer); result != 0) {
      record = {};
      return result;
    }
    record.format.answer_input_channels += answer.format.answer_input_channels;
    record.format.answer_output_channels += answer.format.answer_output_channels;
    record.format.rate_bit |= common::rate_to_bit(answer.format.answer_rate);
  }
  return 0;
}

void AsioStreamEngine::clock_name(char* name) {
  common::copy_text_in(name, asio_channel_name_size, "Undefined");
  // "Undefined" stays when there are no interfaces, the clock source is 0 or its description
  // fails.
  if (interfaces_.empty()) return;
  device_interface& first = *interfaces_.front();
  const int source = first.get_clocksource();
  if (source == 0) return;
  char described[64] = {};
  if (first.describe_clocksource(source, described) != 0) return;
  // Terminates the text in case the interface filled all 64 bytes.
  described[sizeof described - 1] = '\0';
  common::copy_text_in(name, asio_channel_name_size, described);
}

// Example: interfaces with 2 and 4 outputs, index 3 gives interface 1, local 1; a negative or too
// large index leaves owner null.
AsioStreamEngine::channel_place AsioStreamEngine::find_channel(bool is_input, int index) {
  channel_place place;
  if (index < 0) return place;
  std::uint64_t first = 0;
  for (std::size_t i = 0; i < interfaces_.size(); ++i) {
    const common::device_info& info = interfaces_[i]->info();
    const std::uint64_t count = is_input ? info.input_channels : info.output_channels;
    if (static_cast<std::uint64_t>(index) < first + count) {
      place.owner = interfaces_[i].get();
      place.interface = i;
      place.local = static_cast<int>(static_cast<std::uint64_t>(index) - first);
      return place;
    }
    first += count;
  }
  return place;
}

std::uint32_t AsioStreamEngine::format_of(device_interface& owner) {
  return used_format_bit(owner.info().sample_format_mask);
}

int AsioStreamEngine::device_number(bool is_input, const channel_place& place) {
  // The channels of the device's interfaces before this one, then its own.
  std::size_t device = 0;
  while (device + 1 < device_count_ + 1 && device_groups_[device + 1] <= place.interface) ++device;
  std::uint64_t number = 0;
  for (std::size_t i = device_groups_[device]; i < place.interface; ++i) {
    const common::device_info& info = interfaces_[i]->info();
    number += is_input ? info.input_channels : info.output_channels;
  }
  // Capped one above asio_max_channels, so the number never exceeds the field range the suffix
  // expects.
  return static_cast<int>(std::min<std::uint64_t>(number + place.local + 1, asio_max_channels + 1));
}

std::uint32_t AsioStreamEngine::channel_name(bool is_input, int index, char* name) {
  common::copy_text_in(name, asio_channel_name_size, "? ? ?");
  aggregate_info();
  // The dummy is looked up as the channel before it, borrowing that channel's interface and
  // format.
  const bool dummy = is_input && dummy_input_ != 0 && index == dummy_input_;
  channel_place place = find_channel(is_input, dummy ? index - 1 : index);
  if (place.owner == nullptr) return 0;
  const std::uint32_t format = format_of(*place.owner);
  if (!dummy) {
    common::channel_info_t own{};
    if (place.owner->describe_channel(place.local, own) == 0) {
      own.data[sizeof own.data - 1] = '\0';
      // Both fit into 31 characters: the device name is cut first.
      const std::size_t channel_length = std::min<std::size_t>(std::strlen(own.data), asio_channel_name_size - 1);
      const std::size_t room = asio_channel_name_size - 1 - channel_length;
      const int device_length =
          room > 1 ? static_cast<int>(std::min(std::strlen(place.owner->custom_name()), room - 1)) : 0;
      std::snprintf(name, asio_channel_name_size, "%.*s%s%.*s", device_length, place.owner->custom_name(),
                    device_length > 0 ? " " : "", static_cast<int>(channel_length), own.data);
      return format;
    }
  }
  // Used when the description fails or for the dummy. Example: inputs 2 and 3, dummy index 5 maps
  // to interface 1, local 2, giving 2 + 2 + 1 = 5, plus 1 for the dummy, so 6.
  const int number = device_number(is_input, place) + (dummy ? 1 : 0);
  // The number stays whole: the device name gives way (at most 24 characters).
  char suffix[16];
  const int suffix_length = std::snprintf(suffix, sizeof suffix, " %s %02i", is_input ? "In" : "Out", number);
  // The device name always comes from the first group's first interface.
  const std::size_t device_first = device_groups_[0];
  const char* device_name = interfaces_[device_first]->custom_name();
  // Example: suffix " Out 12" is 7 characters, leaving min(24, 24) for the device name.
  const int device_length = std::min<int>({24, static_cast<int>(std::strlen(device_name)),
                                           asio_channel_name_size - 1 - suffix_length});
  std::snprintf(name, asio_channel_name_size, "%.*s%s", device_length, device_name, suffix);
  return format;
}

std::uint32_t AsioStreamEngine::channel_format(bool is_input, int index) {
  aggregate_info();
  const bool dummy = is_input && dummy_input_ != 0 && index == dummy_input_;
  const channel_place place = find_channel(is_input, dummy ? index - 1 : index);
  return place.owner != nullptr ? format_of(*place.owner) : 0;
}

int AsioStreamEngine::buffer_limits(std::uint32_t rate_bit, std::uint32_t& granularity, std::uint32_t& minimum,
                                    std::uint32_t& maximum) {
  // Interfaces that fail are skipped; when none answers, the outputs are left untouched. Example:
  // granularities 6 and 4 give 12, the largest minimum and the smallest maximum win.
  std::uint64_t g = 1;
  std::uint32_t low = 0, high = limits_start_maximum;
  bool answered = false;
  for (auto& interface : interfaces_) {
    common::buffer_limits_request record{};
    record.rate_bit = rate_bit;
    if (interface->buffer_limits(record) != 0) continue;
    answered = true;
    // A granularity of 0 counts as 1.
    g = std::min<std::uint64_t>(std::lcm(g, std::max<std::uint32_t>(record.granularity, 1)), UINT32_MAX);
    low = std::max(low, record.minimum);
    high = std::min(high, record.maximum);
  }
  if (!answered) return engine_error_no_interfaces;
  granularity = static_cast<std::uint32_t>(g);
  minimum = low;
  maximum = high;
  return 0;
}

void AsioStreamEngine::latencies(std::uint32_t& input, std::uint32_t& output) {
  std::uint64_t in = 0, out = 0;
  for (auto& interface : interfaces_) {
    common::latency_info_t l{};
    if (interface->get_latencies(l) != 0) continue;
    in = std::max<std::uint64_t>(in, std::uint64_t{l.input_latency} + l.extra_input_latency);
    out = std::max<std::uint64_t>(out, std::uint64_t{l.output_latency} + l.extra_output_latency);
  }
  // Interfaces that fail add nothing; if all fail both answers are 0.
  input = static_cast<std::uint32_t>(std::min<std::uint64_t>(in, INT32_MAX));
  output = static_cast<std::uint32_t>(std::min<std::uint64_t>(out, INT32_MAX));
}

int AsioStreamEngine::apply_rate(std::uint32_t rate_bit) {
  // A nonzero lock_sr option keeps the current rate and answers success.
  if (read_asio_option("lock_sr") != 0) return 0;
  bool marked[engine_max_devices] = {};
  bool any = false;
  for (std::size_t device = 0; device < device_count_; ++device) {
    device_interface& first = *interfaces_[device_groups_[device]];
    common::stream_format_request current{};
    if (const int result = first.check_format(current); result != 0) return result;
    // Only groups whose current rate differs and whose interface supports the requested bit are
    // changed.
    if (common::rate_to_bit(current.format.answer_rate) != rate_bit && (first.info().rate_mask & rate_bit) != 0) {
      first.set_samplerate(rate_bit);  // answers that a reset is needed
      marked[device] = any = true;
    }
  }
  if (!any) return 0;
  if (monitor_.acquire() != 0) return engine_error_lock_failed;
  monitor_.announce_reset();
  int last_failure = 0;
  // Every marked device runs each stage before a 500 ms sleep, so the reset takes at least 1.5 s;
  // a failed stage does not skip later ones, and the last failure is answered.
  for (std::uint32_t stage = 1; stage <= 3; ++stage) {
    for (std::size_t device = 0; device < device_count_; ++device) {
      if (!marked[device]) continue;
      if (const int result = interfaces_[device_groups_[device]]->reset_stage(stage); result != 0)
        last_failure = result;
    }
    platform::the_clock().sleep_ms(stage_sleep_ms);
  }
  monitor_.release();
  return last_failure;
}

// input and output are global indexes; both must fall within one device, and each is passed
// relative to that device's first channel, otherwise -1 is answered.
int AsioStreamEngine::input_monitor(int input, int output, int gain, int state, int pan) {
  for (std::size_t device = 0; device < device_count_; ++device) {
    std::int64_t first_in = 0, first_out = 0, in = 0, out = 0;
    for (std::size_t i = 0; i < device_groups_[device]; ++i) {
      first_in += interfaces_[i]->info().input_channels;
      first_out += interfaces_[i]->info().output_channels;
    }
    for (std::size_t i = device_groups_[device]; i < device_groups_[device + 1]; ++i) {
      in += interfaces_[i]->info().input_channels;
      out += interfaces_[i]->info().output_channels;
    }
    if (input >= first_in && input < first_in + in && output >= first_out && output < first_out + out)
      return interfaces_[device_groups_[device]]->set_input_monitoring(
          static_cast<int>(input - first_in), static_cast<int>(output - first_out), gain, state, pan);
  }
  return -1;
}
