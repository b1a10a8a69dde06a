// The audio properties of the driver's filters, streaming pins and nodes,
// and the behaviour (dispatch, intersection, automation tables) every
// filter descriptor of the driver is built with.

#include <cstring>

#include "platform/ks/ks_guid.h"
#include "usb/audio_device.h"
#include "usb/ks_binding.h"
#include "usb/pin_context.h"
#include "usb/private_property_handler.h"

namespace usb {

// Declared for the behaviour table below, which uses the pin dispatch for both pin slots and takes
// its intersection handler from the second declaration.
const ks::ks_pin_dispatch& streaming_pin_dispatch();
ks::ks_intersect_handler wave_pin_intersection();

namespace {

constexpr std::uint32_t channel_property_size = sizeof(ks::ks_node_property_audio_channel);  // 40
constexpr std::uint32_t node_property_size = sizeof(ks::ks_node_property);                  // 32
// Answered for every CPU resources query, on nodes, pins and the filter alike.
constexpr std::uint32_t cpu_not_host_processor = 0;
// Volume in 1/65536 dB: -100 dB to 0 dB in quarter-dB steps.
constexpr std::int32_t volume_minimum = -100 * 65536;
// A quarter dB in these units is 16384, so the range from -6553600 to 0 has 400 steps.
constexpr std::uint32_t volume_step = 65536 / 4;

// Copies the field out of the property's bytes with memcpy, so no aligned access to the field is
// made; id_of does the same for the id.
std::uint32_t flags_of(const ks::ks_property* property) {
  std::uint32_t flags;
  std::memcpy(&flags, reinterpret_cast<const std::uint8_t*>(property) + offsetof(ks::ks_property, flags), sizeof flags);
  return flags;
}

std::uint32_t id_of(const ks::ks_property* property) {
  std::uint32_t id;
  std::memcpy(&id, reinterpret_cast<const std::uint8_t*>(property) + offsetof(ks::ks_property, id), sizeof id);
  return id;
}

// The device of the request's filter when it is started and its session
// and engine keep their stamps: status_success, 0xC0000001 or 0xC000000D.
nt_status check_request(ks::ks_request& request, AudioDevice*& device) {
  // A pin request carries no filter, so the pin's parent filter supplies the binding.
  ks::ks_filter* filter = request.filter ? request.filter : ks::ks_pin_get_parent_filter(request.pin);
  const auto* binding = filter ? static_cast<const filter_binding*>(filter->context) : nullptr;
  // The device stamp is checked before anything else on the device is used; a missing binding or
  // device, or a wrong stamp, answers invalid parameter.
  if (!binding || !binding->device || binding->device->stamp() != audio_device_stamp)
    return common::status_invalid_parameter;
  device = binding->device;
  if (!device->hardware_initialised()) return common::status_unsuccessful;
  // The session is looked up by the binding's id; a closed session, or a wrong session or engine
  // stamp, fails the request.
  const std::shared_ptr<FilterContext> session = device->find_session(binding->session_id);
  if (!session || session->stamp != filter_context_stamp || !session->engine ||
      session->engine->stamp() != engine_stamp)
    return common::status_invalid_parameter;
  return common::status_success;
}

// Writes one 32-bit value and reports 4 bytes returned; the items that use it declare 4 bytes of
// minimum data.
void answer_word(ks::ks_request& request, void* data, std::uint32_t value) {
  std::memcpy(data, &value, sizeof value);
  request.information = sizeof value;
}

nt_status get_audio_property(ks::ks_request& request, const ks::ks_property* property, void* data) {
  AudioDevice* device = nullptr;
  nt_status status = check_request(request, device);
  if (status != common::status_success) return status;
  // Only a plain get passes: the topology bit is masked off, and any other flag left over fails
  // the request.
  if ((flags_of(property) & ~ks::property_type_topology) != ks::property_type_get) return common::status_unsuccessful;
  switch (id_of(property)) {
    case ks::property_audio_volumelevel:
    case ks::property_audio_mute:
      // Mute and volume share one path; the base device's controls answer unsuccessful, so the
      // caller then gets 0 with that status.
      status = id_of(property) == ks::property_audio_mute ? device->get_mute() : device->get_volume();
      if (status != common::status_success) answer_word(request, data, 0);
      return status;
    case ks::property_audio_cpu_resources: answer_word(request, data, cpu_not_host_processor); return common::status_success;
    case ks::property_audio_position: {
      // With no pin context the request fails; otherwise the pin's stored position is copied out
      // whole.
      PinContext* context = pin_context_of(request.pin);
      if (!context) return common::status_unsuccessful;
      std::memcpy(data, &context->position, sizeof context->position);
      request.information = sizeof context->position;
      return common::status_success;
    }
    default: return common::status_unsuccessful;
  }
}

nt_status set_audio_property(ks::ks_request& request, const ks::ks_property* property, void* data) {
  AudioDevice* device = nullptr;
  const nt_status status = check_request(request, device);
  if (status != common::status_success) return status;
  // A request whose flags are not a plain set returns success without change, as does any id not
  // listed below.
  if ((flags_of(property) & ~ks::property_type_topology) != ks::property_type_set) return common::status_success;
  switch (id_of(property)) {
    case ks::property_audio_volumelevel: return device->set_volume();
    case ks::property_audio_mute: return device->set_mute();
    case ks::property_audio_position:
      // The caller's position overwrites the pin's stored one; without a pin context nothing is
      // stored, yet the set still succeeds.
      if (PinContext* context = pin_context_of(request.pin)) std::memcpy(&context->position, data, sizeof context->position);
      return common::status_success;
    default: return common::status_success;
  }
}

// Every item pairs the same get and set handlers, which switch on the id; the field between the
// set handler and the values stays null.
ks::ks_property_item item(std::uint32_t id, std::uint32_t min_property, std::uint32_t min_data,
                          const ks::ks_property_values* values = nullptr) {
  return {id, get_audio_property, min_property, min_data, set_audio_property, nullptr, values};
}

}  // namespace

// Built on first use: the private property set they copy is made at start-up elsewhere.
const filter_behaviour& driver_filter_behaviour() {
  // Mute is a stepped long from 0 to 1 in steps of 1; volume uses the constants above.
  static const ks::ks_property_values mute_values = ks::ks_stepped_long_values(0, 1, 1, 0);
  static const ks::ks_property_values volume_values = ks::ks_stepped_long_values(volume_minimum, 0, volume_step, 0);
  // Mute and volume take a channel-sized property, CPU resources a node-sized one; each table
  // appends the private property items after the audio set.
  static const ks::ks_automation_table node_table{
    {ks::ks_property_set{ks::propsetid_audio,
                         {item(ks::property_audio_mute, channel_property_size, 4, &mute_values),
                          item(ks::property_audio_volumelevel, channel_property_size, 4, &volume_values),
                          item(ks::property_audio_cpu_resources, node_property_size, 4)}},
     private_property_items()}};
  static const ks::ks_automation_table pin_table{
    {ks::ks_property_set{ks::propsetid_audio,
                         {item(ks::property_audio_cpu_resources, sizeof(ks::ks_property), 4),
                          item(ks::property_audio_position, sizeof(ks::ks_property), sizeof(ks::ks_audio_position))}},
     private_property_items()}};
  static const ks::ks_automation_table filter_table{
    {ks::ks_property_set{ks::propsetid_audio, {item(ks::property_audio_cpu_resources, sizeof(ks::ks_property), 4)}},
     private_property_items()}};

  // Both pin slots share the streaming pin dispatch; tables go in filter, pin, node order, and the
  // static behaviour is built once, on the first call.
  static const filter_behaviour behaviour{&session_filter_dispatch(), &streaming_pin_dispatch(),
                                          &streaming_pin_dispatch(),  wave_pin_intersection(),
                                          &filter_table,              &pin_table,
                                          &node_table};
  return behaviour;
}

}  // namespace usb
