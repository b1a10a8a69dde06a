#pragma once
// An isochronous engine whose transfers the caller runs itself, without a
// bus: its slots made as a start makes them, then the engine's own render
// fill or capture path on one slot at a time. Its pins are tokens; asking
// them to process again does nothing. For programs that time or feed the
// engine's per-transfer work (benchmarks, fuzz targets).

#include <cstdint>
#include <cstring>

#include "platform/usb/urb.h"
#include "tests/usb/engine_fixture.h"
#include "usb/isoch_audio_engine.h"

namespace usb_test {

class transfer_engine : public usb::IsochAudioEngine {
 public:
  // wire: the format on the bus; max_packet: the pipe's maximum packet size.
  transfer_engine(engine_services& services, const usb::format_record& wire, std::uint32_t max_packet)
      : IsochAudioEngine(&services, nullptr, wire, endpoint_of(wire)) {
    platform::usb::usbd_pipe_information pipe{};
    pipe.maximum_packet_size = static_cast<std::uint16_t>(max_packet);
    pipe.endpoint_address = endpoint_of(wire).address;
    set_pipe(pipe);
  }

  using IsochAudioEngine::capture_path;
  using IsochAudioEngine::find_pin_stream;
  using IsochAudioEngine::prepare_transfers;
  using IsochAudioEngine::render_fill;
  using IsochAudioEngine::transfer_slot;

  // Puts `packets` received packets of the given lengths and statuses into
  // an input slot, each at its place in the slot's buffer, from `bytes`
  // (packets × maximum packet size of them).
  static void receive(usb::TransferSlot& slot, std::uint32_t packets, const std::uint32_t* lengths,
                      const std::uint32_t* statuses, std::uint32_t max_packet, const std::uint8_t* bytes) {
    slot.urb->number_of_packets = packets;
    for (std::uint32_t i = 0; i < packets; ++i) slot.urb->iso_packet[i] = {i * max_packet, lengths[i], statuses[i]};
    std::memcpy(slot.buffer, bytes, std::size_t{packets} * max_packet);
  }

 protected:
  void request_processing(usb::PinStream&) override {}

 private:
  static usb::isoch_endpoint endpoint_of(const usb::format_record& wire) {
    return {1, 1, static_cast<std::uint8_t>(wire.direction == usb::format_direction_input ? 0x82 : 0x01), false};
  }
};

}  // namespace usb_test
