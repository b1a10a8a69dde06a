/*
 * Implements the test device and the helpers around it: the parameter keys in the machine
 * registry, fake engines placed in pool memory, a message queue shared by every fake queue, and a
 * client that builds private requests and hands them to the property handler. test_device replaces
 * the USB device's hardware and streaming steps. Hardware init only reports the preset descriptor
 * and strings, and start_streaming may create engines with pinless filters once, then sets each
 * fake engine's rate and streaming flag. start and stop log the reset stage they ran in. A client
 * opens its session when built and closes it on close() or destruction.
 */
#include "tests/usb/test_device.h"

#include <algorithm>
#include <new>

#include "platform/kernel/pool.h"
#include "platform/registry/nt_registry.h"
#include "platform/ks/ks_guid.h"
#include "usb/driver_globals.h"
#include "usb/ks_binding.h"

namespace usb_test {
namespace reg = platform::registry;

// Each path is made relative to the machine root by cutting the "\Registry\Machine\" prefix, so
// both path constants must begin with it; missing parent keys are created along the way.
void create_parameter_keys() {
  for (std::u16string_view path : {service_key_path, device_key_path}) {
    reg::key_handle key = 0;
    std::u16string relative(path.substr(std::u16string_view(u"\\Registry\\Machine\\").size()));
    reg::create_key(reg::local_machine_key, relative, reg::key_all_access, reg::create_mode::with_missing_parents, key,
                    nullptr);
    reg::close_key(key);
  }
  // Only the service key is given to the driver here; each test_device sets the device key in its
  // constructor.
  usb::the_driver().set_service_key_path(std::u16string(service_key_path));
}

namespace {

// Engines live in pool memory, as the driver's do, so pool counts see them.
template <typename T>
struct pool_allocator {
  using value_type = T;
  pool_allocator() = default;
  // The converting constructor lets allocate_shared rebind the allocator to its own control-block
  // type.
  template <typename U>
  explicit pool_allocator(const pool_allocator<U>&) {}
  T* allocate(std::size_t n) {
    void* memory = platform::kernel::pool_allocate(n * sizeof(T), 0x676E4546);  // "FEng"
    // A null from the pool becomes std::bad_alloc, since an allocator may not return null.
    if (!memory) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) { platform::kernel::pool_free(memory); }
  // All instances compare equal because they draw on the same pool, so any one can free another's
  // memory.
  template <typename U>
  bool operator==(const pool_allocator<U>&) const { return true; }
};

}  // namespace

std::shared_ptr<fake_engine> wave_out_engine() {
  // A wave output engine accepting 44100 and 48000 Hz, starting at 44100 and flagged isochronous
  // audio.
  return std::allocate_shared<fake_engine>(pool_allocator<fake_engine>{}, usb::filter_kind_wave_out,
                                           common::rate_bit_44100 | common::rate_bit_48000, 44100u, true);
}

std::shared_ptr<fake_engine> midi_in_engine() {
  // No rates, rate 0 and not isochronous, so start_streaming never sets its rate and
  // frames_per_transfer gives 0.
  return std::allocate_shared<fake_engine>(pool_allocator<fake_engine>{}, usb::filter_kind_midi_in, 0u, 0u, false);
}

nt_status fake_queue::take(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& length) {
  std::lock_guard lock(mutex_);
  // An empty list and a message larger than capacity both leave the list unchanged, so the caller
  // can retry with a bigger buffer.
  if (messages_.empty()) return common::status_nothing_queued;
  const auto& message = messages_.front();
  if (message.size() > capacity) return common::status_buffer_too_small;
  std::copy(message.begin(), message.end(), out);
  length = static_cast<std::uint32_t>(message.size());
  messages_.pop_front();
  return common::status_success;
}

nt_status fake_queue::post(const std::uint8_t* bytes, std::uint32_t length) {
  std::lock_guard lock(mutex_);
  // Posts go to the front and queue_message appends at the back, so a take returns the latest post
  // before any queued message.
  messages_.emplace_front(bytes, bytes + length);
  return common::status_success;
}

test_device::test_device() {
  set_device_key_path(std::u16string(device_key_path));
  // Requests from other driver parts land in workers_fake through this table.
  set_workers(workers_fake.table());
}

// The fake workers go with this object, so the sessions let go of them first.
test_device::~test_device() { release_sessions(); }

namespace {

// Only dispatch, automation, reference and categories are set; the pin fields keep their defaults.
ks::ks_filter_descriptor pinless_descriptor(const ks::guid& direction) {
  ks::ks_filter_descriptor d;
  d.dispatch = &usb::session_filter_dispatch();
  d.automation = &usb::private_automation_table();
  d.reference_guid = &ks::name_filter;
  d.categories = {ks::category_audio, direction};
  return d;
}

}  // namespace

nt_status test_device::create_filter(const std::shared_ptr<usb::stream_engine>& engine) {
  // Function statics are built once on first use and shared by every test device, so their
  // addresses outlive any filter factory.
  static const ks::ks_filter_descriptor render = pinless_descriptor(ks::category_render);
  static const ks::ks_filter_descriptor capture = pinless_descriptor(ks::category_capture);
  const std::uint32_t kind = engine->filter_kind();
  // Wave, MIDI and S/PDIF inputs get the capture category; every other kind, wave out included,
  // gets render.
  const bool input = kind == usb::filter_kind_wave_in || kind == usb::filter_kind_midi_in ||
                     kind == usb::filter_kind_spdif_in;
  return create_filter_factory(kind, input ? &capture : &render, engine);
}

nt_status test_device::hardware_init() {
  set_usb_identity(descriptor, manufacturer, product, serial);
  set_hardware_initialised(true);
  return common::status_success;
}

void test_device::hardware_release() {
  // Streaming stops before the hardware is marked uninitialised, so the fake engines' streaming
  // flags drop first.
  stop_streaming();
  set_hardware_initialised(false);
}

nt_status test_device::start() {
  log.push_back("start@" + std::to_string(current_reset_stage()));
  // The stage is read before the base start runs, so both the log and the count reflect the stage
  // the start began in, whatever status it returns.
  const bool reset_end = current_reset_stage() == 3;
  const nt_status status = UsbAudioDevice::start();
  if (reset_end) completed_resets.fetch_add(1);
  return status;
}

void test_device::stop() {
  log.push_back("stop@" + std::to_string(current_reset_stage()));
  UsbAudioDevice::stop();
}

nt_status test_device::start_streaming() {
  // Engines are created only on a start with publish_filters set and no engines yet; later starts
  // keep what exists.
  if (publish_filters && engines().empty()) {
    for (auto engine : {std::shared_ptr<usb::stream_engine>(midi_in_engine()),
                        std::shared_ptr<usb::stream_engine>(wave_out_engine())}) {
      add_engine(engine);
      create_filter(engine);
    }
  }
  const std::uint32_t rate = configured_rate();
  for (const auto& engine : engines()) {
    auto* fake = dynamic_cast<fake_engine*>(engine.get());
    if (!fake) continue;
    // Example: with 48000 configured, the wave output's mask holds that bit, so its rate becomes
    // 48000; a rate outside the mask leaves 44100, and the MIDI engine keeps 0.
    if (fake->is_isochronous_audio() && (common::rate_to_bit(rate) & fake->rate_mask()) != 0) fake->set_rate(rate);
    fake->streaming = true;
  }
  // The streaming flags are set whatever start_answer returns.
  return start_answer;
}

void test_device::stop_streaming() {
  for (const auto& engine : engines())
    if (auto* fake = dynamic_cast<fake_engine*>(engine.get())) fake->streaming = false;
}

client::client(usb::AudioDevice& device, std::shared_ptr<usb::stream_engine> engine) : device_(device) {
  binding_.device = &device;
  // A failed open leaves open_ false, so close() never closes a session it does not hold.
  open_ = common::nt_success(device.open_session(std::move(engine), 1, binding_.session_id));
}

client::~client() { close(); }

void client::close() {
  // Only the first close after a successful open reaches the device; later calls do nothing.
  if (open_) device_.close_session(binding_.session_id);
  open_ = false;
}

answer client::send(std::uint32_t code, std::vector<std::uint8_t> payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  // Input length is the payload plus request_overhead, and the output length is the payload
  // length.
  return send_raw(common::make_control_request_header(code, binding_.session_id),
                  length + static_cast<std::uint32_t>(common::request_overhead), length, payload);
}

answer client::send_raw(const common::control_request_header& header, std::uint32_t input_length,
                        std::uint32_t output_length, const std::vector<std::uint8_t>& payload) {
  // The buffer holds at least header plus payload, so the copies stay in bounds even when
  // input_length is smaller; the handler is still told input_length, which lets a request be short
  // or padded.
  std::vector<std::uint8_t> input(std::max<std::size_t>(input_length, sizeof header + payload.size()), 0);
  std::memcpy(input.data(), &header, sizeof header);
  std::copy(payload.begin(), payload.end(), input.begin() + sizeof header);
  std::vector<std::uint8_t> output(output_length, 0);
  // The output begins with as much payload as fits and zeros after it, as buffered I/O shares one
  // buffer for both directions.
  std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), output.size()), output.begin());
  answer a{};
  a.status = usb::private_property_handler(&binding_, input.data(), input_length, output.data(), output_length,
                                           a.returned);
  // The whole output buffer is returned; a.returned says how much of it the handler claims to have
  // written.
  a.output = std::move(output);
  return a;
}

std::vector<std::uint8_t> parameter_payload(std::uint32_t op, const std::string& name, std::uint32_t type,
                                            const std::vector<std::uint8_t>& data, std::uint32_t extra) {
  common::parameter_request header{};
  header.op = op;
  // A name as long as the field fills it with no terminator; shorter names keep the zero padding
  // of the value-initialised header.
  std::memcpy(header.name, name.data(), std::min<std::size_t>(name.size(), sizeof header.name));
  header.value_type = type;
  header.data_length = static_cast<std::uint32_t>(data.size());
  // extra adds zero bytes past data_length, so a request can be longer than its data says.
  std::vector<std::uint8_t> bytes(sizeof header + data.size() + extra, 0);
  std::memcpy(bytes.data(), &header, sizeof header);
  std::copy(data.begin(), data.end(), bytes.begin() + sizeof header);
  return bytes;
}

std::vector<std::uint8_t> dword_bytes(std::uint32_t value) {
  std::vector<std::uint8_t> bytes(4);
  // Copied in native byte order, as the value sits in memory.
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

}  // namespace usb_test
