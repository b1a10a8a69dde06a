// Private requests of any code, header and length through the property
// handler and the USB device's request table, parameters included: they go
// through the real parameter store into a fresh machine's registry, and
// notification and group requests reach the device's own queues and group
// table, direct-stream requests the device's own worker, whose clients the
// engine mixes after every request. Input:
// a code selector, a variant byte (flags, guard word, lengths, a fresh
// session), then the payload; a parameter request's payload starts with a
// byte choosing a known name.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <deque>
#include <memory>
#include <vector>

#include <unistd.h>

#include "common/control_request.h"
#include "common/direct_stream_records.h"
#include "fuzz/support/fuzz_reached.h"
#include "platform/core/machine_root.h"
#include "platform/kernel/mapped_memory.h"
#include "platform/registry/registry_store.h"
#include "usb/driver_globals.h"
#include "usb/private_property_handler.h"
#include "usb/usb_audio_device.h"

namespace {

using common::nt_status;

// An 8-channel output at 44100 Hz whose transfers the fuzzer runs, so
// that direct-stream buffers are mixed and their clients flip.
class fuzz_engine : public usb::stream_engine {
 public:
  fuzz_engine() {
    format_ = {usb::format_kind_pcm, usb::format_direction_output, 32, 24, 44100, 8, 0x6, 0x4};
  }
  std::uint32_t filter_kind() const override { return usb::filter_kind_wave_out; }
  void fill_device_info(common::device_info& info) const override { info.kind = common::engine_kind_audio; }
  std::uint32_t rate_mask() const override { return 0x6; }
  std::uint32_t current_rate() const override { return 44100; }
  bool is_isochronous_audio() const override { return true; }
  nt_status apply_format(const usb::format_record&) override { return common::status_reset_needed; }
  std::uint32_t engine_kind() const override { return usb::engine_kind_isochronous; }
  std::uint32_t frames_per_transfer() const override { return 441; }
  nt_status start() override { return common::status_success; }
  void stop() override {}
  nt_status set_sampling_frequency(std::uint32_t) override { return common::status_success; }
  nt_status check_format(const usb::format_record& requested, bool apply) const override {
    return usb::check_isochronous_format(format_, requested, apply);
  }
  void transfer(std::uint32_t frames, std::int64_t end_time) {
    std::vector<std::int32_t> mix(std::size_t{frames} * 8, 0);
    platform::kernel::spin_lock_guard guard(engine_lock());
    bool flip = false;
    render_mix(mix.data(), frames, flip);
    std::int64_t restart = 0;
    if (flip) direct_clients().synchronisation_update(*this, end_time, restart);
  }
};

struct fuzz_workers : usb::sysex_output {
  nt_status send(const std::uint8_t* bytes, std::uint32_t length) override {
    volatile std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return common::status_success;
  }
};

// The USB device over stand-in bus traffic; parameters go through the real
// store into the registry of a fresh machine.
class fuzz_device : public usb::UsbAudioDevice {
 public:
  explicit fuzz_device(std::u16string device_key) {
    set_device_key_path(std::move(device_key));
    // The device's own queues, groups and direct-stream worker; a stand-in
    // for the system-exclusive output.
    usb::request_workers own = usb::AudioDevice::workers();
    own.sysex = &workers;
    set_workers(own);
  }
  ~fuzz_device() override { release_sessions(); }
  nt_status hardware_init() override {
    set_usb_identity({0xF1E7, 0x0390, 0x0100, 0x0110, 0, 0, 0, 64, 1, 0}, u"YELT", u"M9v", u"");
    set_hardware_initialised(true);
    return common::status_success;
  }
  void hardware_release() override { set_hardware_initialised(false); }
  nt_status get_streaming_status(common::streaming_status_t&) override { return common::status_success; }

  fuzz_workers workers;

 protected:
  nt_status start_streaming() override { return common::status_success; }
  void stop_streaming() override {}
  bool has_device_client() const override { return true; }
};

// The registry keys the driver and the device keep their parameters in.
void create_key(std::u16string_view below_machine) {
  namespace reg = platform::registry;
  reg::key_handle key = 0;
  reg::create_key(reg::local_machine_key, below_machine, reg::key_all_access, reg::create_mode::with_missing_parents,
                  key, nullptr);
  reg::close_key(key);
}

struct fuzz_machine {
  std::unique_ptr<fuzz_device> device;
  std::shared_ptr<fuzz_engine> engine = std::make_shared<fuzz_engine>();
  usb::filter_binding binding{};

  fuzz_machine() {
    const auto root = std::filesystem::temp_directory_path() / ("yelt-usb-fuzz-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    fuzz_support::require_set_up(platform::set_up_machine(root), "a fresh machine");
    setenv(platform::machine_root_variable, root.c_str(), 1);
    constexpr std::u16string_view service = u"System\\CurrentControlSet\\Services\\YLM9VP34EAudioSrv";
    constexpr std::u16string_view hardware =
        u"System\\CurrentControlSet\\Enum\\USB\\VID_F1E7&PID_0390\\1\\Device Parameters";
    create_key(service);
    create_key(hardware);
    usb::the_driver().set_service_key_path(u"\\Registry\\Machine\\" + std::u16string(service));
    device = std::make_unique<fuzz_device>(u"\\Registry\\Machine\\" + std::u16string(hardware));
    device->add_engine(engine);
    fuzz_support::require_set_up(device->start() == common::status_success, "the device does not start");
    binding.device = device.get();
    fuzz_support::require_set_up(device->open_session(engine, 0, binding.session_id) == common::status_success,
                                 "no session");
  }
};

constexpr std::uint32_t codes[] = {1,  2,  3,  4,  5,  6,  7,  10, 11, 12, 13, 14, 20,    21, 22,
                                   23, 24, 30, 40, 50, 51, 52, 53, 100, 101, 10000, 0, 0xFFFFFFFF};

// Names of the parameter tables and the other values clients write, some
// in other letter case.
constexpr const char* parameter_names[] = {
    "def_sr",        "clock_source", "custom_name",     "max_descriptors", "isoch_packets_per_descriptor",
    "mute_wdm",      "mute_asio",    "dynamic_isoch_buffer", "recording",  "def_wave_ks_buffers",
    "midi_level",    "midi_timestamp_st", "hidden",     "MUTE_WDM",        "Def_Sr",
    "ImagePath",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static fuzz_machine* machine = new fuzz_machine();
  fuzz_device& device = *machine->device;
  usb::filter_binding& binding = machine->binding;
  const auto& engine = machine->engine;

  const std::uint8_t selector = data[0];
  const std::uint8_t variant = data[1];
  data += 2;
  size -= 2;

  // Fresh session state now and then, so register/unregister and groups both run.
  if (variant & 0x80) {
    device.close_session(binding.session_id);
    device.open_session(engine, 0, binding.session_id);
  }

  // A message from the device now and then, so that vendor receives find one.
  if (variant & 0x40) device.engine_services().broadcast_device_message(data, static_cast<std::uint32_t>(size));

  const std::uint32_t code = codes[selector % std::size(codes)];
  std::vector<std::uint8_t> payload(data, data + size);
  // A parameter request's first byte may name a parameter the driver knows,
  // so that sets, deletes and reads reach the registry and the live values.
  if (code == common::ctrl_parameter && !payload.empty()) {
    const std::uint8_t choice = payload.front();
    payload.erase(payload.begin());
    if (choice < std::size(parameter_names) && payload.size() >= sizeof(common::parameter_request)) {
      auto* name = payload.data() + offsetof(common::parameter_request, name);
      std::memset(name, 0, sizeof(common::parameter_request::name));
      std::memcpy(name, parameter_names[choice], std::strlen(parameter_names[choice]));
    }
  }
  data = payload.data();
  size = payload.size();

  auto header = common::make_control_request_header(code, 0);
  if (variant & 0x01) header.flags = variant >> 4;
  if (variant & 0x02) header.guard_word ^= 1;
  std::vector<std::uint8_t> input(sizeof header + size + common::request_trailer_size, 0);
  std::memcpy(input.data(), &header, sizeof header);
  if (size) std::memcpy(input.data() + sizeof header, data, size);
  // Usually the lengths agree; sometimes the output is a little off.
  std::size_t output_size = size;
  if (variant & 0x04) {
    const std::size_t delta = variant >> 4;
    output_size = size + delta >= 8 ? size + delta - 8 : 0;
  }
  std::vector<std::uint8_t> output(output_size);
  if (size && output_size) std::memcpy(output.data(), data, std::min(size, output_size));
  std::uint32_t input_length = static_cast<std::uint32_t>(input.size());
  if (variant & 0x08) input_length = static_cast<std::uint32_t>(std::min<std::size_t>(input.size(), variant >> 2));

  std::uint32_t returned = 0;
  fuzz_support::reached();
  const nt_status status = usb::private_property_handler(&binding, input.data(), input_length, output.data(),
                                                         static_cast<std::uint32_t>(output.size()), returned);
  if (returned > output.size()) __builtin_trap();
  // A client that got buffers starts streaming; the engine runs a transfer.
  if (code == common::ctrl_create_buffers && status == common::status_success &&
      returned == sizeof(common::direct_buffers_request)) {
    common::direct_buffers_request answer;
    std::memcpy(&answer, output.data(), sizeof answer);
    static_cast<common::stream_sync_block*>(platform::kernel::user_pointer(answer.page_address))->running = 1;
  }
  static std::int64_t now = 0;
  engine->transfer(1 + variant % 97, now += 10000);
  return 0;
}
