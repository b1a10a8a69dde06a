#pragma once
// The walk over the device's configuration descriptor that decides what the
// driver streams: one audio stream per streaming interface and endpoint
// (with the alternate setting chosen for the configured rate and the rates
// of every alternate setting able to carry them), the USB-MIDI endpoints
// with their embedded jacks, the HID endpoints, and the interface table of
// alternate settings to select when streaming starts.
//
// Pure: reads only the bytes it is given (the descriptor comes from the
// device), allocates nothing shared, so any thread may run it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "usb/format_record.h"

namespace usb {

struct parse_options {
  std::uint32_t rate_hz = 44100;  // "def_sr", else 44100
  bool recording = true;          // "recording" non-zero
  bool disable_playback = false;  // "disable_playback" non-zero
  bool disable_midi = false;      // "disable_midi" non-zero
};

struct interface_entry {
  std::uint8_t number = 0;
  std::uint8_t alternate_setting = 0;
};

struct audio_stream {
  std::uint8_t interface_number = 0;
  std::uint8_t alternate_setting = 0;  // the one to stream with
  std::uint8_t endpoint_address = 0;
  std::uint16_t max_packet_size = 0;
  bool frequency_control = false;
  format_record wire;  // rate_mask: every rate any alternate setting of it carries
};

struct midi_endpoint_entry {
  std::uint8_t interface_number = 0;
  std::uint8_t alternate_setting = 0;
  std::uint8_t endpoint_address = 0;
  std::uint16_t max_packet_size = 0;
  std::vector<std::uint8_t> jacks;  // embedded jack ids
};

struct hid_endpoint_entry {
  std::uint8_t interface_number = 0;
  std::uint8_t endpoint_address = 0;
  std::uint16_t max_packet_size = 0;
  std::uint8_t interval = 0;
};

struct configuration_parse {
  // Room for the configuration's interface count; the first entries in the
  // order met, an interface beyond the room is left out.
  std::size_t capacity = 0;
  std::vector<interface_entry> interfaces;
  std::vector<audio_stream> streams;  // in the order met
  std::vector<midi_endpoint_entry> midi_endpoints;
  std::vector<hid_endpoint_entry> hid_endpoints;
};

// Rate bits a Type I format descriptor names; 0 when it is cut short.
std::uint32_t type_i_rate_mask(const std::uint8_t* format, std::size_t length);
// The sample-format bit of a subframe size and bit resolution, or 0.
std::uint32_t sample_format_bit(std::uint32_t subframe_bytes, std::uint32_t bits);
// Frames of the largest packet at rate_hz (one frame more than whole
// milliseconds hold when the rate is not a multiple of 1000).
std::uint32_t largest_packet_frames(std::uint32_t rate_hz);

// Walks the first `received` bytes of a configuration descriptor set.
configuration_parse parse_configuration(const std::uint8_t* config, std::size_t received, const parse_options& options);

}  // namespace usb
