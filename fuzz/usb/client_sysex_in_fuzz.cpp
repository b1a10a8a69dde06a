// Received system-exclusive messages of any length and content into the
// in-driver client, between events and the hooks of a monitored pair of
// engines: every message it sends is a whole frame (F0 … F7, at most 8
// bytes), and maker commands carry model 0, 'H' or 'I'.
//
// Input: chunks of [selector][length][bytes…]; the selector's low bits pick
// a message, an event or a transfer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/package_constants.h"
#include "fuzz/support/fuzz_reached.h"
#include "tests/usb/engine_fixture.h"
#include "usb/device_client_plugin.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct checking_sender : usb::client_message_sender {
  bool send(const std::uint8_t* bytes, std::uint32_t length) override {
    check(length >= 6 && length <= 8);
    check(bytes[0] == 0xF0 && bytes[length - 1] == 0xF7);
    if (bytes[1] == common::midi_manufacturer_byte) check(bytes[3] == 0 || bytes[3] == 0x48 || bytes[3] == 0x49);
    for (std::uint32_t i = 1; i + 1 < length; ++i) check(bytes[i] < 0x80);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checking_sender sender;
  usb::DeviceClientPlugin client(sender);
  client.init(common::driver_id_string);
  client.configure(usb::client_config_max_descriptors, 3);
  usb_test::engine_services services;
  usb_test::base_engine output{services, usb_test::pcm(usb::format_direction_output, 2, 32, 24)};
  usb_test::base_engine input{services, usb_test::pcm(usb::format_direction_input, 2, 32, 24)};
  client.stream_start(input, usb::format_direction_input, 48000, 32, 2);
  client.stream_start(output, usb::format_direction_output, 48000, 32, 2);
  std::vector<std::int32_t> buffer(2 * 64);
  fuzz_support::reached();
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t selector = data[at];
    std::size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    switch (selector & 3) {
      case 0:
        client.sysex_in(data + at, static_cast<std::uint32_t>(length));
        break;
      case 1:
        client.on_event(1 + selector % 11);
        break;
      default: {
        // A transfer of up to 64 frames filled from the input.
        const std::uint32_t frames = 40 + selector % 25;
        for (std::uint32_t i = 0; i < 2 * frames; ++i)
          buffer[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(length > 0 ? data[at + i % length] : 0) << 24);
        client.capture_hook(input, buffer.data(), frames);
        client.render_hook(output, buffer.data(), frames);
        break;
      }
    }
    at += length;
  }
  return 0;
}
