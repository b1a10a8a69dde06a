/*
 * Probes installed ASIO drivers. run lists the drivers registered under the local machine's
 * SOFTWARE\ASIO key, picks one by name, creates it through COM, initialises it, prints what it
 * reports and releases it. report queries channels, rates, buffer sizes, latencies and clock
 * sources, tries the requested sample rate, then creates and disposes one input and one output
 * buffer. The callbacks handed to the driver do no audio work; the only state they share with the
 * rest of the code is the atomic count of reset requests.
 */
#include "tools/asiohost/asio_host.h"

#include <atomic>
#include <string_view>

#include "platform/asio/asio.h"
#include "platform/com/com_library.h"
#include "platform/com/guid_text.h"
#include "platform/registry/registry.h"
#include "tools/asiohost/asio_stream.h"

namespace asiohost {
namespace {

constexpr const char* asio_key = "SOFTWARE\\ASIO";

std::atomic<int> resets{0};

// No audio is streamed, so buffer and rate notifications are ignored and time info is passed back
// unchanged.
void buffer_switch(std::int32_t, ASIOBool) {}
void rate_changed(ASIOSampleRate) {}
ASIOTime* buffer_switch_time_info(ASIOTime* time, std::int32_t, ASIOBool) { return time; }

std::int32_t asio_message(std::int32_t selector, std::int32_t value, void*, double*) {
  switch (selector) {
    case kAsioSelectorSupported:
      // Answers kAsioSelectorSupported with 1 only for the three selectors handled below; any
      // other selector gets 0.
      return value == kAsioResetRequest || value == kAsioSupportsTimeInfo || value == kAsioEngineVersion ? 1 : 0;
    case kAsioEngineVersion: return 2;
    // The count is atomic so that a driver thread can raise it while reset_requests or report
    // reads it.
    case kAsioResetRequest: resets.fetch_add(1); return 1;
    case kAsioSupportsTimeInfo: return 1;
    default: return 0;
  }
}

ASIOCallbacks callbacks{&buffer_switch, &rate_changed, &asio_message, &buffer_switch_time_info};

const char* type_name(ASIOSampleType type) {
  switch (type) {
    case ASIOSTInt16LSB: return "ASIOSTInt16LSB";
    case ASIOSTInt24LSB: return "ASIOSTInt24LSB";
    case ASIOSTInt32LSB: return "ASIOSTInt32LSB";
    case ASIOSTInt16MSB: return "ASIOSTInt16MSB";
    case ASIOSTInt24MSB: return "ASIOSTInt24MSB";
    case ASIOSTInt32MSB: return "ASIOSTInt32MSB";
    default: return "other";
  }
}

void report(IASIO& driver, const options& chosen, std::ostream& out) {
  char name[32] = {};
  driver.getDriverName(name);
  out << "name: " << name << "\nversion: " << driver.getDriverVersion() << '\n';

  std::int32_t inputs = 0, outputs = 0;
  const ASIOError channels = driver.getChannels(&inputs, &outputs);
  out << "channels: " << asio_error_name(channels) << ' ' << inputs << " in, " << outputs << " out\n";
  for (int direction = 0; direction < 2; ++direction) {
    const bool input = direction == 0;
    // Inputs are listed before outputs, and a channel whose info cannot be read is left out.
    for (std::int32_t c = 0; c < (input ? inputs : outputs); ++c) {
      ASIOChannelInfo info{c, input ? ASIOTrue : ASIOFalse};
      if (driver.getChannelInfo(&info) != ASE_OK) continue;
      out << (input ? "  in  " : "  out ") << c << ": " << info.name << " (" << type_name(info.type) << ", group "
          << info.channelGroup << ")\n";
    }
  }
  out << "rates:";
  for (double rate : {32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    if (driver.canSampleRate(rate) == ASE_OK) out << ' ' << rate;
  double rate = 0;
  driver.getSampleRate(&rate);
  out << "\nsample rate: " << rate << '\n';

  std::int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  const ASIOError sizes = driver.getBufferSize(&minimum, &maximum, &preferred, &granularity);
  out << "buffer sizes: " << asio_error_name(sizes) << " min " << minimum << ", max " << maximum << ", preferred "
      << preferred << ", granularity " << granularity << '\n';
  std::int32_t input_latency = 0, output_latency = 0;
  driver.getLatencies(&input_latency, &output_latency);
  out << "latencies: input " << input_latency << ", output " << output_latency << '\n';

  ASIOClockSource clocks[4] = {};
  std::int32_t count = 4;
  driver.getClockSources(clocks, &count);
  // The driver rewrites count with the number of clock sources it has, which may exceed the array,
  // so the loop is also capped at 4.
  for (std::int32_t i = 0; i < count && i < 4; ++i)
    out << "clock " << clocks[i].index << ": " << clocks[i].name << (clocks[i].isCurrentSource ? " (current)" : "")
        << '\n';

  // The rate is read back after the request, so the output shows the rate actually in effect even
  // when the change fails.
  const ASIOError changed = driver.setSampleRate(chosen.new_rate);
  driver.getSampleRate(&rate);
  out << "set rate " << chosen.new_rate << ": " << asio_error_name(changed) << ", now " << rate << '\n';

  // One buffer each way: streaming itself is not run here.
  ASIOBufferInfo buffers[2] = {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}};
  // Uses the driver's preferred buffer size, or 256 when the driver reports none.
  const ASIOError created = driver.createBuffers(buffers, 2, preferred > 0 ? preferred : 256, &callbacks);
  char text[124] = {};
  driver.getErrorMessage(text);
  out << "create buffers: " << asio_error_name(created) << " (" << text << ")\n";
  // Buffers are disposed only when creation succeeded.
  if (created == ASE_OK) out << "dispose buffers: " << asio_error_name(driver.disposeBuffers()) << '\n';

  if (chosen.control_panel) out << "control panel: " << asio_error_name(driver.controlPanel()) << '\n';
  out << "reset requests: " << resets.load() << '\n';
}

}  // namespace

std::vector<registered_driver> list_drivers() {
  std::vector<registered_driver> drivers;
  platform::scoped_reg_key root;
  if (platform::reg_open_key(platform::hkey_local_machine, asio_key, platform::registry::key_read, root.out()) != 0)
    return drivers;
  for (std::uint32_t i = 0;; ++i) {
    char name[256];
    // The length is reset on every pass because the enumeration call overwrites it with the length
    // of the name it returned.
    std::uint32_t length = sizeof name;
    if (platform::reg_enum_key(root.get(), i, name, &length) != 0) break;
    platform::scoped_reg_key key;
    if (platform::reg_open_key(root.get(), name, platform::registry::key_read, key.out()) != 0) continue;
    std::string clsid_text, description;
    if (platform::reg_query_string(key.get(), "CLSID", clsid_text) != 0) continue;
    const auto clsid = platform::com::guid_from_registry_text(clsid_text);
    // Subkeys without a readable CLSID are skipped; a missing Description leaves that field empty.
    if (!clsid) continue;
    platform::reg_query_string(key.get(), "Description", description);
    drivers.push_back({name, *clsid, description});
  }
  return drivers;
}

const registered_driver* pick_driver(const std::vector<registered_driver>& drivers, const std::string& name) {
  // An empty name selects the first listed driver; otherwise the match must be exact.
  for (const auto& d : drivers)
    if (name.empty() || name == d.name) return &d;
  return nullptr;
}

IASIO* create_driver(const registered_driver& driver) {
  void* object = nullptr;
  // ASIO hosts ask for the driver's interface with its class id.
  const platform::com::HRESULT created = platform::com::co_create_instance(driver.clsid, nullptr, driver.clsid, &object);
  if (!platform::com::succeeded(created)) return nullptr;
  // The caller owns the returned interface and must Release it.
  return static_cast<IASIO*>(object);
}

int reset_requests() { return resets.load(); }

int run(const options& chosen, std::ostream& out) {
  const auto drivers = list_drivers();
  out << "ASIO drivers: " << drivers.size() << '\n';
  for (const auto& d : drivers) out << "  " << d.name << ' ' << platform::com::guid_to_registry_text(d.clsid) << '\n';
  if (chosen.list_only) return 0;
  const registered_driver* picked = pick_driver(drivers, chosen.driver);
  if (picked == nullptr) {
    out << "no such driver\n";
    return 1;
  }
  IASIO* driver = create_driver(*picked);
  if (driver == nullptr) {
    out << "cannot create " << picked->name << '\n';
    return 1;
  }
  int code = 0;
  if (driver->init(nullptr) != ASIOTrue) {
    char text[124] = {};
    driver->getErrorMessage(text);
    out << "init failed: " << text << '\n';
    code = 1;
  } else {
    report(*driver, chosen, out);
  }
  // Releasing the driver before asking COM to free unused libraries lets its DLL be unloaded.
  driver->Release();
  platform::com::co_free_unused_libraries();
  return code;
}

}  // namespace asiohost
