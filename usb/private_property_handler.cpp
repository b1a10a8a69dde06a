/*
 * Answers the private get property. It checks the request header fields, then finds the filter's
 * device and session and checks their stamps. It takes the class device lock and then the device
 * mutex, checks the device again under them, and passes the record after the header to the
 * device's request table. A pending result from the table is reported as device busy, and every
 * other status passes through unchanged.
 */
#include "usb/private_property_handler.h"

#include "common/control_request.h"
#include "usb/audio_device.h"
#include "usb/wire_access.h"

namespace usb {

using namespace common;

nt_status private_property_handler(const filter_binding* filter, const std::uint8_t* property,
                                   std::uint32_t property_length, std::uint8_t* data, std::uint32_t data_length,
                                   std::uint32_t& returned) {
  // returned is zeroed first, so every early rejection reports no bytes.
  returned = 0;
  if (!property || property_length < minimum_property_size) return status_invalid_parameter;
  // Only a get on the private property id that carries the guard word is accepted; any other flags
  // value, a set included, is rejected.
  if (read_u32(property, offsetof(control_request_header, property_id)) != private_property_id ||
      read_u32(property, offsetof(control_request_header, guard_word)) != private_guard_word ||
      read_u32(property, offsetof(control_request_header, flags)) != property_flag_get)
    return status_invalid_parameter;

  if (!filter || !filter->device || filter->device->stamp() != audio_device_stamp) return status_invalid_parameter;
  AudioDevice& device = *filter->device;
  // The session is held through a shared pointer, so it stays alive for this call even if the
  // device drops its own reference meanwhile.
  const std::shared_ptr<FilterContext> session = device.find_session(filter->session_id);
  if (!session || session->stamp != filter_context_stamp || !session->engine ||
      session->engine->stamp() != engine_stamp)
    return status_invalid_parameter;

  // The same order as Plug and Play and power: class device lock, then mutex.
  ranked_lock device_lock(device.class_device_lock());
  ranked_lock mutex(device.device_mutex());
  // The stamp is tested again once both locks are held, because it is read without them above.
  if (device.stamp() != audio_device_stamp) return status_invalid_parameter;

  // Checked before the subtraction, which would wrap for a short property.
  if (property_length < request_overhead || property_length - request_overhead != data_length || data_length == 0)
    return status_invalid_parameter;
  // An uninitialised device or a gone engine fails with unsuccessful rather than invalid
  // parameter, after all size checks have passed.
  if (!device.hardware_initialised() || session->engine->gone()) return status_unsuccessful;

  const std::uint32_t code = read_u32(property, offsetof(control_request_header, request_code));
  const nt_status status = device.control_dispatch(*session, *session->engine, code,
                                                   property + sizeof(control_request_header), data, data_length,
                                                   data_length, returned);
  return status == status_pending ? status_device_busy : status;
}

}  // namespace usb
