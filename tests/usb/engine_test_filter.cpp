/*
 * Publishes each engine under test as a kernel-streaming filter of a small driver loaded on a
 * simulated plug-and-play machine. The constructor stores the engines in one process-wide
 * published record and builds a filter descriptor per engine with describe, then loads the driver
 * and plugs a device; device_start makes one filter factory per entry and keeps its symbolic link
 * as the entry's path. Each factory's context points at its entry, filter_create copies that into
 * the filter, and every pin callback finds its engine again through the pin's parent filter. The
 * device mutex is taken around add, remove and start, but not around stop or process.
 */
#include "tests/usb/engine_test_filter.h"

#include <cstring>
#include <stdexcept>

#include "platform/ks/ks_guid.h"
#include "platform/user/ks_client.h"

namespace usb_test {

namespace {

using namespace ks;

// The same name loads the driver and is the plugged device's service, which binds the device to
// driver_entry.
constexpr const char* service = "engine_test_filter";

// One published engine with what its filter needs.
struct engine_entry {
  std::shared_ptr<usb::stream_engine> engine;
  // The ranges live in the entry because the pin descriptor keeps pointers to them, not copies.
  ks_data_range_audio audio_range{};
  ks_data_range midi_range{};
  ks_filter_descriptor descriptor;
  // Empty until device_start publishes the filter; a non-empty path makes a later start skip the
  // entry.
  std::string path;
};

struct published {
  usb::device_mutex_type* mutex = nullptr;
  // Entries are held by unique_ptr so the range addresses taken by describe and the entry address
  // stored as factory context stay fixed while the vector grows.
  std::vector<std::unique_ptr<engine_entry>> entries;
};

// Set only while an engine_test_filters object lives; the constructor refuses to run while it is
// set.
published* current = nullptr;

// Works only after filter_create has copied the factory context, which device_start points at the
// entry.
engine_entry& entry_of(ks_pin* pin) { return *static_cast<engine_entry*>(ks_pin_get_parent_filter(pin)->context); }

// A MIDI pin takes the engine's format unchanged. A PCM pin keeps the engine's kind and direction
// but takes channels, rate and bits from the format it was opened with, and both masks are zeroed
// so the record describes that single format.
usb::format_record format_of(ks_pin* pin) {
  usb::format_record engine_format;
  entry_of(pin).engine->get_format(engine_format);
  if (engine_format.kind == usb::format_kind_midi) return engine_format;
  ks_data_format_wave_format_extensible wave{};
  // The copy is cut to the format's declared size, so a shorter connection format leaves the
  // remaining fields of wave at zero.
  std::memcpy(&wave, pin->connection_format,
              std::min<std::size_t>(sizeof wave, pin->connection_format->format_size));
  usb::format_record format = engine_format;
  format.channels = wave.wave_format.format.channels;
  format.rate = wave.wave_format.format.samples_per_sec;
  format.container_bits = wave.wave_format.format.bits_per_sample;
  format.valid_bits = wave.wave_format.valid_bits_per_sample;
  format.rate_mask = format.sample_format_mask = 0;
  return format;
}

nt_status pin_create(ks_pin* pin, ks_request&) {
  usb::lock_scope mutex(*current->mutex);
  // Every pin joins as session 1 with no context.
  return entry_of(pin).engine->add_pin_stream(pin, nullptr, format_of(pin), 1);
}

nt_status pin_close(ks_pin* pin, ks_request&) {
  usb::lock_scope mutex(*current->mutex);
  entry_of(pin).engine->remove_pin_stream(pin);
  return status_success;
}

// Runs without the device mutex, unlike add, remove and start.
nt_status pin_process(ks_pin* pin) { return entry_of(pin).engine->pin_process(pin); }

// Entering run starts the stream under the mutex; leaving run for any state stops it without the
// mutex; every other transition, such as stop to acquire, succeeds with nothing done.
nt_status pin_set_state(ks_pin* pin, ks_state to, ks_state from) {
  usb::stream_engine& engine = *entry_of(pin).engine;
  if (to == ks_state::run) {
    usb::lock_scope mutex(*current->mutex);
    return engine.start_pin_stream(pin);
  }
  if (from == ks_state::run) engine.stop_pin_stream(pin);
  return status_success;
}

const ks_pin_dispatch pin_dispatch{pin_create, pin_close, pin_process, nullptr, pin_set_state};

nt_status filter_create(ks_filter* filter, ks_request&) {
  filter->context = ks_filter_get_factory(filter)->context;
  return status_success;
}
nt_status filter_close(ks_filter*, ks_request&) { return status_success; }
const ks_filter_dispatch filter_dispatch{filter_create, filter_close};

// The pin is built from the engine's current format: a MIDI range, or one audio range fixed at the
// engine's channels and rate with 16 to 32 bits, so only that format intersects.
void describe(engine_entry& entry) {
  usb::format_record format;
  entry.engine->get_format(format);
  const bool output = format.direction == usb::format_direction_output;
  ks_pin_descriptor pin;
  pin.dispatch = &pin_dispatch;
  if (format.kind == usb::format_kind_midi) {
    entry.midi_range = {sizeof(ks_data_range), 0, 0, 0, dataformat_type_music, dataformat_subtype_midi,
                        dataformat_specifier_none};
    pin.data_ranges = {&entry.midi_range};
  } else {
    entry.audio_range = {{sizeof(ks_data_range_audio), 0, 0, 0, dataformat_type_audio, dataformat_subtype_pcm,
                          dataformat_specifier_waveformatex},
                         format.channels, 16, 32, format.rate, format.rate};
    pin.data_ranges = {&entry.audio_range.data_range};
  }
  // An output engine consumes data, so its pin's flow is into the filter; a capture engine's pin
  // flows out.
  pin.data_flow = output ? ks_pin_data_flow::in : ks_pin_data_flow::out;
  pin.communication = ks_pin_communication::sink;
  pin.category = &category_audio;
  // Up to four pins may be open on each filter at once.
  pin.instances_possible = 4;
  entry.descriptor.dispatch = &filter_dispatch;
  entry.descriptor.reference_guid = &name_filter;
  entry.descriptor.pins = {pin};
  entry.descriptor.categories = {category_audio, output ? category_render : category_capture};
}

// Stops at the first factory that fails; entries already published keep their paths.
nt_status device_start(ks_device* device) {
  for (std::size_t i = 0; i < current->entries.size(); ++i) {
    engine_entry& entry = *current->entries[i];
    if (!entry.path.empty()) continue;
    ks_filter_factory* factory = nullptr;
    // Reference names follow the engine order, ENGINE0, ENGINE1 and so on.
    const std::string reference = "ENGINE" + std::to_string(i);
    nt_status status = ks_create_filter_factory(device, &entry.descriptor, reference, &factory);
    if (!nt_success(status)) return status;
    factory->context = &entry;
    ks_filter_factory_set_device_classes_state(factory, true);
    // The first symbolic link becomes what path(index) returns.
    entry.path = ks_filter_factory_symbolic_links(factory).front();
  }
  return status_success;
}

nt_status device_add(ks_device*) { return status_success; }
const ks_device_dispatch device_dispatch{device_add, device_start};
const ks_device_descriptor device_descriptor{&device_dispatch, {}};

nt_status driver_entry(ks_driver_object* driver, std::string_view registry_path) {
  return ks_initialize_driver(driver, registry_path, &device_descriptor);
}

}  // namespace

engine_test_filters::engine_test_filters(ks::ks_worker::mode mode, usb::device_mutex_type& mutex,
                                         std::vector<std::shared_ptr<usb::stream_engine>> engines) {
  // Only one set may exist, since the pin callbacks reach their engines through the single current
  // record.
  if (current != nullptr) throw std::logic_error("one set of engine test filters at a time");
  current = new published{&mutex, {}};
  for (auto& engine : engines) {
    auto entry = std::make_unique<engine_entry>();
    entry->engine = std::move(engine);
    describe(*entry);
    current->entries.push_back(std::move(entry));
  }
  // Every entry is described before the driver loads and the device is plugged, since device_start
  // reads the entries.
  machine_ = std::make_unique<ks::pnp_manager>(mode);
  if (machine_->load_driver(service, driver_entry) != status_success) throw std::runtime_error("driver not loaded");
  ks::device_description device;
  device.instance_id = "USB\\VID_F1E7&PID_0390\\ENGINES";
  device.hardware_ids = {"USB\\VID_F1E7&PID_0390"};
  device.service = service;
  device.device_description = "Engine test filters";
  if (machine_->plug(device) != status_success) throw std::runtime_error("device not plugged");
}

engine_test_filters::~engine_test_filters() {
  // The machine goes first so that callbacks made while it shuts down still find current.
  machine_.reset();
  delete current;
  current = nullptr;
}

// at() throws for an index past the engine count.
std::string engine_test_filters::path(std::size_t index) const { return current->entries.at(index)->path; }

// PCM goes through ks_pcm_format with its sizes narrowed to 16 bits; MIDI is a bare data format
// with the music type and MIDI subtype, matching the range describe offers.
std::vector<std::uint8_t> pin_format_bytes(const usb::format_record& format) {
  if (format.kind != usb::format_kind_midi)
    return user::ks_pcm_format(static_cast<std::uint16_t>(format.channels), format.rate,
                               static_cast<std::uint16_t>(format.container_bits),
                               static_cast<std::uint16_t>(format.valid_bits));
  const ks_data_format midi{sizeof(ks_data_format), 0, 0, 0, dataformat_type_music, dataformat_subtype_midi,
                            dataformat_specifier_none};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&midi);
  return {bytes, bytes + sizeof midi};
}

}  // namespace usb_test
