/*
 * A test KS minidriver whose callbacks report to one process-wide driver_log, which the tests both
 * read and use to steer the driver. Each device callback records its name, whether the calling
 * thread holds the device lock and whether it runs at raised level; hook fields in the log can
 * make start, query-remove or filter creation fail or run test code mid-callback. Device start
 * builds a render and a capture filter factory from fixed descriptors, names the render interface
 * in the registry and enables both. The filters answer test properties (echo, sized, page mapping,
 * events), the render filter has a volume node, and the pin process callbacks write into or read
 * from the log. driver_entry wraps the class unload so the order of unloading is recorded.
 */
#include "tests/platform/ks/test_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/core/process.h"
#include "platform/kernel/mapped_memory.h"
#include "platform/registry/nt_registry.h"

namespace ks_test {

using namespace ks;

// Copies the names under the lock, so called can search the copy without holding the mutex.
std::vector<std::string> driver_log::names() {
  std::lock_guard lock(mutex);
  std::vector<std::string> result;
  for (const call_record& call : calls) result.push_back(call.what);
  return result;
}

bool driver_log::called(const std::string& what) {
  const auto all = names();
  return std::find(all.begin(), all.end(), what) != all.end();
}

// Returns every field to its default; a render_room of 0xFFFFFFFF means no limit, since
// render_process never subtracts from that value.
void driver_log::reset() {
  std::lock_guard lock(mutex);
  calls.clear();
  registry_path.clear();
  unloads.clear();
  pin_states.clear();
  rendered.clear();
  render_room = 0xFFFFFFFF;
  capture_next = 0;
  fail_start = status_success;
  fail_query_remove = status_success;
  fail_filter_create = status_success;
  during_start = nullptr;
  during_surprise_removal = nullptr;
  after_publishing = nullptr;
  fail_after_publishing = status_success;
  events.clear();
  hold_frames = false;
  held.clear();
}

// A function-local static, so the driver and every test in the process share one log.
driver_log& log() {
  static driver_log the_log;
  return the_log;
}

namespace {

// Created in device_add and freed by the device bag; a non-null render marks that start already
// built the filter factories.
struct device_context {
  ks_device* device = nullptr;
  ks_filter_factory* render = nullptr;
  ks_filter_factory* capture = nullptr;
};

// id is the count of open filter contexts at the time of creation.
struct filter_context {
  int id = 0;
};

// Set by pin_create for pins flowing in and cleared by pin_close; drain_render_sink and
// live_render_filter read it.
ks_pin* live_render_pin = nullptr;  // under the log's mutex
// One level per channel, 0 and 1, kept for the whole process, so values outlive the filter that
// set them.
std::int32_t volume_levels[2] = {0, 0};
// The unload routine ks_initialize_driver stored in the driver object; driver_unload calls it
// after recording its own entry.
ks_driver_unload class_unload = nullptr;

void note(const char* what, ks_device* device) {
  driver_log& l = log();
  std::lock_guard lock(l.mutex);
  l.calls.push_back({what, device != nullptr && ks_device_lock_held_by_me(device), ks_at_raised_level()});
}

// ---- Properties

nt_status echo_status(ks_request& request, const ks_property* property, void* data) {
  // Adds 1 to every byte of the caller's buffer up to output_length, whatever count it reports,
  // then returns the status and count the caller put in the request; the round-trip test relies on
  // the gap between the two.
  echo_property p;
  std::memcpy(&p, property, sizeof(p));
  auto* bytes = static_cast<std::uint8_t*>(data);
  for (std::uint32_t i = 0; i < request.output_length; ++i) ++bytes[i];
  request.information = p.bytes;
  return p.status;
}

// The item's minimum data size of 8 ensures the 8-byte fill fits.
nt_status sized_get(ks_request& request, const ks_property*, void* data) {
  std::memset(data, 0xAB, 8);
  request.information = 8;
  return status_success;
}

// request.node_id comes from the node property; any other node or a channel outside 0 and 1 is
// refused.
nt_status volume_get(ks_request& request, const ks_property* property, void* data) {
  ks_node_property_audio_channel p;
  std::memcpy(&p, property, sizeof(p));
  if (request.node_id != volume_node || p.channel < 0 || p.channel > 1) return status_invalid_parameter;
  std::memcpy(data, &volume_levels[p.channel], 4);
  request.information = 4;
  return status_success;
}

nt_status volume_set(ks_request& request, const ks_property* property, void* data) {
  ks_node_property_audio_channel p;
  std::memcpy(&p, property, sizeof(p));
  if (request.node_id != volume_node || p.channel < 0 || p.channel > 1) return status_invalid_parameter;
  std::memcpy(&volume_levels[p.channel], data, 4);
  return status_success;
}

std::uint32_t word_of(const ks_property* property) {
  word_property p;
  std::memcpy(&p, property, sizeof(p));
  return p.value;
}

// Allocates a 4096-byte block, fills it with the low byte of the request's word, maps it into the
// calling process and returns the 32-bit address in the 4 data bytes; a failed allocation or
// mapping gives status_insufficient_resources.
nt_status map_page(ks_request& request, const ks_property* property, void* data) {
  auto memory = platform::kernel::mapped_memory::allocate(4096);
  if (!memory) return status_insufficient_resources;
  std::memset(memory->kernel_address(), static_cast<int>(word_of(property)), memory->size());
  const std::uint32_t address = memory->map_into(platform::current_process());
  if (address == 0) return status_insufficient_resources;
  std::memcpy(data, &address, 4);
  request.information = 4;
  return status_success;
}

nt_status unmap(ks_request&, const ks_property* property, void*) {
  return platform::kernel::unmap_view(platform::current_process(), word_of(property));
}

// The word is a handle in the calling process; the event is set at once and a reference is kept in
// the log so set_events can set it again later, until reset clears the list.
nt_status take_event(ks_request&, const ks_property* property, void*) {
  std::shared_ptr<platform::kernel::user_event> event;
  const nt_status status = platform::kernel::reference_user_event(platform::current_process(), word_of(property), event);
  if (status != status_success) return status;
  event->set();
  std::lock_guard lock(log().mutex);
  log().events.push_back(std::move(event));
  return status_success;
}

nt_status set_events(ks_request&, const ks_property*, void*) {
  std::lock_guard lock(log().mutex);
  for (const auto& event : log().events) event->set();
  return status_success;
}

// Each item's last two numbers are its minimum property and data sizes; echo_status takes any data
// length, even 0, and sized_get requires 32 and 8.
const ks_automation_table filter_automation{{ks_property_set{
    test_property_set,
    {ks_property_item{echo_status_item, echo_status, sizeof(echo_property), 0, nullptr},
     ks_property_item{sized_item, sized_get, 32, 8, nullptr},
     ks_property_item{map_page_item, map_page, sizeof(word_property), 4, nullptr},
     ks_property_item{unmap_item, unmap, sizeof(word_property), 0, nullptr},
     ks_property_item{take_event_item, take_event, sizeof(word_property), 0, nullptr},
     ks_property_item{set_events_item, set_events, sizeof(ks_property), 0, nullptr}}}}};

// Reached only through the volume node, with volume_set as the set handler in the last slot.
const ks_automation_table volume_automation{{ks_property_set{
    propsetid_audio,
    {ks_property_item{property_audio_volumelevel, volume_get, sizeof(ks_node_property_audio_channel), 4,
                      volume_set}}}}};

// ---- Filters

nt_status filter_create(ks_filter* filter, ks_request&) {
  note("filter_create", ks_filter_get_device(filter));
  if (log().fail_filter_create != status_success) return log().fail_filter_create;
  // The counter goes up here and down in filter_close, so it counts filters open now.
  filter->context = new filter_context{++log().open_filter_contexts};
  return status_success;
}

nt_status filter_close(ks_filter* filter, ks_request&) {
  note("filter_close", ks_filter_get_device(filter));
  delete static_cast<filter_context*>(filter->context);
  --log().open_filter_contexts;
  return status_success;
}

const ks_filter_dispatch filter_dispatch{filter_create, filter_close};

// ---- Pins

constexpr ks_data_range_audio pcm_range{
    {sizeof(ks_data_range_audio), 0, 0, 0, dataformat_type_audio, dataformat_subtype_pcm,
     dataformat_specifier_waveformatex},
    2, 16, 32, 48000, 48000};
constexpr ks_data_range analog_range{sizeof(ks_data_range), 0, 0, 0, dataformat_type_audio,
                                     dataformat_subtype_analog, dataformat_specifier_none};

// Rejects a caller range that is not of the waveformatex kind or too short, then any range without
// overlap. It sets the needed size before checking the buffer, so a zero-size buffer gets that
// size with status_buffer_overflow. Channels are the smaller of the wanted maximum and 2, bits the
// larger of the wanted minimum and 16; for 8 channels at 24 bits that gives 2 channels,
// 48000*2*24/8 = 288000 bytes per second and a block of 6 bytes.
nt_status intersect(ks_filter*, ks_request&, std::uint32_t, const ks_data_range* caller, const ks_data_range* own,
                    std::uint32_t buffer_size, void* data, std::uint32_t* data_size) {
  if (!(caller->specifier == dataformat_specifier_waveformatex) || caller->format_size < sizeof(ks_data_range_audio))
    return status_no_match;
  ks_data_range_audio wanted;
  std::memcpy(&wanted, caller, sizeof(wanted));
  ks_data_range_audio offered;
  std::memcpy(&offered, own, sizeof(offered));
  if (wanted.maximum_channels < 1 || wanted.maximum_bits_per_sample < offered.minimum_bits_per_sample ||
      wanted.minimum_bits_per_sample > offered.maximum_bits_per_sample ||
      wanted.maximum_sample_frequency < offered.minimum_sample_frequency ||
      wanted.minimum_sample_frequency > offered.maximum_sample_frequency)
    return status_no_match;
  *data_size = sizeof(ks_data_format_wave_format_extensible);
  if (buffer_size == 0) return status_buffer_overflow;
  if (buffer_size < *data_size) return status_buffer_too_small;
  ks_data_format_wave_format_extensible format{};
  format.data_format = offered.data_range;
  format.data_format.format_size = sizeof(format);
  const std::uint16_t channels = static_cast<std::uint16_t>(std::min(wanted.maximum_channels, 2u));
  const std::uint16_t bits = static_cast<std::uint16_t>(std::max(wanted.minimum_bits_per_sample, 16u));
  format.wave_format.format = {wave_format_tag_extensible, channels, 48000,
                               48000u * channels * bits / 8, static_cast<std::uint16_t>(channels * bits / 8), bits,
                               22};
  format.wave_format.valid_bits_per_sample = bits;
  format.wave_format.channel_mask = channels == 2 ? 0x3 : 0x4;
  format.wave_format.sub_format = dataformat_subtype_pcm;
  format.data_format.sample_size = format.wave_format.format.block_align;
  std::memcpy(data, &format, sizeof(format));
  return status_success;
}

nt_status pin_set_format(ks_pin* pin, const ks_data_format*, const ks_data_range*) {
  // Checks the pin's connection_format rather than the arguments, accepting 1 or 2 channels at
  // 48000 with 16, 24 or 32 bits.
  const ks_data_format* format = pin->connection_format;
  if (format->format_size < sizeof(ks_data_format_wave_format_ex)) return status_no_match;
  ks_data_format_wave_format_ex wave;
  std::memcpy(&wave, format, sizeof(wave));
  const bool bits_ok = wave.wave_format.bits_per_sample == 16 || wave.wave_format.bits_per_sample == 24 ||
                       wave.wave_format.bits_per_sample == 32;
  if (wave.wave_format.channels < 1 || wave.wave_format.channels > 2 || wave.wave_format.samples_per_sec != 48000 ||
      !bits_ok)
    return status_no_match;
  return status_success;
}

nt_status pin_create(ks_pin* pin, ks_request&) {
  note("pin_create", ks_pin_get_device(pin));
  if (pin->data_flow == ks_pin_data_flow::in) {
    std::lock_guard lock(log().mutex);
    live_render_pin = pin;
  }
  return status_success;
}

nt_status pin_close(ks_pin* pin, ks_request&) {
  note("pin_close", ks_pin_get_device(pin));
  std::lock_guard lock(log().mutex);
  if (live_render_pin == pin) live_render_pin = nullptr;
  return status_success;
}

nt_status pin_set_state(ks_pin*, ks_state to, ks_state from) {
  std::lock_guard lock(log().mutex);
  // Records each transition as the two state numbers joined by '>', oldest first.
  log().pin_states.push_back(std::to_string(static_cast<int>(from)) + ">" + std::to_string(static_cast<int>(to)));
  return status_success;
}

// Takes bytes into the render sink while it has room; a full sink pends the
// pin until the test drains it.
nt_status render_process(ks_pin* pin) {
  ks_stream_pointer* pointer = ks_pin_get_leading_edge_stream_pointer(pin);
  while (pointer != nullptr) {
    std::uint32_t count;
    {
      std::lock_guard lock(log().mutex);
      // Takes no more than the sink has room for: with room 3 and 5 bytes left in the frame, 3 are
      // taken and room drops to 0, so the next pass takes 0 and pends.
      count = std::min(pointer->offset_in.remaining, log().render_room);
      log().rendered.insert(log().rendered.end(), pointer->offset_in.data, pointer->offset_in.data + count);
      if (log().render_room != 0xFFFFFFFF) log().render_room -= count;
    }
    if (count == 0) {
      // Unlocks the pointer without advancing, leaving the data queued until drain_render_sink
      // sets new room and asks for processing again.
      ks_stream_pointer_unlock(pointer, false);
      return status_pending;
    }
    if (log().hold_frames) {
      ks_stream_pointer* clone = nullptr;
      // A clone keeps the frame from completing until release_held_frame deletes it.
      if (ks_stream_pointer_clone(pointer, &clone) == status_success) {
        std::lock_guard lock(log().mutex);
        log().held.push_back(clone);
      }
    }
    // status_device_not_ready from the advance means no more data is queued, so processing ends.
    if (ks_stream_pointer_advance_offsets(pointer, count, 0, false) == status_device_not_ready) return status_success;
  }
  return status_success;
}

// Fills every queued capture frame with a running byte count.
nt_status capture_process(ks_pin* pin) {
  ks_stream_pointer* pointer = ks_pin_get_leading_edge_stream_pointer(pin);
  while (pointer != nullptr) {
    const std::uint32_t count = pointer->offset_out.remaining;
    {
      std::lock_guard lock(log().mutex);
      for (std::uint32_t i = 0; i < count; ++i) pointer->offset_out.data[i] = log().capture_next++;
    }
    // The time is 1000 per byte of the frame, e.g. 100000 for 100 bytes, and is marked valid.
    pointer->stream_header->presentation_time = {static_cast<std::int64_t>(count) * 1000, 1, 1};
    pointer->stream_header->options_flags |= stream_header_optionsf_timevalid;
    if (ks_stream_pointer_advance_offsets(pointer, 0, count, false) == status_device_not_ready) return status_success;
  }
  return status_success;
}

// The slots are create, close, process, set format and set state; only the process callback
// differs between the two pins.
const ks_pin_dispatch render_dispatch{pin_create, pin_close, render_process, pin_set_format, pin_set_state};
const ks_pin_dispatch capture_dispatch{pin_create, pin_close, capture_process, pin_set_format, pin_set_state};

// A sink pin with the PCM range that allows one instance and negotiates through intersect.
ks_pin_descriptor streaming_pin(const ks_pin_dispatch* dispatch, ks_pin_data_flow flow, std::uint32_t flags) {
  ks_pin_descriptor pin;
  pin.dispatch = dispatch;
  pin.data_ranges = {&pcm_range.data_range};
  pin.data_flow = flow;
  pin.communication = ks_pin_communication::sink;
  pin.category = &category_audio;
  pin.flags = flags;
  pin.instances_possible = 1;
  pin.intersect_handler = intersect;
  return pin;
}

// A bridge pin with no dispatch, carrying only the analog range.
ks_pin_descriptor bridge_pin(ks_pin_data_flow flow, const guid* category) {
  ks_pin_descriptor pin;
  pin.data_ranges = {&analog_range};
  pin.data_flow = flow;
  pin.communication = ks_pin_communication::bridge;
  pin.category = category;
  return pin;
}

ks_filter_descriptor make_render_descriptor() {
  ks_filter_descriptor d;
  d.dispatch = &filter_dispatch;
  d.automation = &filter_automation;
  d.reference_guid = &name_filter;
  d.pins = {streaming_pin(&render_dispatch, ks_pin_data_flow::in,
                          pin_flag_critical_processing | pin_flag_generate_eos_events),
            bridge_pin(ks_pin_data_flow::out, &nodetype_speaker)};
  d.categories = {category_audio, category_render};
  d.nodes = {ks_node_descriptor{&volume_automation, &nodetype_volume, &audfname_master_volume}};
  // Links the streaming pin through the volume node to the bridge pin.
  d.connections = {{filter_node, render_pin, volume_node, 1}, {volume_node, 0, filter_node, render_bridge_pin}};
  return d;
}

ks_filter_descriptor make_capture_descriptor() {
  ks_filter_descriptor d;
  d.dispatch = &filter_dispatch;
  d.automation = &filter_automation;
  d.reference_guid = &name_filter;
  // Pin order is the reverse of the render filter: bridge pin first, streaming pin second; there
  // are no nodes.
  d.pins = {bridge_pin(ks_pin_data_flow::in, &nodetype_line_connector),
            streaming_pin(&capture_dispatch, ks_pin_data_flow::out, pin_flag_process_in_run_state_only)};
  d.categories = {category_audio, category_capture};
  return d;
}

// Built once at static initialisation; the factories keep pointers to them, so they live as long
// as the process.
const ks_filter_descriptor render_descriptor = make_render_descriptor();
const ks_filter_descriptor capture_descriptor = make_capture_descriptor();

// ---- Device

void free_device_context(void* item) {
  delete static_cast<device_context*>(item);
  --log().device_contexts;
}

// What a minidriver writes into its interface's key before enabling it.
void name_interface(ks_filter_factory* factory, std::u16string_view name) {
  platform::registry::key_handle key = 0;
  if (!nt_success(ks_open_filter_factory_interface_key(factory, platform::registry::key_all_access, &key))) return;
  platform::registry::nt_set_value_key(key, u"FriendlyName", platform::registry::reg_sz, name.data(),
                                       static_cast<std::uint32_t>((name.size() + 1) * 2));
  const std::u16string clsid = u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}";
  platform::registry::nt_set_value_key(key, u"CLSID", platform::registry::reg_sz, clsid.data(),
                                       static_cast<std::uint32_t>((clsid.size() + 1) * 2));
  platform::registry::nt_close_key(key);
}

nt_status device_add(ks_device* device) {
  note("add", device);
  // The bag owns the context, so it is freed with the device.
  auto* context = new device_context{device};
  device->context = context;
  device->bag.add(context, free_device_context);
  ++log().device_contexts;
  return status_success;
}

nt_status device_start(ks_device* device) {
  note("start", device);
  // The failure hook runs before the during_start hook and before any factory is built.
  if (log().fail_start != status_success) return log().fail_start;
  if (log().during_start) log().during_start(device);
  auto* context = static_cast<device_context*>(device->context);
  if (context->render != nullptr) return status_success;  // a restart keeps its filters
  ks_create_filter_factory(device, &render_descriptor, "WAVEOUT01", &context->render);
  ks_create_filter_factory(device, &capture_descriptor, "WAVEIN01", &context->capture);
  name_interface(context->render, u"Test Audio Device Wave Out");
  ks_filter_factory_set_device_classes_state(context->render, true);
  ks_filter_factory_set_device_classes_state(context->capture, true);
  // fail_after_publishing lets start fail after both interfaces are already enabled.
  if (log().after_publishing) log().after_publishing(device);
  return log().fail_after_publishing;
}

nt_status device_post_start(ks_device* device) {
  note("post_start", device);
  return status_success;
}
nt_status device_query_stop(ks_device* device) {
  note("query_stop", device);
  return status_success;
}
void device_cancel_stop(ks_device* device) { note("cancel_stop", device); }
void device_stop(ks_device* device) { note("stop", device); }
nt_status device_query_remove(ks_device* device) {
  note("query_remove", device);
  return log().fail_query_remove;
}
void device_cancel_remove(ks_device* device) { note("cancel_remove", device); }
void device_remove(ks_device* device) { note("remove", device); }
nt_status device_query_capabilities(ks_device* device, ks_device_capabilities* capabilities) {
  note("query_capabilities", device);
  // Marking the device removable and surprise-removal safe here is what a surprise-removal test of
  // this device depends on.
  capabilities->removable = true;
  capabilities->surprise_removal_ok = true;
  return status_success;
}
void device_surprise_removal(ks_device* device) {
  note("surprise_removal", device);
  if (log().during_surprise_removal) log().during_surprise_removal(device);
}
nt_status device_query_power(ks_device* device, device_power_state, device_power_state) {
  note("query_power", device);
  return status_success;
}
void device_set_power(ks_device* device, device_power_state to, device_power_state) {
  note(to == device_power_state::d0 ? "set_power_d0" : "set_power_low", device);
  // Reports the new state back to the class so the device's power state follows each request.
  ks_device_report_power_state(device, to);
}

const ks_device_dispatch device_dispatch{device_add,         device_start,          device_post_start,
                                         device_query_stop,  device_cancel_stop,    device_stop,
                                         device_query_remove, device_cancel_remove, device_remove,
                                         device_query_capabilities, device_surprise_removal, device_query_power,
                                         device_set_power};
const ks_device_descriptor device_descriptor{&device_dispatch, {}};

void driver_unload(ks_driver_object* driver) {
  {
    std::lock_guard lock(log().mutex);
    log().unloads.push_back("driver");
  }
  // After the class unload ran, a cleared device_descriptor is recorded as "class", otherwise as
  // "class-missed".
  class_unload(driver);
  std::lock_guard lock(log().mutex);
  log().unloads.push_back(driver->device_descriptor == nullptr ? "class" : "class-missed");
}

}  // namespace

extern "C" nt_status driver_entry(ks_driver_object* driver, std::string_view registry_path) {
  log().registry_path = std::string(registry_path);
  const nt_status status = ks_initialize_driver(driver, registry_path, &device_descriptor);
  // The class unload is saved and replaced after ks_initialize_driver has set it, so driver_unload
  // runs first and then calls it.
  class_unload = driver->unload;
  driver->unload = driver_unload;
  return status;
}

// Takes the clone out of its slot under the lock and deletes it after the lock is released; at
// throws on an index past the list.
void release_held_frame(std::size_t index) {
  ks_stream_pointer* clone;
  {
    std::lock_guard lock(log().mutex);
    clone = log().held.at(index);
    log().held.at(index) = nullptr;
  }
  ks_stream_pointer_delete(clone);
}

ks_filter_factory* render_factory(ks_device* device) { return static_cast<device_context*>(device->context)->render; }
void forget_render_factory(ks_device* device) { static_cast<device_context*>(device->context)->render = nullptr; }

void drain_render_sink(std::uint32_t bytes) {
  ks_pin* pin;
  {
    std::lock_guard lock(log().mutex);
    log().render_room = bytes;
    pin = live_render_pin;
  }
  // Processing is requested after the lock is released, since it may run render_process, which
  // takes the same mutex.
  if (pin != nullptr) ks_pin_attempt_processing(pin);
}

// Holds the lock so the pin cannot be cleared by pin_close between the check and the call.
ks_filter* live_render_filter() {
  std::lock_guard lock(log().mutex);
  return live_render_pin != nullptr ? ks_pin_get_parent_filter(live_render_pin) : nullptr;
}

ks::device_description test_device(const std::string& instance_id) {
  ks::device_description d;
  d.instance_id = instance_id;
  // The device carries two hardware IDs, the more specific one first.
  d.hardware_ids = {"USB\\VID_1234&PID_5678&REV_0100", "USB\\VID_1234&PID_5678"};
  d.service = service_name;
  d.device_description = "Test Audio Device";
  d.manufacturer = "Test Maker";
  return d;
}

}  // namespace ks_test
