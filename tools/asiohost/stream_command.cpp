/*
 * Runs one streaming test from the parsed options. run_stream optionally hosts the machine in this
 * process, loads the played and expected WAV files, and creates and initialises the chosen driver
 * through a factory that stream also uses to remake it. A plug-in can be added as the processor.
 * After streaming it reads the bus-side floor while the hosted machine still runs, releases
 * everything, prints figures and writes the recordings. The first failing verdict then wins, in a
 * fixed order: loop or input check, lost recording, unwritten files, and then either the floor
 * rule or the plain real-time limits.
 */
#include "tools/asiohost/stream_command.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/wav_file.h"
#include "platform/com/com_library.h"
#include "platform/core/machine_root.h"
#include "platform/user/port_channel.h"
#include "platform/user/socket_port.h"
#include "sim/host/bus_floor.h"
#include "sim/host/host_options.h"
#include "sim/host/machine_host.h"
#include "sim/wav_file.h"
#include "tools/asiohost/asio_host.h"
#include "tools/asiohost/asio_stream.h"
#include "tools/asiohost/hosted_plugin.h"
#include "tools/asiohost/stream_verdict.h"

namespace asiohost {
namespace {

// The bits of a sample that the interface carries.
constexpr std::uint32_t wire_mask = 0xFFFFFF00u;

// Hosts the machine in this process with one interface attached and
// started; empty answer, or what failed.
std::string host_machine(const std::string& spec_text, std::unique_ptr<sim::host::machine_host>& host) {
  std::string error;
  const auto spec = sim::host::parse_attach_spec(spec_text, error);
  // A malformed spec fails before any machine is started.
  if (!spec) return "--machine: " + error;
  host = sim::host::machine_host::start(platform::machine_root(), error);
  if (!host) return error;
  const auto [status, text] = host->attach(*spec);
  // Attach status 0 means success; otherwise its text is the error, and host stays set either way.
  return status == 0 ? std::string() : text;
}

bool write_wav(const std::string& path, const std::vector<std::int32_t>& samples, std::size_t channels, double rate,
               std::ostream& out) {
  common::WavAudio audio;
  // The rate is truncated to whole hertz.
  audio.sampleRate = static_cast<std::uint32_t>(rate);
  audio.channels.assign(channels, {});
  // Samples are interleaved, so sample i belongs to channel i % channels; dividing by 2^31 puts
  // full-scale 32-bit values between -1 and 1.
  for (std::size_t i = 0; i < samples.size(); ++i) audio.channels[i % channels].push_back(samples[i] / 2147483648.0);
  std::string error;
  if (common::writeWavFile(path, audio, error)) return true;
  out << "cannot write " << path << ": " << error << '\n';
  return false;
}

// The verdict on the looped counter: empty when it passed.
std::string loop_verdict(const stream_figures& f) {
  // The first check that fails is the verdict; a negative round trip means no trip was ever
  // measured.
  if (!f.audio_returned || f.round_trip < 0) return "no frame counter came back from the device";
  if (f.garbled_frames > 0) return std::to_string(f.garbled_frames) + " samples came back that no counter wrote";
  if (f.channel_mismatches > 0) return std::to_string(f.channel_mismatches) + " frames differ between the inputs";
  return {};
}

// Compares the received audio with the file the device's input plays;
// prints the figures, adds its drop-outs and answers the verdict (empty
// when it passed).
std::string input_verdict(const stream_figures& f, const sim::wav_data& file, realtime_faults& faults,
                          std::ostream& out) {
  std::vector<std::int32_t> expected(file.samples.size());
  // The file's samples are cut to the 24 bits the interface carries, so the comparison ignores low
  // bits the device cannot return.
  for (std::size_t i = 0; i < expected.size(); ++i)
    expected[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(file.samples[i]) & wire_mask);
  const input_figures m = match_input(f.received, f.recorded_channels, expected, file.channels);
  out << "received audio against the input: " << m.matched << " of " << m.frames << " frames equal at 24 bits, "
      << m.silent << " silent, " << m.garbled << " garbled; " << m.dropouts << " drop-outs (shift changes)";
  if (m.first_shift >= 0) out << "; the stream began " << m.first_shift << " frames into the file";
  out << '\n';
  // The drop-outs go into both counts: dropouts for the plain real-time limits and input_dropouts
  // for heard_dropouts under the floor rule.
  faults.dropouts += m.dropouts;
  faults.input_dropouts += m.dropouts;
  // No match at all is reported ahead of a garbled count.
  if (m.matched == 0) return "none of the received audio is the input";
  if (m.garbled > 0) return std::to_string(m.garbled) + " received frames are not the input at any shift";
  return {};
}

// The floor beside the bus's frame thread over the stream's time: the
// machine in this process, or the root's machine host asked.
// Prints the machine's bus timing beside it, so a drop-out can be put on
// the bus or on the road after it.
bus_floor_reading read_bus_floor(sim::host::machine_host* machine, const stream_figures& f, std::ostream& out) {
  bus_floor_reading reading;
  std::vector<sim::host::late_wake> wakes;
  const std::string window = "floor " + std::to_string(f.floor_from_ns) + " " + std::to_string(f.floor_to_ns);
  std::string stats;
  if (machine != nullptr) {
    // Read in process, the floor counts as present whatever its priority; floor_of still demands a
    // priority above 0.
    reading.present = true;
    reading.priority = machine->floor().priority();
    wakes = machine->floor().late_wakes(f.floor_from_ns, f.floor_to_ns);
    stats = machine->run_command("stats").second;
  } else {
    // The root's machine host is asked over its socket with the window in nanoseconds; the reading
    // is present only if the request succeeded and its answer parsed.
    user::socket_port port(user::host_socket_path(platform::machine_root()));
    std::uint32_t status = 0;
    const auto answer = port.control(window, &status);
    reading.present = answer && status == common::status_success &&
                      sim::host::parse_floor_text(*answer, reading.priority, wakes);
    // A failed stats request prints no machine lines.
    stats = port.control("stats").value_or("");
  }
  std::istringstream lines(stats);
  for (std::string line; std::getline(lines, line);) out << "machine: " << line << '\n';
  for (const auto& w : wakes) reading.late.emplace_back(w.deadline_ns, w.late_ns);
  return reading;
}

// Standard input reached its end (or failed): reads what waits there
// without blocking, and answers whether the writer closed it.
bool input_closed() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  // A zero timeout makes this a check, not a wait: nothing ready, or a poll error, keeps the
  // stream running.
  if (::poll(&input, 1, 0) <= 0) return false;
  char discarded[256];
  const ssize_t got = ::read(STDIN_FILENO, discarded, sizeof discarded);
  // Data read is discarded and keeps the stream going; end of file or a lasting read error ends
  // it.
  return got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
}

}  // namespace

int run_stream(const options& chosen, std::ostream& out) {
  std::unique_ptr<sim::host::machine_host> machine;
  // The machine is hosted before any driver is created, so the driver finds it in this process.
  if (!chosen.machine.empty()) {
    if (const std::string error = host_machine(chosen.machine, machine); !error.empty()) {
      out << "FAILED: cannot host the machine: " << error << '\n';
      return 1;
    }
  }
  stream_options o;
  o.rate = chosen.new_rate;
  o.size = chosen.size;
  o.frames = chosen.frames;
  o.seconds = chosen.seconds;
  o.signal = chosen.signal;
  // Recording is needed for the expected-file check as well as for the files, since that check
  // reads the received audio.
  o.record = !chosen.received_path.empty() || !chosen.sent_path.empty() || !chosen.expect_path.empty();
  sim::wav_data played, expected;
  if (o.signal == signal_kind::samples) {
    if (!sim::load_wav(chosen.play_path, played) || played.channels == 0) {
      out << "FAILED: cannot read " << chosen.play_path << '\n';
      return 1;
    }
    // Only the first channel of the played file is taken, one sample per frame.
    for (std::size_t i = 0; i < played.samples.size(); i += played.channels) o.samples.push_back(played.samples[i]);
  }
  // The expected file is read before the driver is made, so a bad path fails without streaming.
  if (!chosen.expect_path.empty() && (!sim::load_wav(chosen.expect_path, expected) || expected.channels == 0)) {
    out << "FAILED: cannot read " << chosen.expect_path << '\n';
    return 1;
  }

  const auto drivers = list_drivers();
  const registered_driver* picked = pick_driver(drivers, chosen.driver);
  if (picked == nullptr) {
    out << "FAILED: no such ASIO driver is registered\n";
    return 1;
  }
  auto make = [&]() -> IASIO* {
    IASIO* driver = create_driver(*picked);
    // A driver that fails init is reported and released, and make answers null.
    if (driver != nullptr && driver->init(nullptr) != ASIOTrue) {
      char text[124] = {};
      driver->getErrorMessage(text);
      out << "init failed: " << text << '\n';
      driver->Release();
      driver = nullptr;
    }
    return driver;
  };
  o.recreate = [&](IASIO* old) {
    // The old driver is released before the new one is made; a failed remake hands stream a null
    // driver.
    old->Release();
    return make();
  };
  o.started = [&out](double rate, std::int32_t size) {
    // endl flushes, so the start line appears while the stream still runs.
    out << "streaming at " << rate << " Hz, " << size << " frames" << std::endl;
  };
  // Only with until_closed does closing standard input end the stream.
  if (chosen.until_closed) o.ended = input_closed;
  IASIO* driver = make();
  if (driver == nullptr) {
    out << "FAILED: cannot create " << picked->name << '\n';
    return 1;
  }
  out << "driver: " << picked->name << (machine ? " (the machine in this process)" : " (served by machinehost)")
      << std::endl;
  std::unique_ptr<hosted_plugin> plugin;
  if (!chosen.plugin.empty()) {
    std::string error;
    plugin = hosted_plugin::open(chosen.plugin, chosen.program, out, error);
    if (!plugin) {
      out << "FAILED: " << error << '\n';
      driver->Release();
      // The failure path undoes the setup: driver, then unused COM libraries, then the hosted
      // machine.
      platform::com::co_free_unused_libraries();
      if (machine) machine->stop();
      return 1;
    }
    out << "plug-in: " << plugin->name() << ", program " << plugin->program() << std::endl;
    o.processor = plugin.get();
  }
  const stream_figures f = stream(driver, o);
  // The floor is read before the hosted machine stops, because the in-process reading asks the
  // machine itself.
  const bus_floor_reading bus_floor = read_bus_floor(machine.get(), f, out);
  if (plugin) {
    out << "plug-in: program " << plugin->program() << " at the end" << std::endl;
    plugin.reset();
  }
  if (driver != nullptr) driver->Release();
  // Called after the release so that COM may unload driver libraries no longer in use.
  platform::com::co_free_unused_libraries();
  if (machine) machine->stop();

  // Figures are printed before the streaming check, so a run that did not stream still shows them.
  print_figures(f, out);
  if (f.created != ASE_OK || f.switches == 0) {
    out << "FAILED: the driver did not stream\n";
    return 1;
  }
  bool written = true;
  if (!chosen.received_path.empty())
    written = write_wav(chosen.received_path, f.received, f.recorded_channels, f.rate, out) && written;
  if (!chosen.sent_path.empty())
    written = write_wav(chosen.sent_path, f.sent, f.recorded_channels, f.rate, out) && written;
  std::string verdict;
  realtime_faults faults = faults_of(f);
  // The loop check applies only to the counter signal.
  if (o.signal == signal_kind::counter) verdict = loop_verdict(f);
  // The input check runs only if nothing earlier failed; when it is skipped, its drop-outs are
  // missing from faults.
  if (verdict.empty() && !chosen.expect_path.empty()) verdict = input_verdict(f, expected, faults, out);
  if (verdict.empty() && f.recording_lost > 0)
    verdict = std::to_string(f.recording_lost) + " recorded frames lost: the recording's writer fell behind";
  if (!written && verdict.empty()) verdict = "the recordings could not be written";
  // Printed after the input check, so faults include its drop-outs.
  print_realtime(f, faults, out);
  const floor_record floor = floor_of(f, bus_floor);
  print_floors(floor, out);
  // When chosen, the floor rule replaces the plain limits, and it too applies only if nothing
  // earlier failed.
  if (verdict.empty() && chosen.floor_rule) {
    out << "judged against the floors: the road dropped out " << heard_dropouts(faults)
        << " times (periods in which it failed to deliver); either floor missed " << floor.missed_periods
        << " periods" << (floor.same_scheduling ? "" : ", but without the buffer thread's scheduling they excuse none")
        << '\n';
    verdict = floor_rule_verdict(faults, floor, chosen.allowed_dropouts);
  } else if (verdict.empty()) {
    verdict = realtime_verdict(faults, chosen.allowed_dropouts);
  }
  if (!verdict.empty()) {
    out << "FAILED: " << verdict << '\n';
    return 1;
  }
  out << "PASSED\n";
  return 0;
}

}  // namespace asiohost
