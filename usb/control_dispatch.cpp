// The private request table of the audio device: size rules, the common
// codes, and the hand-over to the workers behind the other codes.

#include <algorithm>
#include <cstring>
#include <string>

#include "common/bounded_text.h"
#include "common/package_constants.h"
#include "common/sample_rates.h"
#include "usb/audio_device.h"
#include "usb/driver_info.h"
#include "usb/parameter_tables.h"
#include "usb/wire_access.h"

namespace usb {
namespace {

using namespace common;

// Size rules are computed in 64 bits so that no length field can wrap them.
bool at_least(std::uint32_t payload_length, std::uint64_t needed) { return payload_length >= needed; }

// The 8-bit text of a field, or nothing when it has no NUL within the field.
bool bounded_text(const std::uint8_t* field, std::size_t size, std::string_view& text) {
  const void* nul = std::memchr(field, 0, size);
  if (!nul) return false;
  text = std::string_view(reinterpret_cast<const char*>(field),
                          static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field));
  return true;
}

template <typename Record>
void put(std::uint8_t* output, const Record& record) {
  std::memcpy(output, &record, sizeof record);
}

}  // namespace

nt_status AudioDevice::control_dispatch(FilterContext& session, stream_engine& engine, std::uint32_t code,
                                        const std::uint8_t* payload, std::uint8_t* output,
                                        std::uint32_t payload_length, std::uint32_t output_length,
                                        std::uint32_t& returned) {
  returned = 0;
  // Answers status, reporting `size` bytes when it succeeded.
  auto answer = [&](nt_status status, std::uint32_t size) {
    returned = nt_success(status) ? size : 0;
    return status;
  };

  switch (code) {
    case ctrl_open: {
      if (payload_length != sizeof(open_request)) return status_buffer_too_small;
      std::string_view identity;
      if (!bounded_text(payload + offsetof(open_request, client_identity), 64, identity) ||
          !nt_success(check_client_id(identity)))
        return status_not_supported;
      open_request record{};
      copy_text_in(record.driver_identity, driver_id_string);
      record.session_id = session.session_id;
      put(output, record);
      return answer(status_success, sizeof record);
    }

    case ctrl_close:
      session.direct_client.reset();
      return status_success;

    case ctrl_device_info: {
      if (payload_length != sizeof(device_info)) return status_buffer_too_small;
      device_info record{};
      get_device_info(engine, record);
      put(output, record);
      return answer(status_success, sizeof record);
    }

    case ctrl_parameter: {
      if (payload_length < sizeof(parameter_request)) return status_buffer_too_small;
      const std::uint32_t op = read_u32(payload, offsetof(parameter_request, op));
      const std::uint32_t value_type = read_u32(payload, offsetof(parameter_request, value_type));
      const std::uint32_t data_length = read_u32(payload, offsetof(parameter_request, data_length));
      if (!at_least(payload_length, std::uint64_t{sizeof(parameter_request)} + data_length))
        return status_buffer_too_small;
      std::string_view name;
      if (!bounded_text(payload + offsetof(parameter_request, name), 64, name)) return status_invalid_parameter;
      const std::uint8_t* data = payload + sizeof(parameter_request);
      switch (op) {
        case parameter_op_get_driver:
        case parameter_op_get_device: {
          std::uint32_t type = 0, length = 0;
          std::uint8_t* out_data = output + sizeof(parameter_request);
          const nt_status status =
              op == parameter_op_get_driver
                  ? get_driver_parameter(name, value_type, out_data, data_length, type, length)
                  : get_device_parameter(name, value_type, out_data, data_length, type, length);
          if (!nt_success(status)) return status;
          write_u32(output, offsetof(parameter_request, value_type), type);
          write_u32(output, offsetof(parameter_request, data_length), length);
          return answer(status, static_cast<std::uint32_t>(sizeof(parameter_request)) + std::min(length, data_length));
        }
        case parameter_op_set_driver:
        case parameter_op_set_device:
          if (!is_client_writable_parameter(name)) return status_invalid_parameter;
          // The live values are read as 32-bit words.
          if (op == parameter_op_set_device && is_live_parameter_name(name) && data_length != 4)
            return status_invalid_parameter;
          return op == parameter_op_set_driver ? set_driver_parameter(name, value_type, data, data_length)
                                               : set_device_parameter(name, value_type, data, data_length);
        case parameter_op_delete_driver:
        case parameter_op_delete_device:
          if (!is_client_writable_parameter(name)) return status_invalid_parameter;
          return op == parameter_op_delete_driver ? delete_driver_parameter(name) : delete_device_parameter(name);
        default:
          return status_invalid_parameter;
      }
    }

    case ctrl_param_descriptor: {
      if (payload_length < sizeof(param_descriptor_request)) return status_buffer_too_small;
      ru_param_descriptor descriptor{};
      const nt_status status =
          get_parameter_descriptor(read_u32(payload, offsetof(param_descriptor_request, kind)),
                                   read_u32(payload, offsetof(param_descriptor_request, index)), descriptor);
      if (nt_success(status)) put(output + offsetof(param_descriptor_request, descriptor), descriptor);
      return answer(status, sizeof(param_descriptor_request));
    }

    case ctrl_driver_info: {
      if (payload_length != sizeof(driver_info)) return status_buffer_too_small;
      driver_info record{};
      fill_driver_info(record);
      put(output, record);
      return answer(status_success, sizeof record);
    }

    case ctrl_device_info_ex: {
      if (payload_length < sizeof(device_info_ex)) return status_buffer_too_small;
      device_info_ex record{};
      const nt_status status = get_device_info_ex(record);
      if (nt_success(status)) put(output, record);
      return answer(status, sizeof record);
    }

    case ctrl_create_buffers: {
      if (payload_length != create_buffers_record_size) return status_buffer_too_small;
      if (!workers_.direct_stream) return status_unsuccessful;
      return answer(workers_.direct_stream->create_buffers(session, engine, payload, output),
                    create_buffers_record_size);
    }

    case ctrl_buffer_limits: {
      if (payload_length != sizeof(buffer_limits_request)) return status_buffer_too_small;
      buffer_limits_request record{};
      record.rate_bit = read_u32(payload, 0);
      const nt_status status =
          get_buffer_limits(record.rate_bit, record.minimum, record.maximum, record.preferred, record.granularity);
      put(output, record);
      returned = sizeof record;  // also when the limits failed
      return status;
    }

    case ctrl_release_buffers: {
      if (payload_length != release_buffers_record_size) return status_buffer_too_small;
      session.direct_client.reset();
      if (!workers_.direct_stream) return status_unsuccessful;
      return workers_.direct_stream->release_buffers(session, payload);
    }

    case ctrl_reset: {
      if (payload_length < sizeof(reset_request)) return status_buffer_too_small;
      const std::uint32_t op = read_u32(payload, offsetof(reset_request, op));
      if (op == reset_op_run_stage) {
        const std::uint32_t stage = read_u32(payload, offsetof(reset_request, stage));
        const nt_status status = reset_stage(stage);
        // The session that began a reset finishes it if it closes first.
        if (stage == 1 && nt_success(status)) reset_owner_ = session.session_id;
        return status;
      }
      if (op == reset_op_mark_session) session.marked = true;
      return status_success;
    }

    case ctrl_check_format: {
      if (payload_length != check_format_record_size) return status_buffer_too_small;
      if (!workers_.direct_stream) return status_unsuccessful;
      workers_.direct_stream->check_format(engine, payload, output);
      return answer(status_success, check_format_record_size);
    }

    case ctrl_samplerate: {
      if (payload_length < sizeof(samplerate_request)) return status_buffer_too_small;
      const std::uint32_t value = read_u32(payload, offsetof(samplerate_request, value));
      nt_status status = status_success;
      switch (read_u32(payload, offsetof(samplerate_request, op))) {
        case samplerate_op_get:
          write_u32(output, offsetof(samplerate_request, value), get_samplerate(engine));
          break;
        case samplerate_op_set: {
          std::uint32_t device_rates = 0;
          for (const auto& each : engines_)
            if (each->is_isochronous_audio()) device_rates |= each->rate_mask();
          // A rate no engine can run would leave the device without audio after the reset.
          if ((rate_to_bit(value) & device_rates) == 0) return status_invalid_parameter;
          status = set_samplerate(engine, value);
          break;
        }
        case samplerate_op_get_mask:
          write_u32(output, offsetof(samplerate_request, value), get_samplerate_mask(engine));
          break;
        default:
          return status_invalid_parameter;
      }
      return answer(status, sizeof(samplerate_request));
    }

    case ctrl_clocksource: {
      if (payload_length < sizeof(clocksource_request)) return status_buffer_too_small;
      const std::uint32_t value = read_u32(payload, offsetof(clocksource_request, value));
      nt_status status = status_success;
      switch (read_u32(payload, offsetof(clocksource_request, op))) {
        case clocksource_op_get: {
          clock_status_t clock{};
          write_u32(output, offsetof(clocksource_request, value), get_clock_status(engine, clock));
          put(output + offsetof(clocksource_request, status), clock);
          break;
        }
        case clocksource_op_set:
          status = set_clocksource(engine, value);
          break;
        case clocksource_op_get_mask:
          write_u32(output, offsetof(clocksource_request, value), get_clocksource_mask(engine));
          break;
        case clocksource_op_get_name: {
          char name[64] = {};
          status = get_clocksource_name(engine, value, name);
          if (nt_success(status)) std::memcpy(output + offsetof(clocksource_request, name), name, sizeof name);
          break;
        }
        default:
          return status_invalid_parameter;
      }
      return answer(status, sizeof(clocksource_request));
    }

    case ctrl_describe_channel: {
      if (payload_length < sizeof(channel_info_request)) return status_buffer_too_small;
      const std::uint32_t index = read_u32(payload, offsetof(channel_info_request, channel_index));
      channel_info_t info{};
      const nt_status status = describe_channel(engine, index, info);
      write_u32(output, offsetof(channel_info_request, channel_index), index);
      if (nt_success(status)) put(output + offsetof(channel_info_request, info), info);
      return answer(status, sizeof(channel_info_request));
    }

    case ctrl_input_monitoring: {
      if (payload_length < sizeof(input_monitoring_request)) return status_buffer_too_small;
      std::int32_t values[5];
      std::memcpy(values, payload, sizeof values);
      return answer(set_input_monitoring(engine, values), sizeof(input_monitoring_request));
    }

    case ctrl_latencies: {
      if (payload_length < sizeof(latency_info_t)) return status_buffer_too_small;
      latency_info_t record{};
      if (!nt_success(get_latencies(record))) return status_not_supported;
      put(output, record);
      return answer(status_success, sizeof record);
    }

    case ctrl_streaming_status: {
      if (payload_length < sizeof(streaming_status_t)) return status_buffer_too_small;
      streaming_status_t record{};
      const nt_status status = get_streaming_status(record);
      if (nt_success(status)) put(output, record);
      return answer(status, sizeof record);
    }

    case ctrl_join: {
      if (payload_length < sizeof(group_token_request)) return status_buffer_too_small;
      returned = sizeof(group_token_request);  // also when the join fails
      if (session.group_token != 0) return status_device_busy;
      if (!workers_.groups) return status_unsuccessful;
      std::uint32_t token = read_u32(payload, 0);
      const nt_status status = workers_.groups->join(token);
      if (nt_success(status)) session.group_token = token;
      write_u32(output, 0, token);
      return status;
    }

    case ctrl_release: {
      if (payload_length < sizeof(group_token_request)) return status_buffer_too_small;
      const std::uint32_t token = read_u32(payload, 0);
      if (token == 0 || token != session.group_token) return status_invalid_parameter;
      if (!workers_.groups) return status_unsuccessful;
      const nt_status status = workers_.groups->leave(token);
      if (nt_success(status)) session.group_token = 0;
      return answer(status, sizeof(group_token_request));
    }

    case ctrl_get_status: {
      constexpr std::uint32_t header = sizeof(group_status_request);
      constexpr std::uint32_t entry = sizeof(device_status_t);
      if (payload_length < header + entry) return status_buffer_too_small;
      const std::uint32_t count = read_u32(payload, offsetof(group_status_request, count));
      if (count != 0 && !at_least(payload_length, header + std::uint64_t{entry} * count)) return status_buffer_too_small;
      const std::uint32_t token = read_u32(payload, offsetof(group_status_request, token));
      if (token == 0 || token != session.group_token) return status_invalid_parameter;
      if (!workers_.groups) return status_unsuccessful;
      std::uint32_t written = 0;
      auto* entries = reinterpret_cast<device_status_t*>(output + header);
      const nt_status status = workers_.groups->get_status(token, count, entries, written);
      if (!nt_success(status)) return status;
      if (count == 0) return answer(status, header + entry);
      written = std::min(written, count);
      write_u32(output, offsetof(group_status_request, count), written);
      return answer(status, header + entry * written);
    }

    case ctrl_notification: {
      if (payload_length < sizeof(notification_request)) return status_buffer_too_small;
      switch (read_u32(payload, offsetof(notification_request, op))) {
        case notification_op_register: {
          if (session.queue) return status_invalid_parameter;
          if (!workers_.notifications) return status_unsuccessful;
          std::unique_ptr<notification_queue> queue;
          const nt_status status = workers_.notifications->create_queue(
              session, read_u32(payload, offsetof(notification_request, event_handle)), queue);
          if (!nt_success(status) || !queue) return status_unsuccessful;
          session.queue = std::move(queue);
          return status_success;
        }
        case notification_op_unregister:
          if (!session.queue) return status_invalid_parameter;
          session.queue.reset();
          return status_success;
        default:
          return status_invalid_parameter;
      }
    }

    case ctrl_vendor:
      return vendor_request_dispatch(session, engine, payload, output, payload_length, output_length, returned);

    default:
      return status_unsuccessful;
  }
}

}  // namespace usb
