// The properties the class layer answers itself: the pin set on filters
// (pin types, instances, data flow, communication, categories, data ranges,
// data intersection) and the connection set on pins (state, data format).

#include <cstring>

#include "platform/ks/ks_internal.h"

namespace ks {

namespace {

// The dispatch has already checked that the property holds a whole ks_p_pin (min_property of
// pin_item). Returns null for a pin id past the descriptor's pins, which the callers answer with
// status_invalid_parameter.
const ks_pin_descriptor* addressed_pin(ks_request& request, const ks_property* property) {
  ks_p_pin p;
  std::memcpy(&p, property, sizeof(p));
  const ks_filter_descriptor* descriptor = request.filter->descriptor;
  if (p.pin_id >= descriptor->pins.size()) return nullptr;
  return &descriptor->pins[p.pin_id];
}

// No range check here; it is only used after addressed_pin has accepted the same id.
std::uint32_t addressed_pin_id(const ks_property* property) {
  ks_p_pin p;
  std::memcpy(&p, property, sizeof(p));
  return p.pin_id;
}

// Writes sizeof(T) bytes unchecked; each item's min_data in the tables below is what guarantees
// the buffer holds them.
template <class T>
nt_status answer(ks_request& request, void* data, const T& value) {
  std::memcpy(data, &value, sizeof(value));
  request.information = sizeof(value);
  return status_success;
}

// The pin count needs no pin id, so this item takes a plain ks_property.
nt_status get_ctypes(ks_request& request, const ks_property*, void* data) {
  return answer(request, data, static_cast<std::uint32_t>(request.filter->descriptor->pins.size()));
}

// The possible count comes from the descriptor, the current count from the live child pins, which
// takes the filter's control mutex.
nt_status get_cinstances(ks_request& request, const ks_property* property, void* data) {
  const ks_pin_descriptor* pin = addressed_pin(request, property);
  if (pin == nullptr) return status_invalid_parameter;
  ks_pin_cinstances instances{pin->instances_possible,
                              ks_filter_get_child_pin_count(request.filter, addressed_pin_id(property))};
  return answer(request, data, instances);
}

nt_status get_dataflow(ks_request& request, const ks_property* property, void* data) {
  const ks_pin_descriptor* pin = addressed_pin(request, property);
  if (pin == nullptr) return status_invalid_parameter;
  return answer(request, data, static_cast<std::uint32_t>(pin->data_flow));
}

nt_status get_communication(ks_request& request, const ks_property* property, void* data) {
  const ks_pin_descriptor* pin = addressed_pin(request, property);
  if (pin == nullptr) return status_invalid_parameter;
  return answer(request, data, static_cast<std::uint32_t>(pin->communication));
}

nt_status get_category(ks_request& request, const ks_property* property, void* data) {
  const ks_pin_descriptor* pin = addressed_pin(request, property);
  if (pin == nullptr) return status_invalid_parameter;
  // A pin without a category gets status_not_found rather than a zero GUID.
  if (pin->category == nullptr) return status_not_found;
  return answer(request, data, *pin->category);
}

// Rounds up to a multiple of 8: 13 gives 16, 16 stays 16.
std::uint32_t align8(std::uint32_t size) { return (size + 7u) & ~7u; }

// The answer is a ks_multiple_item header followed by each range padded to 8 bytes; ranges of 44
// and 64 bytes give sizeof(ks_multiple_item) + 48 + 64. min_data is 0, so zero-length buffers
// reach this handler as size queries.
nt_status get_dataranges(ks_request& request, const ks_property* property, void* data) {
  const ks_pin_descriptor* pin = addressed_pin(request, property);
  if (pin == nullptr) return status_invalid_parameter;
  std::uint32_t total = sizeof(ks_multiple_item);
  for (const ks_data_range* range : pin->data_ranges) total += align8(range->format_size);
  if (request.output_length == 0) {
    request.information = total;
    return status_buffer_overflow;
  }
  if (request.output_length < total) return status_buffer_too_small;
  auto* out = static_cast<std::uint8_t*>(data);
  // Zeroed first so the alignment padding between ranges is defined.
  std::memset(out, 0, total);
  ks_multiple_item header{total, static_cast<std::uint32_t>(pin->data_ranges.size())};
  std::memcpy(out, &header, sizeof(header));
  std::uint32_t offset = sizeof(header);
  for (const ks_data_range* range : pin->data_ranges) {
    std::memcpy(out + offset, range, range->format_size);
    offset += align8(range->format_size);
  }
  request.information = total;
  return status_success;
}

bool ranges_match(const ks_data_range& a, const ks_data_range& b) {
  return guid_matches(a.major_format, b.major_format) && guid_matches(a.sub_format, b.sub_format) &&
         guid_matches(a.specifier, b.specifier);
}

// Input: the pin property and a list of the caller's ranges. For each of
// them in order, each matching range of the pin is offered to the pin's
// intersection callback; the first answer other than no-match is the answer.
nt_status get_dataintersection(ks_request& request, const ks_property* property, void* data) {
  // Input layout: ks_p_pin, then a ks_multiple_item whose size counts itself, then the caller's
  // ranges, each padded to 8 bytes. Every header and size is checked against the bytes actually
  // given before it is read.
  const ks_pin_descriptor* pin = addressed_pin(request, property);
  if (pin == nullptr) return status_invalid_parameter;
  const auto* input = reinterpret_cast<const std::uint8_t*>(property);
  const std::uint32_t input_length = request.input_length;
  if (input_length < sizeof(ks_p_pin) + sizeof(ks_multiple_item)) return status_buffer_too_small;
  ks_multiple_item list;
  std::memcpy(&list, input + sizeof(ks_p_pin), sizeof(list));
  if (list.size < sizeof(list) || list.size > input_length - sizeof(ks_p_pin)) return status_invalid_parameter;
  std::uint32_t offset = sizeof(list);
  for (std::uint32_t i = 0; i < list.count; ++i) {
    // The fixed range header must fit in what is left of the list before it is copied out.
    if (list.size - offset < sizeof(ks_data_range)) return status_invalid_parameter;
    const std::uint8_t* range_bytes = input + sizeof(ks_p_pin) + offset;
    ks_data_range caller;
    std::memcpy(&caller, range_bytes, sizeof(caller));
    // The range's declared size must cover its header and stay inside the list.
    if (caller.format_size < sizeof(ks_data_range) || caller.format_size > list.size - offset)
      return status_invalid_parameter;
    // The pin's ranges are tried in descriptor order for each caller range.
    for (const ks_data_range* own : pin->data_ranges) {
      if (!ranges_match(caller, *own)) continue;
      // Only the ks_data_format-sized prefix of the pin's range is copied.
      if (pin->intersect_handler == nullptr) {
        // Without a callback the pin's own range header is the format.
        if (request.output_length == 0) {
          request.information = sizeof(ks_data_format);
          return status_buffer_overflow;
        }
        if (request.output_length < sizeof(ks_data_format)) return status_buffer_too_small;
        std::memcpy(data, own, sizeof(ks_data_format));
        request.information = sizeof(ks_data_format);
        return status_success;
      }
      std::uint32_t size = 0;
      // The caller's range is passed where it lies in the input so the callback sees its bytes
      // past the header; data is null on a size query.
      const nt_status status =
          pin->intersect_handler(request.filter, request, addressed_pin_id(property),
                                 reinterpret_cast<const ks_data_range*>(range_bytes), own, request.output_length,
                                 request.output_length == 0 ? nullptr : data, &size);
      // No match moves on to the pin's next range, then to the caller's next range.
      if (status == status_no_match) continue;
      // A size larger than the buffer is reported only with status_buffer_overflow, where it tells
      // the needed size; otherwise information is cleared.
      request.information = size > request.output_length && status != status_buffer_overflow ? 0 : size;
      return status;
    }
    offset += align8(caller.format_size);
    // Padding can push the offset past the list's end after its last range.
    if (offset > list.size) break;
  }
  return status_no_match;
}

// Pin-addressed, get-only items: the property must carry a ks_p_pin naming the pin.
ks_property_item pin_item(std::uint32_t id, ks_property_handler handler, std::uint32_t min_data) {
  ks_property_item item;
  item.id = id;
  item.get_handler = handler;
  item.min_property = sizeof(ks_p_pin);
  item.min_data = min_data;
  return item;
}

// Reads the atomic state without taking the control mutex.
nt_status get_state(ks_request& request, const ks_property*, void* data) {
  return answer(request, data, static_cast<std::uint32_t>(as_pin(request.pin)->current_state.load()));
}

// The dispatch's min_data of 4 bytes also applies to sets, so the target can be read; values above
// run are refused before any transition.
nt_status set_state(ks_request& request, const ks_property*, void* data) {
  std::uint32_t target;
  std::memcpy(&target, data, sizeof(target));
  if (target > static_cast<std::uint32_t>(ks_state::run)) return status_invalid_parameter;
  return set_pin_state(as_pin(request.pin), static_cast<ks_state>(target));
}

// Under the control mutex so set_dataformat cannot swap the format while it is copied; min_data 0
// lets zero-length size queries reach here.
nt_status get_dataformat(ks_request& request, const ks_property*, void* data) {
  pin_object* pin = as_pin(request.pin);
  std::lock_guard lock(pin->filter->control);
  const auto size = static_cast<std::uint32_t>(pin->format.size());
  if (request.output_length == 0) {
    request.information = size;
    return status_buffer_overflow;
  }
  if (request.output_length < size) return status_buffer_too_small;
  std::memcpy(data, pin->format.data(), size);
  request.information = size;
  return status_success;
}

nt_status set_dataformat(ks_request& request, const ks_property*, void* data) {
  pin_object* pin = as_pin(request.pin);
  if (request.output_length < sizeof(ks_data_format)) return status_buffer_too_small;
  ks_data_format header;
  std::memcpy(&header, data, sizeof(header));
  // The declared size must cover the header and fit in the buffer given.
  if (header.format_size < sizeof(header) || header.format_size > request.output_length)
    return status_invalid_parameter;
  std::lock_guard lock(pin->filter->control);
  // A running pin keeps its format; it may change from stop to pause.
  if (pin->device_state == ks_state::run) return status_invalid_device_state;
  const ks_data_range* range = matching_range(*pin->descriptor, header);
  if (range == nullptr) return status_no_match;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Starts as a copy of the new format; after the swap it holds the old one, which is what the
  // set-format dispatch receives.
  std::vector<std::uint8_t> previous(bytes, bytes + header.format_size);
  // Swapped whole between two process calls, never written in place under one.
  const auto swap_format = [pin, &previous] {
    std::lock_guard processing(pin->process_mutex);
    pin->format.swap(previous);
    pin->connection_format = reinterpret_cast<const ks_data_format*>(pin->format.data());
  };
  swap_format();
  nt_status status = status_success;
  if (pin->descriptor->dispatch->set_data_format != nullptr)
    status = pin->descriptor->dispatch->set_data_format(pin, reinterpret_cast<const ks_data_format*>(previous.data()),
                                                        range);
  // On failure the second swap restores the old format and connection_format.
  if (!nt_success(status)) swap_format();
  return status;
}

}  // namespace

// Static, so every filter shares one table; the pin count item takes a plain ks_property while the
// rest need a pin id.
const ks_automation_table* filter_builtin_properties() {
  static const ks_automation_table table{{ks_property_set{
      propsetid_pin,
      {
          ks_property_item{property_pin_ctypes, get_ctypes, sizeof(ks_property), sizeof(std::uint32_t)},
          pin_item(property_pin_cinstances, get_cinstances, sizeof(ks_pin_cinstances)),
          pin_item(property_pin_dataflow, get_dataflow, sizeof(std::uint32_t)),
          pin_item(property_pin_communication, get_communication, sizeof(std::uint32_t)),
          pin_item(property_pin_category, get_category, sizeof(guid)),
          pin_item(property_pin_dataranges, get_dataranges, 0),
          pin_item(property_pin_dataintersection, get_dataintersection, 0),
      }}}};
  return &table;
}

const ks_automation_table* pin_builtin_properties() {
  static const ks_automation_table table{{ks_property_set{
      propsetid_connection,
      {
          ks_property_item{property_connection_state, get_state, sizeof(ks_property), sizeof(std::uint32_t), set_state},
          ks_property_item{property_connection_dataformat, get_dataformat, sizeof(ks_property), 0, set_dataformat},
      }}}};
  return &table;
}

// A format shorter than its header matches nothing; otherwise the first pin range whose type GUIDs
// match is returned.
const ks_data_range* matching_range(const ks_pin_descriptor& descriptor, const ks_data_format& format) {
  if (format.format_size < sizeof(ks_data_format)) return nullptr;
  for (const ks_data_range* range : descriptor.data_ranges)
    if (ranges_match(*range, format)) return range;
  return nullptr;
}

// Walks one enumerator value at a time toward the target, calling the set-state dispatch for each
// step. A failing step returns its status and leaves the pin in the last state it reached.
nt_status set_pin_state(pin_object* pin, ks_state target) {
  std::lock_guard lock(pin->filter->control);
  while (pin->device_state != target) {
    const ks_state from = pin->device_state;
    const auto step = static_cast<std::uint32_t>(from) + (target > from ? 1 : -1);
    const auto to = static_cast<ks_state>(step);
    if (pin->descriptor->dispatch->set_device_state != nullptr) {
      const nt_status status = pin->descriptor->dispatch->set_device_state(pin, to, from);
      if (!nt_success(status)) return status;
    }
    pin->device_state = to;
    pin->current_state.store(to);
    // Every entry into stop flushes the queued frames with status_cancelled under the queue mutex.
    if (to == ks_state::stop) {
      std::lock_guard queue_lock(pin->queue_mutex);
      pin->flush(status_cancelled);
    }
  }
  // Once the target is reached, processing is scheduled if a frame is waiting, no process call is
  // pended, and the new state allows processing.
  bool frames = false;
  {
    std::lock_guard queue_lock(pin->queue_mutex);
    frames = pin->has_unpassed_frame() && !pin->process_pended;
  }
  if (frames && pin->state_allows_processing()) pin->schedule_process();
  return status_success;
}

}  // namespace ks
