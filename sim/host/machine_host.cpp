/*
 * Runs one machine's host. start takes the root's lock, loads the driver when it is installed, and
 * listens on the root's socket, where a port_server hands each control line to run_command.
 * Attaching builds a simulated_interface, applies its input, and plugs it through the bridge onto
 * the bus, building a fresh model for each further start attempt. Each started device gets a
 * number from next_number_ and a place in devices_, which mutex_ guards for attach, run_command
 * and stop. stop empties devices_ under that lock but detaches outside it, and the destructor then
 * takes down the server, frame thread, floor and Plug and Play manager in turn.
 */
#include "sim/host/machine_host.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/status.h"
#include "platform/core/clock.h"
#include "platform/core/machine_root.h"
#include "platform/kernel/performance_counters.h"
#include "platform/user/device_change.h"
#include "platform/user/port_channel.h"
#include "sim/audio_source.h"
#include "sim/host/script_text.h"
#include "sim/wav_file.h"

namespace sim::host {
namespace {

// 1u << 20 is 1,048,576 bytes; a larger script is refused on its size alone, before any of it is
// read.
constexpr std::uintmax_t max_script_bytes = 1u << 20;

// Pairs status_invalid_parameter with the reason, for every refusal caused by the request itself
// rather than by the bus or a device.
std::pair<std::uint32_t, std::string> refused(std::string why) {
  return {common::status_invalid_parameter, std::move(why)};
}

// Applies what the input plays; false (and why) when a file cannot be read.
bool apply_input(simulated_interface& model, const input_choice& input, std::string& error) {
  // Every source but loopback switches loopback off and then installs a new source; loopback only
  // switches loopback on.
  switch (input.source) {
    case input_choice::kind::loopback:
      model.set_loopback(true);
      return true;
    case input_choice::kind::silence:
      model.set_loopback(false);
      model.set_input_source(std::make_unique<silence_source>());
      return true;
    case input_choice::kind::sine:
      model.set_loopback(false);
      model.set_input_source(std::make_unique<sine_source>(input.frequency, 0.5));
      return true;
    case input_choice::kind::wav: {
      wav_data data;
      // The whole file is read before the model is touched, so a failed read leaves the interface
      // playing what it played before.
      if (!load_wav(input.wav_path, data)) {
        error = "cannot read WAV file " + input.wav_path;
        return false;
      }
      model.set_loopback(false);
      model.set_input_source(std::make_unique<wav_source>(std::move(data)));
      return true;
    }
  }
  // Reached only by a kind outside the enum; answers false without setting error.
  return false;
}

// What the host side has told an interface, on one line.
std::string state_text(std::uint32_t number, const simulated_interface& model) {
  const host_state state = model.host();
  std::ostringstream text;
  text << "state " << number << " identified=" << (state.identified ? 1 : 0) << " switch-leds=";
  bool any = false;
  for (std::size_t i = 0; i < state.foot_switch_leds.size(); ++i) {
    // Negative entries are skipped; e.g. entries {-1, 2, 0} print "switch-leds=1:2/2:0".
    if (state.foot_switch_leds[i] < 0) continue;
    text << (any ? "/" : "") << i << ":" << state.foot_switch_leds[i];
    any = true;
  }
  // With no entry at zero or above the field reads "none", so the line always has the same fields.
  if (!any) text << "none";
  const device_controls controls = model.controls();
  // The unsigned{} wraps make byte-sized control fields print as numbers rather than as
  // characters.
  text << " clip-leds=" << state.clip_leds[0] << "/" << state.clip_leds[1]
       << " sysex=" << model.received_sysex().size() << " monitor=" << unsigned{controls.monitor_mode_index} << "/"
       << unsigned{controls.monitor_routing} << "/" << unsigned{controls.monitor_level};
  return text.str();
}

// The system-exclusive messages an interface received, oldest first, one
// per line in hex ("F0 7E 7F 06 01 F7").
std::string received_text(const simulated_interface& model) {
  std::string lines;
  // Four bytes hold " FF" and its terminator; the first byte of each message is written without
  // the leading space.
  char digits[4];
  for (const sysex_message& message : model.received_sysex()) {
    for (std::size_t i = 0; i < message.size(); ++i) {
      std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", message[i]);
      lines += digits;
    }
    lines += "\n";
  }
  return lines;
}

// Every USB-MIDI packet byte the interface received, in hex.
std::string packets_text(std::uint32_t number, const simulated_interface& model) {
  std::string text = "packets " + std::to_string(number);
  char digits[4];
  // All bytes go on one line after the device number, e.g. "packets 1 09 90 3C 7F".
  for (const std::uint8_t byte : model.received_midi_packets()) {
    std::snprintf(digits, sizeof digits, " %02X", byte);
    text += digits;
  }
  return text;
}

// How punctually the bus ran its frames, then the kernel's transfer
// figures of every streaming engine, one line each:
// "bus frames=N late-frames=N worst-lateness-us=N frame-thread=fifo-45 standby-frames=N" and
// "counters <instance>: in-flight=N submitted=N underruns=N missed-frames=N".
std::string stats_text(const platform::usb::usb_bus_timing& bus) {
  std::ostringstream text;
  // A frame-thread priority above zero prints as "fifo-<priority>", anything else as "normal".
  text << "bus frames=" << bus.frames << " late-frames=" << bus.late_frames
       << " worst-lateness-us=" << bus.worst_lateness / 10 << " frame-thread="
       << (bus.frame_thread_priority > 0 ? "fifo-" + std::to_string(bus.frame_thread_priority) : std::string("normal"))
       << " standby-frames=" << bus.standby_frames << "\n";
  // One line per counter instance, its values in the order read_counter_instances gives them.
  for (const auto& instance : platform::kernel::read_counter_instances()) {
    text << "counters " << instance.name << ":";
    for (const auto& [name, value] : instance.values) text << " " << name << "=" << value;
    text << "\n";
  }
  return text.str();
}

// Any name other than "nak" or "error", "stall" included, becomes a stall.
platform::usb::usb_fault_kind fault_kind_of(const std::string& name) {
  if (name == "nak") return platform::usb::usb_fault_kind::nak_forever;
  if (name == "error") return platform::usb::usb_fault_kind::transfer_error;
  return platform::usb::usb_fault_kind::stall;
}

}  // namespace

// The host lock comes first; when it cannot be taken nothing is built. Each later failure returns
// nullptr, which destroys the half-built host, and its destructor stops the frame thread and floor
// the constructor started.
std::unique_ptr<machine_host> machine_host::start(const std::filesystem::path& root, std::string& error) {
  auto lock = host_lock::take(root, error);
  if (!lock) return nullptr;
  std::unique_ptr<machine_host> host(new machine_host(std::move(*lock), root));
  // Without the driver file (a machine before installation) devices wait
  // for a driver update, which loads the installed one.
  const std::filesystem::path driver = platform::drivers_folder() / driver_file;
  std::error_code absent;
  // Taking an error_code means a failed check counts as absent instead of throwing.
  if (std::filesystem::exists(driver, absent)) {
    const auto status = host->pnp_->load_driver_library(driver_service, driver);
    if (status != common::status_success) {
      std::ostringstream why;
      why << "cannot load the driver " << driver.string() << " (status 0x" << std::hex << status << ")";
      error = why.str();
      return nullptr;
    }
  }
  const int listening = user::listen_unix_socket(user::host_socket_path(root));
  if (listening < 0) {
    error = "cannot listen on " + user::host_socket_path(root).string();
    return nullptr;
  }
  // The handler holds a raw pointer; the destructor stops and resets server_ before anything else
  // it uses, so no command runs on a freed host.
  host->server_ = std::make_unique<port_server>(listening, *host->pnp_, [raw = host.get()](const std::string& c) {
    return raw->run_command(c);
  });
  host->server_->start();
  // Interface changes reach every program's windows from here on.
  platform::user::start_device_change_broadcast();
  return host;
}

machine_host::machine_host(host_lock lock, const std::filesystem::path& root)
    : lock_(std::move(lock)), root_(root) {
  // The shared clock is set to real time before the bus is built on it.
  platform::the_clock().use_real();
  pnp_ = std::make_unique<ks::pnp_manager>(ks::ks_worker::mode::threaded);
  bus_ = std::make_unique<platform::usb::usb_bus>(platform::the_clock());
  bridge_ = std::make_unique<usb_pnp_bridge>(*pnp_, driver_service);
  // The bridge becomes the observer before the frame thread starts, so attachments made by frames
  // reach Plug and Play.
  bus_->set_observer(bridge_.get());
  bus_->start_frame_thread();
  // The floor runs at the frame thread's priority on the frame server's processors.
  floor_.start(platform::usb::frame_thread_priority, platform::usb::frame_server_processors());
}

machine_host::~machine_host() {
  // stop detaches every device and ends every connection first; the socket file is removed only
  // when start got far enough to create the server.
  stop();
  platform::user::stop_device_change_broadcast();
  if (server_) {
    std::error_code ignored;
    std::filesystem::remove(user::host_socket_path(root_), ignored);
  }
  server_.reset();
  // The frame thread stops before the observer is cleared and the bridge and manager are freed.
  bus_->stop_frame_thread();
  floor_.stop();
  bus_->set_observer(nullptr);
  pnp_.reset();
  bridge_.reset();
  bus_.reset();
}

void machine_host::stop() {
  // stopped_ makes later calls return at once and makes attach refuse with status_device_removed.
  std::vector<attached> leaving;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    leaving.swap(devices_);
  }
  // Ports are detached after mutex_ is released, from the list swapped out under it.
  for (const attached& device : leaving) bus_->detach(device.port);
  if (server_) server_->stop();
}

// Linear search; the caller holds mutex_, and the pointer is good only until devices_ changes.
machine_host::attached* machine_host::find(std::uint32_t number) {
  for (attached& device : devices_)
    if (device.number == number) return &device;
  return nullptr;
}

std::pair<std::uint32_t, std::string> machine_host::attach(const attach_spec& spec) {
  std::lock_guard lock(mutex_);
  return attach_locked(spec);
}

// The caller holds mutex_. The first model's input is applied before anything reaches the bus, so
// an unreadable WAV is refused with nothing plugged.
std::pair<std::uint32_t, std::string> machine_host::attach_locked(const attach_spec& spec) {
  if (stopped_) return {common::status_device_removed, "the host is stopping"};
  auto make = [&spec] {
    auto made = std::make_shared<simulated_interface>(spec.options);
    made->set_calibration_outcome(spec.calibration);
    return made;
  };
  auto fresh = make();
  std::string error;
  if (!apply_input(*fresh, spec.input, error)) return refused(error);
  // An interface that did not start is replaced by a fresh one playing the
  // same input (read once already).
  std::shared_ptr<simulated_interface> model;
  std::string parameters_error;
  auto port = bridge_->attach_started(
      *bus_,
      [&] {
        // The first call hands over the model built above; each later start attempt builds another
        // with the same spec and input. model ends as the last one handed out.
        if (!fresh) {
          fresh = make();
          apply_input(*fresh, spec.input, error);
        }
        model = std::move(fresh);
        return model;
      },
      usb_pnp_bridge::start_attempts,
      [&](const std::string& instance_id) {
        // Parameters are stored under the instance id the bridge passes, before the driver starts
        // with them.
        if (!spec.parameters.empty()) parameters_error = store_device_parameters(instance_id, spec.parameters);
      });
  // A parameter failure refuses the attach even when the interface started, detaching its port.
  if (!parameters_error.empty()) {
    if (port) bus_->detach(port);
    return refused(parameters_error);
  }
  if (!port) return {common::status_device_not_ready, "the attached interface did not start"};
  attached device;
  // Numbers start at 1 and are never reused: attach, attach, detach 2, attach gives 1, 2, 3.
  device.number = next_number_++;
  device.model = model;
  device.port = port;
  device.instance = bridge_->instance_id(*device.port);
  devices_.push_back(device);
  // The device is already listed, so a failing script answers its error but leaves the interface
  // attached.
  if (!spec.script_path.empty()) {
    auto [status, text] = run_script_locked(devices_.back(), spec.script_path);
    if (status != common::status_success) return {status, text};
  }
  return {common::status_success, "attached " + std::to_string(device.number) + " " + device.instance};
}

std::pair<std::uint32_t, std::string> machine_host::run_script_locked(attached& device, const std::string& path) {
  std::error_code ec;
  // A missing file sets ec; a missing or oversized file gets the same refusal text.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > max_script_bytes) return refused("cannot read script " + path);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  // The whole script is parsed before any step runs; the answer counts its steps, e.g. "script 1
  // 12 steps".
  auto steps = parse_script(text, error);
  if (!steps) return refused(path + ": " + error);
  const std::size_t count = steps->size();
  device.model->run_script(std::move(*steps));
  return {common::status_success, "script " + std::to_string(device.number) + " " + std::to_string(count) + " steps"};
}

std::pair<std::uint32_t, std::string> machine_host::run_command(const std::string& text) {
  std::string error;
  // Parsing comes before the lock, so a malformed line never waits on mutex_.
  auto command = parse_control_command(text, error);
  if (!command) return refused(error);
  std::lock_guard lock(mutex_);
  using verb = control_command::verb;
  // attach, stats, floor and list need no device number; every other verb looks one up below.
  if (command->action == verb::attach) return attach_locked(command->spec);
  if (command->action == verb::stats) return {common::status_success, stats_text(bus_->timing())};
  if (command->action == verb::floor)
    return {common::status_success, floor_text(floor_, command->from_ns, command->to_ns)};
  if (command->action == verb::list) {
    std::string lines;
    for (const attached& device : devices_)
      lines += std::to_string(device.number) + " " + device.model->options().product_name() + " " + device.instance +
               "\n";
    return {common::status_success, lines};
  }
  attached* device = find(command->device);
  if (device == nullptr) return {common::status_no_such_device, "no device " + std::to_string(command->device)};
  // Taken now because detach erases the entry that device points to.
  const std::string number = std::to_string(device->number);
  switch (command->action) {
    case verb::detach: {
      auto port = device->port;
      // The port was copied first; after the erase device no longer points to a live entry.
      std::erase_if(devices_, [&](const attached& d) { return d.number == command->device; });
      bus_->detach(port);
      return {common::status_success, "detached " + number};
    }
    case verb::input:
      if (!apply_input(*device->model, command->input, error)) return refused(error);
      return {common::status_success, "input " + number};
    case verb::script:
      return run_script_locked(*device, command->path);
    case verb::fault:
      device->port->inject_fault({fault_kind_of(command->fault_kind), command->endpoint, command->count, -1});
      return {common::status_success, "fault " + number};
    case verb::clear_faults:
      device->port->clear_faults();
      return {common::status_success, "faults cleared " + number};
    case verb::state:
      return {common::status_success, state_text(device->number, *device->model)};
    case verb::received:
      return {common::status_success, received_text(*device->model)};
    case verb::packets:
      return {common::status_success, packets_text(device->number, *device->model)};
    default:
      return refused("unknown command");
  }
}

}  // namespace sim::host
