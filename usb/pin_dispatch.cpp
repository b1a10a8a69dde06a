// The dispatch of the streaming pins: a pin context per pin, its format
// checked by the filter's engine, and its states mapped onto the engine's
// pin stream.

#include <cstring>

#include "platform/kernel/pool.h"
#include "platform/kernel/system_version.h"
#include "usb/audio_device.h"
#include "usb/data_intersection.h"
#include "usb/ks_binding.h"
#include "usb/pin_context.h"
#include "usb/private_property_handler.h"

namespace usb {
namespace {

constexpr std::uint32_t pin_context_pool_tag = 0x78746350;  // "Pctx"

// The device, session and engine of a pin's filter; null engine when any
// of them lost its stamp or the engine is gone.
struct filter_side {
  AudioDevice* device = nullptr;
  std::uint32_t session_id = 0;
  std::shared_ptr<stream_engine> engine;
};

// Each link is checked in turn: binding, device stamp, session, session stamp, engine, engine
// stamp, gone. Device and session are filled in before the session lookup, so a caller can still
// take the device mutex when the engine is missing.
filter_side filter_side_of(ks::ks_filter* filter) {
  filter_side side;
  const auto* binding = filter ? static_cast<const filter_binding*>(filter->context) : nullptr;
  if (!binding || !binding->device || binding->device->stamp() != audio_device_stamp) return side;
  side.device = binding->device;
  side.session_id = binding->session_id;
  const std::shared_ptr<FilterContext> session = side.device->find_session(binding->session_id);
  if (!session || session->stamp != filter_context_stamp || !session->engine) return side;
  if (session->engine->stamp() != engine_stamp || session->engine->gone()) return side;
  side.engine = session->engine;
  return side;
}

// The pin's range its connection format fell into.
const ks::ks_data_range* matched_range(const ks::ks_pin* pin) {
  const ks::ks_data_format* format = pin->connection_format;
  if (!format) return nullptr;
  // The first range whose major format, sub-format and specifier all match wins, so range order
  // decides between overlapping ranges.
  for (const ks::ks_data_range* range : pin->descriptor->data_ranges)
    if (ks::guid_matches(range->major_format, format->major_format) &&
        ks::guid_matches(range->sub_format, format->sub_format) &&
        ks::guid_matches(range->specifier, format->specifier))
      return range;
  return nullptr;
}

// Registered with the pin's bag in pin_create, so the context is freed through the bag, not by
// pin_close.
void free_pin_context(void* item) { platform::kernel::pool_delete(static_cast<PinContext*>(item)); }

// Runs under the device mutex of the pin's device.
template <typename Operation>
nt_status with_device_mutex(AudioDevice* device, Operation operation) {
  // When the mutex wait ends with anything but the first signalled result, the operation is not
  // run.
  if (!device || device->stamp() != audio_device_stamp) return common::status_invalid_parameter;
  if (device->device_mutex().acquire() != platform::wait_signalled_0) return common::status_invalid_parameter;
  const nt_status status = operation();
  device->device_mutex().release();
  return status;
}

// Without a live engine on the parent filter no context is made and creation fails.
nt_status pin_create(ks::ks_pin* pin, ks::ks_request&) {
  const filter_side side = filter_side_of(ks::ks_pin_get_parent_filter(pin));
  if (!side.engine) return common::status_invalid_parameter;
  auto* context = platform::kernel::pool_new<PinContext>(pin_context_pool_tag);
  if (!context) return common::status_insufficient_resources;
  context->type = pin_type_of(side.engine->filter_kind(), pin->id);
  context->pin = pin;
  context->device = side.device;
  context->session_id = side.session_id;
  // The format the class layer has just checked with set_data_format.
  const ks::ks_data_range* range = matched_range(pin);
  // If the connection format can't be read, has_format stays false and a later acquire answers
  // status_no_match.
  if (range && read_requested_format(pin->connection_format, range, context->format) == common::status_success) {
    context->format.direction = pin_direction(context->type);
    context->has_format = true;
  }
  // The bag entry is added before pin->context is set.
  pin->bag.add(context, free_pin_context);
  pin->context = context;
  return common::status_success;
}

// Removes the pin's stream from the engine before dropping the shared reference. A pin without an
// engine is left as it is, so a repeated stop or close does nothing.
void detach_engine(PinContext& context) {
  if (!context.engine) return;
  context.engine->remove_pin_stream(context.pin);
  context.engine.reset();
}

nt_status pin_close(ks::ks_pin* pin, ks::ks_request&) {
  PinContext* context = pin_context_of(pin);
  // A pin without a context has nothing to release, so close still succeeds.
  if (!context) return common::status_success;
  return with_device_mutex(context->device, [&] {
    detach_engine(*context);
    return common::status_success;
  });
}

nt_status pin_process(ks::ks_pin* pin) {
  PinContext* context = pin_context_of(pin);
  if (!context) return common::status_unsuccessful;
  return with_device_mutex(context->device, [&] {
    // A pin that has not reached acquire has no engine, and process fails.
    return context->engine ? context->engine->pin_process(pin) : common::status_unsuccessful;
  });
}

// At creation the pin has no context of its own yet (the class layer sets
// the format first): the format is only checked then, and acquire takes it
// from the pin. A pin that holds a stream (acquire, pause) hands the new
// format to the engine, whose refusal keeps the old one.
nt_status pin_set_data_format(ks::ks_pin* pin, const ks::ks_data_format* old_format,
                              const ks::ks_data_range* matched_range) {
  const filter_side side = filter_side_of(ks::ks_pin_get_parent_filter(pin));
  // A null old format marks the call made during creation, before pin_create has set a context, so
  // no context is touched then.
  PinContext* context = old_format ? pin_context_of(pin) : nullptr;
  // A null device from filter_side_of makes with_device_mutex refuse the call.
  return with_device_mutex(side.device, [&] {
    if (!side.engine) return common::status_invalid_parameter;
    format_record requested;
    if (read_requested_format(pin->connection_format, matched_range, requested) != common::status_success)
      return common::status_no_match;
    // The direction comes from the filter's engine and the pin id, since at creation there is no
    // context type yet.
    requested.direction = pin_direction(pin_type_of(side.engine->filter_kind(), pin->id));
    if (side.engine->check_format(requested, false) != common::status_success) return common::status_no_match;
    if (context) {
      if (context->engine) {
        // The engine is asked first; if it refuses, the context keeps its old format and the
        // refusal is returned.
        const nt_status status = context->engine->change_pin_stream_format(pin, requested);
        if (status != common::status_success) return status;
      }
      context->format = requested;
      context->has_format = true;
    }
    return common::status_success;
  });
}

// Attaches the pin's stream to its filter's engine when the pin leaves stop.
nt_status acquire(PinContext& context) {
  const filter_side side = filter_side_of(ks::ks_pin_get_parent_filter(context.pin));
  if (!side.engine) return common::status_unsuccessful;
  // A pin already attached to an engine other than the filter's current one is refused.
  if (context.engine && context.engine != side.engine) return common::status_unsuccessful;
  if (!context.has_format) return common::status_no_match;
  // An attached pin is not added a second time.
  if (context.engine) return common::status_success;
  // The engine's refusal is the answer: a pin it does not carry never runs.
  const nt_status status =
      side.engine->add_pin_stream(context.pin, &context, context.format, context.session_id);
  if (status == common::status_success) context.engine = side.engine;
  return status;
}

// Stop detaches and clears the position. Acquire attaches only when coming from stop, so pause
// back to acquire keeps the stream. Pause stops the engine's stream, and run requires an attached
// engine.
nt_status pin_set_state(ks::ks_pin* pin, ks::ks_state to, ks::ks_state from) {
  PinContext* context = pin_context_of(pin);
  if (!context) return common::status_unsuccessful;
  return with_device_mutex(context->device, [&]() -> nt_status {
    switch (to) {
      case ks::ks_state::stop:
        detach_engine(*context);
        context->position = {};
        return common::status_success;
      case ks::ks_state::acquire:
        return from == ks::ks_state::stop ? acquire(*context) : common::status_success;
      case ks::ks_state::pause:
        return context->engine ? context->engine->stop_pin_stream(pin) : common::status_success;
      case ks::ks_state::run:
        if (!context->engine) return common::status_unsuccessful;
        // The class layer is asked to call process for queued frames before the engine starts the
        // stream.
        ks::ks_pin_attempt_processing(pin);
        return context->engine->start_pin_stream(pin);
    }
    return common::status_invalid_parameter;
  });
}

// Builds the intersection of a caller's range with the wave pin's own range, using the format the
// filter's engine currently runs.
nt_status pin_intersect(ks::ks_filter* filter, ks::ks_request&, std::uint32_t pin_id, const ks::ks_data_range* caller,
                        const ks::ks_data_range* pin_range, std::uint32_t buffer_size, void* data,
                        std::uint32_t* data_size) {
  const filter_side side = filter_side_of(filter);
  // A range smaller than ks_data_range_audio is refused here, so the copy below never reads past
  // it.
  if (!side.engine || pin_range->format_size < sizeof(ks::ks_data_range_audio)) return common::status_no_match;
  ks::ks_data_range_audio own;
  // Works on a copy of the pin's range, so the descriptor's range is never modified.
  std::memcpy(&own, pin_range, sizeof own);
  engine_pin_format engine;
  with_device_mutex(side.device, [&] {
    format_record format;
    side.engine->get_format(format);
    engine = {format.rate, format.channels, format.container_bits, format.valid_bits};
    return common::status_success;
  });
  return intersect_audio_range(pin_type_of(side.engine->filter_kind(), pin_id), caller, own,
                               platform::kernel::is_vista_or_later(), engine, buffer_size, data, data_size);
}

// The class layer receives create, close, process, set data format and set state in this order.
const ks::ks_pin_dispatch pin_dispatch{pin_create, pin_close, pin_process, pin_set_data_format, pin_set_state};

}  // namespace

std::uint32_t pin_type_of(std::uint32_t filter_kind, std::uint32_t pin_id) {
  switch (filter_kind) {
    case filter_kind_wave_out: return pin_type_wave_out;
    // On an S/PDIF output filter only pin id 2 is the AC-3 pin; every other id is wave output.
    case filter_kind_spdif_out: return pin_id == 2 ? pin_type_ac3_out : pin_type_wave_out;
    case filter_kind_wave_in:
    case filter_kind_spdif_in: return pin_type_wave_in;
    case filter_kind_midi_out: return pin_type_midi_out;
    case filter_kind_midi_in: return pin_type_midi_in;
    // Any other filter kind gives 0, which pin_direction treats as output.
    default: return 0;
  }
}

std::uint32_t pin_direction(std::uint32_t pin_type) {
  return pin_type == pin_type_wave_in || pin_type == pin_type_midi_in ? format_direction_input
                                                                      : format_direction_output;
}

PinContext* pin_context_of(ks::ks_pin* pin) {
  // The stamp check rejects a context pointer that pin_create did not make.
  auto* context = pin ? static_cast<PinContext*>(pin->context) : nullptr;
  return context && context->stamp == pin_context_stamp ? context : nullptr;
}

const ks::ks_pin_dispatch& streaming_pin_dispatch() { return pin_dispatch; }
ks::ks_intersect_handler wave_pin_intersection() { return pin_intersect; }

}  // namespace usb
