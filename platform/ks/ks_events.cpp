// Pin events. A pin whose descriptor asks for end-of-stream events lets a
// client enable the connection set's end of stream with an event handle of
// its own process; the event is set whenever a frame that the client
// marked as the stream's end completes, until the client disables it or
// the pin goes.

#include <algorithm>
#include <cstring>

#include "platform/core/process.h"
#include "platform/ks/ks_internal.h"

namespace ks {

std::uint32_t enable_pin_event(pin_object* pin, const std::vector<std::uint8_t>& input,
                               const std::vector<std::uint8_t>& output) {
  if (input.size() < sizeof(ks_event) || output.size() < sizeof(ks_event_data)) return status_invalid_buffer_size;
  ks_event event;
  std::memcpy(&event, input.data(), sizeof(event));
  ks_event_data data;
  std::memcpy(&data, output.data(), sizeof(data));
  if (event.flags != event_type_enable) return status_invalid_parameter;
  const bool end_of_stream = event.set == eventsetid_connection && event.id == event_connection_endofstream;
  if (!end_of_stream || pin == nullptr || (pin->descriptor->flags & pin_flag_generate_eos_events) == 0)
    return status_not_found;
  if (data.notification_type != event_notify_event_handle) return status_invalid_parameter;
  platform::simulated_process& process = platform::current_process();
  std::shared_ptr<platform::kernel::user_event> reference;
  const std::uint32_t status = platform::kernel::reference_user_event(process, data.event_handle, reference);
  if (status != status_success) return status;
  std::lock_guard lock(pin->events_mutex);
  pin->end_of_stream_events.push_back({process.id(), data.event_handle, std::move(reference)});
  return status_success;
}

std::uint32_t disable_pin_event(pin_object* pin, const std::vector<std::uint8_t>& input) {
  if (input.size() < sizeof(ks_event_data)) return status_invalid_buffer_size;
  ks_event_data data;
  std::memcpy(&data, input.data(), sizeof(data));
  if (pin == nullptr) return status_unsuccessful;
  const std::uint32_t process = platform::current_process().id();
  std::lock_guard lock(pin->events_mutex);
  auto& events = pin->end_of_stream_events;
  const auto found = std::find_if(events.begin(), events.end(), [&](const enabled_event& e) {
    return e.process_id == process && e.handle == data.event_handle;
  });
  if (found == events.end()) return status_unsuccessful;
  events.erase(found);
  return status_success;
}

void pin_object::signal_end_of_stream() {
  std::lock_guard lock(events_mutex);
  for (const enabled_event& e : end_of_stream_events) e.event->set();
}

}  // namespace ks
