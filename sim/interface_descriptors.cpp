/*
 * Builds the USB descriptors of a simulated audio interface from its options. layout_of numbers
 * the interfaces, and build_configuration writes them in the same order: the audio control
 * interface with its terminals, then the streaming interfaces with their alternate settings, then
 * the MIDI interface and the HID interface. Each piece is appended to a descriptor_set through
 * body_writer, and entries in set.totals pair a header item with the byte offset of its 16-bit
 * total-length field, which is written as 0 here. The device, string and language descriptors are
 * built on their own as serialized bytes.
 */
#include "sim/interface_descriptors.h"

#include <algorithm>

#include "platform/usb/usb_descriptors.h"

namespace sim {

namespace pu = platform::usb;

namespace {

// Audio class codes.
constexpr uint8_t ac_header = 0x01;
constexpr uint8_t ac_input_terminal = 0x02;
constexpr uint8_t ac_output_terminal = 0x03;
constexpr uint8_t as_general = 0x01;
constexpr uint8_t as_format_type = 0x02;
constexpr uint8_t format_type_i = 0x01;
constexpr uint8_t ep_general = 0x01;
constexpr uint16_t terminal_usb_streaming = 0x0101;
constexpr uint16_t terminal_speaker = 0x0301;
constexpr uint16_t terminal_line_connector = 0x0603;
// Terminal ids: the output path runs from USB streaming 1 to speaker 2, the input path from line
// connector 3 to USB streaming 4; the streaming interfaces link to 1 and 4.
constexpr uint8_t output_in_terminal = 1, output_out_terminal = 2, input_in_terminal = 3, input_out_terminal = 4;

// USB-MIDI class codes.
constexpr uint8_t ms_header = 0x01;
constexpr uint8_t midi_in_jack = 0x02;
constexpr uint8_t midi_out_jack = 0x03;
constexpr uint8_t jack_embedded = 0x01;
constexpr uint8_t jack_external = 0x02;
constexpr uint8_t ms_general = 0x01;

std::vector<uint8_t> interface_body(uint8_t number, uint8_t alternate, uint8_t endpoints, uint8_t cls,
                                    uint8_t subclass) {
  // Standard interface body: number, alternate, endpoint count, class and subclass, then protocol
  // and string index, both 0.
  return body_writer().u8(number).u8(alternate).u8(endpoints).u8(cls).u8(subclass).u8(0).u8(0).take();
}

// Audio endpoints carry the two extra bytes bRefresh and bSynchAddress.
std::vector<uint8_t> audio_endpoint_body(uint8_t address, uint8_t attributes, uint16_t max_packet, uint8_t interval) {
  return body_writer().u8(address).u8(attributes).u16(max_packet).u8(interval).u8(0).u8(0).take();
}

// Two channels set the left and right front bits of wChannelConfig; any other count declares no
// spatial positions.
uint16_t channel_config(uint8_t channels) { return channels == 2 ? 0x0003 : 0x0000; }

// A terminal pair: an input terminal feeding an output terminal.
void add_terminal_pair(descriptor_set& set, uint8_t in_id, uint16_t in_type, uint8_t out_id, uint16_t out_type,
                       uint8_t channels) {
  // Input terminal: id, type, no associated terminal, channel count, channel config and no
  // channel-name or terminal strings. The output terminal names in_id as its source, which chains
  // the pair.
  set.add(pu::descriptor_type_cs_interface, body_writer()
                                                .u8(ac_input_terminal).u8(in_id).u16(in_type).u8(0).u8(channels)
                                                .u16(channel_config(channels)).u8(0).u8(0).take());
  set.add(pu::descriptor_type_cs_interface,
          body_writer().u8(ac_output_terminal).u8(out_id).u16(out_type).u8(0).u8(in_id).u8(0).take());
}

void add_terminals(descriptor_set& set, const interface_options& o) {
  if (o.output.present)
    add_terminal_pair(set, output_in_terminal, terminal_usb_streaming, output_out_terminal, terminal_speaker,
                      o.output.channels);
  if (o.input.present)
    add_terminal_pair(set, input_in_terminal, terminal_line_connector, input_out_terminal, terminal_usb_streaming,
                      o.input.channels);
}

void add_alternate(descriptor_set& set, uint8_t number, uint8_t alternate, const stream_options& s, uint8_t subframe,
                   uint8_t bits, bool input) {
  set.add(pu::descriptor_type_interface, interface_body(number, alternate, 1, pu::class_audio, pu::subclass_audio_streaming));
  set.add(pu::descriptor_type_cs_interface,
          body_writer().u8(as_general).u8(input ? input_out_terminal : output_in_terminal).u8(1).u16(0x0001).take());
  body_writer format;
  format.u8(as_format_type).u8(format_type_i).u8(s.channels).u8(subframe).u8(bits);
  if (s.continuous) {
    // A frequency count of 0 marks a continuous range followed by the lower and upper rate;
    // otherwise the count is followed by each discrete rate.
    format.u8(0).u24(s.min_rate).u24(s.max_rate);
  } else {
    format.u8(static_cast<uint8_t>(s.rates.size()));
    for (uint32_t rate : s.rates) format.u24(rate);
  }
  set.add(pu::descriptor_type_cs_interface, format.take());
  // Output adapts to the host's clock; input is asynchronous.
  uint8_t address = input ? interface_layout::input_endpoint : interface_layout::output_endpoint;
  // Isochronous, with the synchronization type described above: 0x05 asynchronous for input, 0x09
  // adaptive for output.
  uint8_t attributes = input ? 0x05 : 0x09;
  set.add(pu::descriptor_type_endpoint, audio_endpoint_body(address, attributes, max_packet_size(s, subframe), 1));
  set.add(pu::descriptor_type_cs_endpoint,
          body_writer().u8(ep_general).u8(s.frequency_control ? 0x01 : 0x00).u8(0).u16(0).take());
}

void add_streaming(descriptor_set& set, uint8_t number, const stream_options& s, bool input) {
  // Alternate 0 has no endpoints, so a host can select it to stop the stream.
  set.add(pu::descriptor_type_interface, interface_body(number, 0, 0, pu::class_audio, pu::subclass_audio_streaming));
  add_alternate(set, number, 1, s, s.subframe_size, s.bit_resolution, input);
  // The optional second alternate always carries 16-bit samples in 2-byte subframes, and its
  // packet size is computed for that width.
  if (s.second_alternate) add_alternate(set, number, 2, s, 2, 16, input);
}

void add_midi(descriptor_set& set, uint8_t number, uint8_t jacks) {
  set.add(pu::descriptor_type_interface, interface_body(number, 0, 2, pu::class_audio, pu::subclass_midi_streaming));
  size_t header = set.add(pu::descriptor_type_cs_interface, body_writer().u8(ms_header).u16(0x0100).u16(0).take());
  size_t total = set.totals.size();
  // Byte offset 5 of this header holds its wTotalLength. The entry's end is left open and filled
  // in once all jacks and endpoints are added, which is why its index is kept in total.
  set.totals.push_back({header, 5, header, std::nullopt, std::nullopt});
  // Jack ids per cable c: 1+4c embedded in, 2+4c external in, 3+4c embedded out, 4+4c external out.
  for (uint8_t c = 0; c < jacks; ++c) {
    uint8_t base = static_cast<uint8_t>(1 + 4 * c);
    set.add(pu::descriptor_type_cs_interface, body_writer().u8(midi_in_jack).u8(jack_embedded).u8(base).u8(0).take());
    set.add(pu::descriptor_type_cs_interface, body_writer().u8(midi_in_jack).u8(jack_external).u8(base + 1).u8(0).take());
    // Each embedded OUT jack has one input pin sourced from the external IN jack of the same
    // cable, and each external OUT jack from the embedded IN jack; for example, cable 1 uses ids 5
    // to 8, with 7 fed by 6 and 8 fed by 5.
    set.add(pu::descriptor_type_cs_interface, body_writer()
                                                  .u8(midi_out_jack).u8(jack_embedded).u8(base + 2).u8(1)
                                                  .u8(base + 1).u8(1).u8(0).take());
    set.add(pu::descriptor_type_cs_interface, body_writer()
                                                  .u8(midi_out_jack).u8(jack_external).u8(base + 3).u8(1)
                                                  .u8(base).u8(1).u8(0).take());
  }
  body_writer out_jacks, in_jacks;
  out_jacks.u8(ms_general).u8(jacks);
  in_jacks.u8(ms_general).u8(jacks);
  for (uint8_t c = 0; c < jacks; ++c) {
    // The host's OUT endpoint feeds the embedded IN jacks and the IN endpoint drains the embedded
    // OUT jacks, one of each per cable.
    out_jacks.u8(1 + 4 * c);
    in_jacks.u8(3 + 4 * c);
  }
  set.add(pu::descriptor_type_endpoint,
          audio_endpoint_body(interface_layout::midi_out_endpoint, 0x02, interface_layout::midi_packet_size, 0));
  set.add(pu::descriptor_type_cs_endpoint, out_jacks.take());
  set.add(pu::descriptor_type_endpoint,
          audio_endpoint_body(interface_layout::midi_in_endpoint, 0x02, interface_layout::midi_packet_size, 0));
  set.add(pu::descriptor_type_cs_endpoint, in_jacks.take());
  // The MIDI total ends after the last endpoint item.
  set.totals[total].last = set.items.size();
}

void add_hid(descriptor_set& set, uint8_t number) {
  set.add(pu::descriptor_type_interface, interface_body(number, 0, 1, pu::class_hid, 0));
  // HID descriptor: version 0x0111, no country code and one report descriptor, whose length is
  // taken from hid_report_descriptor so the two stay in step.
  set.add(pu::descriptor_type_hid, body_writer()
                                       .u16(0x0111).u8(0).u8(1).u8(pu::descriptor_type_hid_report)
                                       .u16(static_cast<uint32_t>(hid_report_descriptor().size())).take());
  // Interrupt IN endpoint in the standard 7-byte form with a 10 ms polling interval.
  set.add(pu::descriptor_type_endpoint, body_writer()
                                            .u8(interface_layout::hid_endpoint).u8(0x03)
                                            .u16(interface_layout::hid_report_size).u8(10).take());
}

}  // namespace

interface_layout layout_of(const interface_options& o) {
  interface_layout layout;
  // Interface 0 is always the audio control interface, so numbering starts at 1; for example, with
  // every function present and input_first set, input is 1, output 2, MIDI 3 and HID 4, and the
  // count is 5.
  int next = 1;
  if (o.input.present && o.input_first) layout.input_interface = next++;
  if (o.output.present) layout.output_interface = next++;
  if (o.input.present && !o.input_first) layout.input_interface = next++;
  if (o.midi_jacks > 0) layout.midi_interface = next++;
  if (o.hid) layout.hid_interface = next++;
  layout.interface_count = static_cast<uint8_t>(next);
  return layout;
}

uint16_t max_packet_size(const stream_options& s, uint8_t subframe) {
  // Samples in one 1 ms frame, rounded up, plus one spare sample; for example, 48000 Hz gives 49,
  // and 49 times 2 channels times 3 bytes is 294.
  uint32_t frames = (s.highest_rate() + 999) / 1000 + 1;
  // 1023 bytes is the full-speed isochronous packet limit; 96000 Hz stereo at 4 bytes gives 776
  // and passes, while 192000 Hz would give 1544 and be clipped.
  return static_cast<uint16_t>(std::min<uint32_t>(frames * s.channels * subframe, 1023));
}

std::vector<uint8_t> build_device_descriptor(const interface_options& o) {
  descriptor_set set;
  // USB 1.1 with class codes 0, so each interface names its own class; a 64-byte control endpoint;
  // serial string index 0 when there is no serial; and zero configurations when has_configuration
  // is off.
  set.add(pu::descriptor_type_device, body_writer()
                                          .u16(0x0110).u8(0).u8(0).u8(0).u8(64)
                                          .u16(o.vendor_id).u16(o.product_id).u16(o.release)
                                          .u8(string_manufacturer).u8(string_product)
                                          .u8(o.serial_number ? string_serial : 0)
                                          .u8(o.has_configuration ? 1 : 0).take());
  return set.serialize();
}

descriptor_set build_configuration(const interface_options& o) {
  interface_layout layout = layout_of(o);
  descriptor_set set;
  // wTotalLength is written as 0 and registered in totals at byte offset 2; 0x80 and 250 are the
  // bus-powered attribute and 500 mA counted in 2 mA units.
  set.add(pu::descriptor_type_configuration, body_writer()
                                                 .u16(0).u8(layout.interface_count).u8(1)
                                                 .u8(string_configuration).u8(0x80).u8(250).take());
  set.totals.push_back({0, 2, 0, std::nullopt, std::nullopt});

  set.add(pu::descriptor_type_interface, interface_body(0, 0, 0, pu::class_audio, pu::subclass_audio_control));
  body_writer header;
  std::vector<uint8_t> members;
  // bInCollection lists the streaming and MIDI interfaces that exist, output before input whatever
  // input_first says; HID is left out because it is not an audio interface.
  for (int n : {layout.output_interface, layout.input_interface, layout.midi_interface})
    if (n >= 0) members.push_back(static_cast<uint8_t>(n));
  header.u8(ac_header).u16(0x0100).u16(0).u8(static_cast<uint8_t>(members.size()));
  for (uint8_t n : members) header.u8(n);
  size_t ac = set.add(pu::descriptor_type_cs_interface, header.take());
  add_terminals(set, o);
  // The audio control total covers the header and the terminals only, ending at the current item
  // count.
  set.totals.push_back({ac, 5, ac, set.items.size(), std::nullopt});

  const auto add_input = [&] { add_streaming(set, static_cast<uint8_t>(layout.input_interface), o.input, true); };
  if (o.input.present && o.input_first) add_input();
  if (o.output.present) add_streaming(set, static_cast<uint8_t>(layout.output_interface), o.output, false);
  if (o.input.present && !o.input_first) add_input();
  if (o.midi_jacks > 0) add_midi(set, static_cast<uint8_t>(layout.midi_interface), o.midi_jacks);
  if (o.hid) add_hid(set, static_cast<uint8_t>(layout.hid_interface));
  return set;
}

std::vector<uint8_t> build_string_descriptor(const std::string& text) {
  body_writer body;
  // At most 126 characters, so the descriptor stays within 254 bytes; each byte becomes one 16-bit
  // unit, so only ASCII text comes out as written.
  for (char c : text.substr(0, 126)) body.u16(static_cast<uint8_t>(c));
  descriptor_set set;
  set.add(pu::descriptor_type_string, body.take());
  return set.serialize();
}

std::vector<uint8_t> build_language_table() {
  descriptor_set set;
  // A single language id, US English.
  set.add(pu::descriptor_type_string, body_writer().u16(language_english_us).take());
  return set.serialize();
}

std::vector<uint8_t> hid_report_descriptor() {
  // Vendor page, one 8-byte input report.
  return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
          0x75, 0x08, 0x95, interface_layout::hid_report_size, 0x09, 0x01, 0x81, 0x02, 0xC0};
}

}  // namespace sim
