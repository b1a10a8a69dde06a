// USB-MIDI packets from the host into the interface: packet reassembly and
// the system-exclusive responder.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_reached.h"
#include "sim/sysex_responder.h"
#include "sim/usb_midi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const sim::interface_options options = sim::interface_options::for_model(sim::interface_model::p34e);
  // The reader's size comes from the first byte: 0 gives 16 and 255 gives 2056. An empty input
  // gets 1024, and that byte is still fed as packet data.
  sim::usb_midi_reader reader(size > 0 ? 16 + data[0] * 8 : 1024);
  sim::sysex_responder responder(options);
  std::vector<sim::received_midi> messages;
  fuzz_support::reached();
  reader.feed(data, size, messages);
  std::vector<sim::sysex_message> replies;
  for (const sim::received_midi& m : messages)
    if (!m.bytes.empty() && m.bytes[0] == 0xF0) responder.receive(m.bytes, replies);
  // The packed result is discarded; only the packing of each reply is exercised.
  for (const sim::sysex_message& reply : replies) (void)sim::pack_midi_message(0, reply);
  return 0;
}
