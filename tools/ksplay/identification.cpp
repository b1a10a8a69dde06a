#include "tools/ksplay/identification.h"

#include <cstdio>

#include "platform/core/clock.h"
#include "sim/usb_midi.h"
#include "tools/ksplay/music_frames.h"

namespace ksplay {

namespace {

// Monitor mode index 0 (stereo), routing bit 0 clear (the inputs apart),
// level 0 (nothing mixed into the output).
constexpr const char* stereo_at_level_0 = "0 setting 0 0\n0 setting 1 0\n0 setting 2 0\n";

// What the identification brings, in the order the client sends it.
constexpr std::size_t identification_messages = 3;
const char* const identification_names[identification_messages] = {"identity request", "identified (0x79)",
                                                                   "status request (0x7B)"};
// Two 96000-frame waits, at 44100 Hz about 4.4 s, and a loaded machine.
constexpr std::uint32_t identification_ms = 12000;

std::vector<midi_bytes> sysex_in(const std::vector<std::uint8_t>& packets) {
  sim::usb_midi_reader reader;
  std::vector<sim::received_midi> messages;
  reader.feed(packets.data(), packets.size(), messages);
  std::vector<midi_bytes> sysex;
  for (const auto& m : messages)
    if (!m.bytes.empty() && m.bytes.front() == 0xF0) sysex.push_back(m.bytes);
  return sysex;
}

}  // namespace

std::string identify(interface_side& side) {
  if (std::string error = side.run_script(stereo_at_level_0); !error.empty()) return error;
  std::vector<midi_bytes> received;
  std::optional<interface_report> report;
  for (std::uint32_t waited = 0;; waited += 20) {
    if (const auto packets = side.received_packets()) received = sysex_in(*packets);
    report = side.report();
    const bool settled = report && report->monitor_mode_index == 0 && report->monitor_routing == 0 &&
                         report->monitor_level == 0;
    if ((received.size() >= identification_messages && settled) || waited >= identification_ms) break;
    platform::the_clock().sleep_ms(20);
  }
  for (std::size_t i = 0; i < received.size() && i < identification_messages; ++i)
    std::printf("ksplay: the interface received the %s: %s\n", identification_names[i], hex_text(received[i]).c_str());
  if (received.size() < identification_messages) return "the in-driver client did not identify the interface";
  if (!report) return "the interface's controls cannot be read";
  std::printf("ksplay: the interface answered with its status report: monitor mode index %u, routing %u, level %u\n",
              report->monitor_mode_index, report->monitor_routing, report->monitor_level);
  if (report->monitor_mode_index != 0 || report->monitor_routing != 0 || report->monitor_level != 0)
    return "the interface's monitor controls are not stereo at level 0";
  // The reports of the controls reach the client right after they change.
  platform::the_clock().sleep_ms(100);
  return {};
}

}  // namespace ksplay
