/*
 * Drives the MIDI mode in two halves, which play_midi runs in order. play_phrase sends the phrase
 * frame by frame through MIDIOUT01, builds the USB-MIDI packets those events should give, compares
 * them with what the interface received after a snapshot taken first, then polls the report for
 * the LED. hear_the_interface registers a notification queue through the device API library and
 * queues MIDIIN01 reads before starting the interface's script. It then checks the notes, their
 * times and the queued message. The interface side is polled every 10 ms, up to wait_ms.
 */
#include "tools/ksplay/midi_session.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/package_constants.h"
#include "platform/core/clock.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "platform/user/ks_client.h"
#include "ruaudapi/ruaudapi.h"
#include "sim/sysex_responder.h"
#include "sim/usb_midi.h"
#include "tools/ksplay/music_frames.h"

namespace ksplay {

namespace {

constexpr std::uint32_t output_pin = 0, input_pin = 1;
constexpr std::uint32_t wait_ms = 4000;  // for anything to come back, under load
constexpr std::uint8_t model_m9v = 0x48;
constexpr std::uint8_t command_switch_led = 0x61;

// A program change and an arpeggio, two events to a frame where they meet,
// then the LED command of foot switch 0 (lit, 127).
const std::vector<std::vector<midi_bytes>> phrase = {
    {{0xC0, 0x05}, {0x90, 0x3C, 0x64}},
    {{0x80, 0x3C, 0x00}, {0x90, 0x40, 0x64}},
    {{0x80, 0x40, 0x00}, {0x90, 0x43, 0x64}},
    {{0x80, 0x43, 0x00}},
    {{0xF0, common::midi_manufacturer_byte, 0x7F, model_m9v, command_switch_led, 0x00, 0x7F, 0xF7}},
};

// What the interface plays: two notes with a foot-switch press between them.
constexpr const char* played_script =
    "20 midi 90 3C 64\n"
    "120 midi 80 3C 00\n"
    "140 switch 0 down\n"
    "160 midi 90 43 64\n"
    "260 midi 80 43 00\n";
// Lists, in order, the MIDI lines of played_script; the foot-switch line is expected to give no
// event here.
const std::vector<midi_bytes> played_notes = {
    {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}, {0x90, 0x43, 0x64}, {0x80, 0x43, 0x00}};
// The number of reads queued on MIDIIN01 before the script runs, each 64 bytes.
constexpr std::size_t input_frames = 8;

std::string midi_failed(const char* what, std::uint32_t code) {
  return std::string(what) + " failed (error " + std::to_string(code) + ")";
}

// Opens the filter and its pin in the MIDI format, then steps the pin through acquire, pause and
// run. The first failure is returned with the filter's name.
std::string open_running(user::ks_client& client, const char* name, std::uint32_t pin) {
  const std::string path = user::ks_filter_path(name);
  if (path.empty()) return std::string(name) + " is not present";
  if (const std::uint32_t code = client.open_filter(path))
    return std::string(name) + ": " + midi_failed("opening", code);
  if (const std::uint32_t code = client.open_pin(pin, user::ks_midi_format()))
    return std::string(name) + ": " + midi_failed("opening the pin", code);
  for (ks::ks_state state : {ks::ks_state::acquire, ks::ks_state::pause, ks::ks_state::run})
    if (const std::uint32_t code = client.set_state(state))
      return std::string(name) + ": " + midi_failed("running the pin", code);
  return {};
}

std::string packets_text(const midi_bytes& bytes) {
  std::string text;
  // Splits the bytes into 4-byte packets shown in hex; a trailing piece shorter than 4 bytes is
  // left out.
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
    text += (text.empty() ? "" : " | ") + hex_text(midi_bytes(bytes.begin() + at, bytes.begin() + at + 4));
  return text;
}

std::string events_text(const std::vector<midi_bytes>& events) {
  std::string text;
  for (const midi_bytes& e : events) text += (text.empty() ? "" : " | ") + hex_text(e);
  return text;
}

// The packets the interface received after its first `from` bytes, once
// it has `count` new ones or the wait is over.
midi_bytes packets_after(interface_side& side, std::size_t from, std::size_t count) {
  midi_bytes packets;
  for (std::uint32_t waited = 0;; waited += 10) {
    const auto all = side.received_packets();
    // When fewer than `from` bytes are there, packets keeps what an earlier poll gave. The loop
    // returns as soon as at least `count` new bytes are there, so more may come back; e.g. with
    // from 16 and count 28 it returns once 44 or more bytes are recorded.
    if (all && all->size() >= from) packets.assign(all->begin() + static_cast<std::ptrdiff_t>(from), all->end());
    if (packets.size() >= count || waited >= wait_ms) return packets;
    platform::the_clock().sleep_ms(10);
  }
}

std::string play_phrase(interface_side& side) {
  // The snapshot's size marks where this phrase's packets start, so earlier packets are not
  // compared.
  const auto before = side.received_packets();
  if (!before) return "the interface's packets cannot be read";
  user::ks_client out;
  if (std::string error = open_running(out, "MIDIOUT01", output_pin); !error.empty()) return error;
  midi_bytes expected;
  std::vector<midi_bytes> sent;
  for (const auto& events : phrase) {
    std::uint64_t token = 0;
    if (const std::uint32_t code = out.push(music_frame(events), &token)) return midi_failed("queueing a frame", code);
    // Each frame completes before the next is queued, which keeps the phrase in order.
    if (const std::uint32_t code = out.wait(token, wait_ms, nullptr)) return midi_failed("sending a frame", code);
    for (const midi_bytes& event : events) {
      sent.push_back(event);
      // Each event, packed for cable 0, gives the packets the interface should record; a longer
      // message may give several.
      for (const sim::midi_packet& p : sim::pack_midi_message(0, event)) expected.insert(expected.end(), p.begin(), p.end());
    }
  }
  out.set_state(ks::ks_state::stop);
  std::printf("ksplay: sent to MIDIOUT01 in %zu music-format frames: %s\n", phrase.size(), events_text(sent).c_str());
  const midi_bytes recorded = packets_after(side, before->size(), expected.size());
  std::printf("ksplay: the interface recorded %zu USB-MIDI packets: %s\n", recorded.size() / 4,
              packets_text(recorded).c_str());
  // The comparison is byte for byte: a missing, extra or reordered packet fails, and the expected
  // packets are shown.
  if (recorded != expected) return "the interface recorded other packets than those of the bytes sent: " + packets_text(expected);
  int led = -1;
  // Polls until foot switch 0's LED reads 127 or about wait_ms has passed; a missing report keeps
  // the last value read.
  for (std::uint32_t waited = 0; led != 0x7F && waited < wait_ms; waited += 10) {
    if (const auto report = side.report()) led = report->first_switch_led;
    if (led != 0x7F) platform::the_clock().sleep_ms(10);
  }
  std::printf("ksplay: the LED of foot switch 0 is at %d\n", led);
  if (led != 0x7F) return "the interface did not take the LED command";
  return {};
}

struct device_deleter {
  // The device is released through the library's destroy_audio_device rather than delete.
  void operator()(iAudioDevice* device) const { destroy_audio_device(device); }
};

// A notification queue on the first compatible device, registered through
// the device API library with an event of this process.
class library_queue {
 public:
  // Unregisters while the event is still open, then destroys the device, then closes the event.
  ~library_queue() {
    if (device_) device_->unregister_notification();
    device_.reset();
    if (event_ != platform::null_handle) platform::close_handle(event_);
  }
  std::string open() {
    // There is room for 8 entries; count goes in as that room and is then read as the number
    // found.
    std::vector<device_enum_t> items(8);
    int count = static_cast<int>(items.size());
    char filter[] = "*";
    if (const int code = enum_compatible_devices(common::client_id_string, filter, items.data(), &count, 1))
      return "the device API library found no device (error " + std::to_string(code) + ")";
    if (count < 1) return "the device API library found no device";
    device_.reset(create_usb_audio_device());
    if (const int code = device_->open(items[0].device_path, common::client_id_string, nullptr))
      return "the device API library did not open the device (error " + std::to_string(code) + ")";
    // Automatic reset: one successful wait consumes the signal.
    if (const std::uint32_t code = platform::objects::create_event("", platform::objects::event_reset::automatic,
                                                                   false, event_))
      return midi_failed("making an event", code);
    if (const int code = device_->register_notification(reinterpret_cast<void*>(static_cast<std::uintptr_t>(event_)), 0))
      return "registering the notification queue failed (error " + std::to_string(code) + ")";
    return {};
  }
  // Waits for the event, then reads every queued message.
  std::vector<midi_bytes> take() {
    std::vector<midi_bytes> messages;
    // Waits once, up to wait_ms, and reads nothing without a signal. After a signal it reads until
    // recv_sysex answers nonzero, so everything queued by then comes back; length is set afresh
    // before each read.
    if (platform::objects::wait_one(event_, wait_ms) != platform::wait_signalled_0) return messages;
    for (;;) {
      unsigned char bytes[256];
      int length = sizeof bytes;
      if (device_->recv_sysex(&length, bytes) != 0) return messages;
      messages.emplace_back(bytes, bytes + length);
    }
  }

 private:
  std::unique_ptr<iUSBAudioDevice, device_deleter> device_;
  platform::handle event_ = platform::null_handle;
};

std::string hear_the_interface(interface_side& side) {
  library_queue queue;
  if (std::string error = queue.open(); !error.empty()) return error;
  user::ks_client in;
  if (std::string error = open_running(in, "MIDIIN01", input_pin); !error.empty()) return error;
  // Every read is queued before the script starts, so the events the interface plays find reads
  // waiting.
  std::vector<std::uint64_t> tokens(input_frames);
  for (auto& token : tokens)
    if (const std::uint32_t code = in.pull(64, &token)) return midi_failed("queueing a MIDIIN01 frame", code);
  if (std::string error = side.run_script(played_script); !error.empty()) return error;
  std::printf("ksplay: the interface plays %s with foot switch 0 pressed between the notes\n",
              events_text(played_notes).c_str());

  std::vector<timed_event> events;
  for (std::uint64_t token : tokens) {
    // Stops once four events are in, or at the first read that fails or that read_music_frame
    // rejects, keeping the events read so far.
    if (events.size() >= played_notes.size()) break;
    midi_bytes frame;
    if (in.wait(token, wait_ms, &frame) != 0 || !read_music_frame(frame, events)) break;
  }
  in.set_state(ks::ks_state::stop);
  std::string heard;
  std::vector<midi_bytes> notes;
  bool in_order = true;
  for (std::size_t i = 0; i < events.size(); ++i) {
    heard += (heard.empty() ? "" : " | ") + hex_text(events[i].bytes) + " at " + std::to_string(events[i].time) + " ms";
    notes.push_back(events[i].bytes);
    // Event times must not decrease from one event to the next.
    in_order = in_order && (i == 0 || events[i].time >= events[i - 1].time);
  }
  std::printf("ksplay: MIDIIN01 received: %s\n", heard.empty() ? "nothing" : heard.c_str());
  const std::vector<midi_bytes> queued = queue.take();
  std::printf("ksplay: the notification queue received: %s\n", queued.empty() ? "nothing" : events_text(queued).c_str());
  // Any missing, extra or reordered note fails here, including anything the foot-switch press put
  // on MIDIIN01.
  if (notes != played_notes) return "MIDIIN01 did not receive exactly the notes played";
  if (!in_order) return "MIDIIN01's event times go back";
  // The expected press is the message an M9v's responder builds for switch 0 going down; the queue
  // must hold it and nothing else.
  sim::sysex_responder model(sim::interface_options::for_model(sim::interface_model::m9v));
  if (queued != std::vector<midi_bytes>{model.foot_switch(0, true)})
    return "the notification queue did not receive the foot-switch press alone";
  return {};
}

}  // namespace

std::string play_midi(interface_side& side) {
  // The input half runs only when the output half has passed.
  if (std::string error = play_phrase(side); !error.empty()) return error;
  return hear_the_interface(side);
}

}  // namespace ksplay
