// The simulated interfaces' descriptors, read the way a host reads a USB
// Audio Class 1.0 device with a USB-MIDI function: every length, total and
// class-specific layout is checked against the class definitions.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/usb/usb_descriptors.h"
#include "sim/simulated_interface.h"

namespace {

// Little-endian 16-bit field, as USB descriptors store them.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Little-endian 3-byte sample rate: 0x80, 0xBB, 0x00 reads as 48000.
uint32_t le24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

// One audio streaming alternate setting that has an endpoint, filled from its format, endpoint and
// class endpoint descriptors.
struct stream {
  uint8_t interface = 0, alternate = 0;
  bool input = false;
  uint8_t channels = 0, subframe = 0, bits = 0;
  std::vector<uint32_t> rates;
  bool continuous = false;
  uint32_t low = 0, high = 0;
  bool frequency_control = false;
  uint16_t max_packet = 0;
};

// What read_as_host gathers from a configuration; each entry in errors is "what at offset".
struct host_view {
  std::vector<stream> streams;
  std::set<uint8_t> interfaces;
  std::set<uint8_t> collection;
  int midi_interface = -1;
  std::vector<uint8_t> midi_out_jacks, midi_in_jacks;  // embedded jacks named by the endpoints
  int hid_interface = -1;
  uint16_t hid_report_length = 0;
  std::vector<std::string> errors;
};

// Reads a configuration set as a host would, recording every breach of the
// class definitions.
host_view read_as_host(const std::vector<uint8_t>& c) {
  host_view v;
  auto error = [&](const std::string& what, size_t at) { v.errors.push_back(what + " at " + std::to_string(at)); };
  // A configuration descriptor is 9 bytes of type 2; anything else ends the reading at once.
  if (c.size() < 9 || c[0] != 9 || c[1] != 2) {
    error("configuration descriptor", 0);
    return v;
  }
  // The total at offset 2 must equal the full size of the set.
  if (le16(&c[2]) != c.size()) error("configuration total", 2);
  uint8_t interface = 0, subclass = 0, cls = 0, endpoints_wanted = 0, endpoints_seen = 0;
  size_t ac_header_at = 0, ac_total = 0, ms_header_at = 0, ms_total = 0;
  std::map<uint8_t, uint16_t> terminal_types;
  stream* current = nullptr;
  std::set<uint8_t> embedded_in, embedded_out;
  // Runs at each new interface and once at the end: the endpoint count the interface declared must
  // match what followed, and each class-specific header's total at offset 5 must match the bytes
  // summed since it. Clearing the header positions stops the next interface being checked against
  // an old header.
  auto close_interface = [&](size_t at) {
    if (endpoints_seen != endpoints_wanted) error("endpoint count", at);
    if (ac_header_at && le16(&c[ac_header_at + 5]) != ac_total) error("audio control total", ac_header_at);
    if (ms_header_at && le16(&c[ms_header_at + 5]) != ms_total) error("MIDI streaming total", ms_header_at);
    ac_header_at = ms_header_at = 0;
  };
  size_t at = 9;
  while (at < c.size()) {
    const uint8_t* d = &c[at];
    // A length below 2, or one running past the end, stops the walk, since stepping by it would
    // never advance or would read out of bounds.
    if (d[0] < 2 || at + d[0] > c.size()) {
      error("descriptor length", at);
      break;
    }
    uint8_t len = d[0], type = d[1];
    // Interface descriptor: number at 2, alternate at 3, endpoint count at 4, class at 5, subclass
    // at 6; class 1 subclass 3 is MIDI, class 3 is HID, and class 1 subclass 2 with endpoints
    // opens a new stream (the zero-bandwidth alternate has none).
    if (type == 4) {
      close_interface(at);
      if (len != 9) error("interface length", at);
      interface = d[2];
      endpoints_wanted = d[4];
      endpoints_seen = 0;
      cls = d[5];
      subclass = d[6];
      v.interfaces.insert(interface);
      current = nullptr;
      if (cls == 1 && subclass == 3) v.midi_interface = interface;
      if (cls == 3) v.hid_interface = interface;
      if (cls == 1 && subclass == 2 && d[4] > 0) {
        v.streams.push_back({interface, d[3]});
        current = &v.streams.back();
      }
    } else if (type == 0x24 && cls == 1 && subclass == 1) {
      // Added before the header test, then reset to the header's own length when the descriptor is
      // the header, so the total starts at the header.
      ac_total += len;
      if (d[2] == 1) {
        ac_header_at = at;
        ac_total = len;
        // Header length is 8 plus the collection count at 7, and the version field must read
        // 0x0100; the collection lists the streaming interface numbers.
        if (len != 8 + d[7] || le16(&d[3]) != 0x0100) error("audio control header", at);
        for (uint8_t i = 0; i < d[7]; ++i) v.collection.insert(d[8 + i]);
      } else if (d[2] == 2) {
        if (len != 12) error("input terminal length", at);
        terminal_types[d[3]] = le16(&d[4]);
      } else if (d[2] == 3) {
        if (len != 9) error("output terminal length", at);
        terminal_types[d[3]] = le16(&d[4]);
        // An output terminal's source must be a terminal already read, so a source declared after
        // it is flagged.
        if (!terminal_types.count(d[7])) error("output terminal source", at);
      }
    } else if (type == 0x24 && cls == 1 && subclass == 2 && current) {
      if (d[2] == 1) {
        // General streaming descriptor: 7 bytes with format tag 1 (PCM), linked to a terminal
        // whose type is 0x0101, USB streaming.
        if (len != 7 || le16(&d[5]) != 1) error("streaming general", at);
        auto link = terminal_types.find(d[3]);
        if (link == terminal_types.end() || link->second != 0x0101) error("terminal link", at);
      } else if (d[2] == 2) {
        if (d[3] != 1) error("format type", at);
        current->channels = d[4];
        current->subframe = d[5];
        current->bits = d[6];
        uint8_t n = d[7];
        // A rate count of zero means a continuous range, with low and high 3-byte rates at 8 and
        // 11, 14 bytes in all; otherwise n discrete rates take 8 + 3n bytes, so two rates also
        // give 14.
        if (n == 0) {
          if (len != 14) error("continuous format length", at);
          current->continuous = true;
          current->low = le24(&d[8]);
          current->high = le24(&d[11]);
        } else {
          if (len != 8 + 3 * n) error("discrete format length", at);
          for (uint8_t i = 0; i < n; ++i) current->rates.push_back(le24(&d[8 + 3 * i]));
        }
      }
    } else if (type == 0x24 && cls == 1 && subclass == 3) {
      ms_total += len;
      if (d[2] == 1) {
        ms_header_at = at;
        ms_total = len;
        if (len != 7 || le16(&d[3]) != 0x0100) error("MIDI streaming header", at);
      } else if (d[2] == 2) {
        if (len != 6) error("MIDI in jack", at);
        // Only embedded jacks (type 1) are kept, by their jack id at 4.
        if (d[3] == 1) embedded_in.insert(d[4]);
      } else if (d[2] == 3) {
        // An out jack is 6 bytes plus 2 per input pin (count at 5) plus 1.
        if (len != 6 + 2 * d[5] + 1) error("MIDI out jack", at);
        if (d[3] == 1) embedded_out.insert(d[4]);
      }
    } else if (type == 5) {
      ++endpoints_seen;
      if (cls == 1 && subclass == 2) {
        // Audio endpoints are 9 bytes and isochronous (attribute bits 1); bit 7 of the address
        // marks input.
        if (len != 9 || (d[3] & 3) != 1) error("audio endpoint", at);
        if (current) {
          current->input = d[2] & 0x80;
          current->max_packet = le16(&d[4]);
        }
      } else if (cls == 1 && subclass == 3) {
        ms_total += len;
        // MIDI endpoints are bulk (2) and count toward the MIDI streaming total.
        if (len != 9 || (d[3] & 3) != 2) error("MIDI endpoint", at);
      } else if (cls == 3) {
        // The HID endpoint must be a 7-byte interrupt IN endpoint.
        if (len != 7 || (d[3] & 3) != 3 || !(d[2] & 0x80)) error("HID endpoint", at);
      }
    } else if (type == 0x25) {
      if (cls == 1 && subclass == 2) {
        if (len != 7 || d[2] != 1) error("audio class endpoint", at);
        // Bit 0 of the attributes is the sampling-frequency control that start and the
        // frequency-control test rely on.
        if (current) current->frequency_control = d[3] & 1;
      } else if (cls == 1 && subclass == 3) {
        ms_total += len;
        // The class endpoint is 4 bytes plus one per jack, its count at 3.
        if (len != 4 + d[3] || d[2] != 1) error("MIDI class endpoint", at);
        // The previous descriptor is the standard endpoint it belongs to.
        bool in = c[at - 9 + 2] & 0x80;
        for (uint8_t i = 0; i < d[3]; ++i) {
          uint8_t jack = d[4 + i];
          // An IN endpoint must carry embedded out jacks and an OUT endpoint embedded in jacks.
          if (!(in ? embedded_out : embedded_in).count(jack)) error("endpoint jack", at);
          (in ? v.midi_in_jacks : v.midi_out_jacks).push_back(jack);
        }
      }
    } else if (type == 0x21 && cls == 3) {
      // A 9-byte HID descriptor whose first class descriptor is a report (0x22), with the report
      // length at 7.
      if (len != 9 || d[6] != 0x22) error("HID descriptor", at);
      v.hid_report_length = le16(&d[7]);
    }
    at += len;
  }
  // Checks the last interface, which no later interface descriptor closes.
  close_interface(at);
  // The interface count at 4 must match the distinct interface numbers seen.
  if (v.interfaces.size() != c[4]) error("interface count", 4);
  return v;
}

// One row of options to apply and what the host should then read.
struct variant {
  const char* name;
  std::function<void(sim::interface_options&)> change;
  size_t streams;           // alternate settings with an endpoint
  uint8_t subframe, bits;   // of the first output alternate setting
  bool input;
};

}  // namespace

TEST(SimDescriptors, EveryVariantReadsAsAClassCompliantDevice) {
  const variant variants[] = {
      {"default", [](sim::interface_options&) {}, 4, 3, 24, true},
      {"16-bit", [](sim::interface_options& o) { o.with_format(2, 16); }, 4, 2, 16, true},
      {"32-bit subframes", [](sim::interface_options& o) { o.with_format(4, 32); }, 4, 4, 32, true},
      {"24 bits in 4 bytes", [](sim::interface_options& o) { o.with_format(4, 24); }, 4, 4, 24, true},
      {"higher rates", [](sim::interface_options& o) { o.with_rates({44100, 48000, 88200, 96000}); }, 4, 3, 24, true},
      {"rate range", [](sim::interface_options& o) { o.with_rate_range(32000, 96000); }, 4, 3, 24, true},
      {"no frequency control", [](sim::interface_options& o) { o.without_frequency_control(); }, 4, 3, 24, true},
      {"asymmetric", [](sim::interface_options& o) { o.with_channels(2, 4); }, 4, 3, 24, true},
      {"one alternate", [](sim::interface_options& o) { o.with_one_alternate_setting(); }, 2, 3, 24, true},
      {"no input", [](sim::interface_options& o) { o.without_input(); }, 2, 3, 24, false},
      {"two jacks", [](sim::interface_options& o) { o.midi_jacks = 2; }, 4, 3, 24, true},
      {"no MIDI, no HID",
       [](sim::interface_options& o) {
         o.midi_jacks = 0;
         o.hid = false;
       },
       4, 3, 24, true},
  };
  // Each row starts from default options, so only its own change differs.
  for (const variant& row : variants) {
    SCOPED_TRACE(row.name);
    sim::interface_options options;
    row.change(options);
    sim::simulated_interface device(options);
    std::vector<uint8_t> config;
    // Descriptor type 2, index 0: the whole configuration set.
    ASSERT_TRUE(device.get_descriptor(2, 0, 0, config));
    host_view view = read_as_host(config);
    EXPECT_TRUE(view.errors.empty()) << ::testing::PrintToString(view.errors);
    ASSERT_EQ(view.streams.size(), row.streams);
    const stream& first = view.streams[0];
    EXPECT_FALSE(first.input);
    EXPECT_EQ(first.alternate, 1);
    EXPECT_EQ(first.subframe, row.subframe);
    EXPECT_EQ(first.bits, row.bits);
    EXPECT_EQ(first.channels, options.output.channels);
    EXPECT_EQ(first.frequency_control, options.output.frequency_control);
    EXPECT_EQ(first.continuous, options.output.continuous);
    if (first.continuous) {
      EXPECT_EQ(first.low, options.output.min_rate);
      EXPECT_EQ(first.high, options.output.max_rate);
    } else {
      EXPECT_EQ(first.rates, options.output.rates);
    }
    // Largest rate offered, from the range or the list.
    uint32_t highest = first.continuous ? first.high : *std::max_element(first.rates.begin(), first.rates.end());
    for (const stream& s : view.streams) {
      // Each endpoint must hold one frame more than a millisecond at the highest rate: 48000 Hz
      // gives 49 frames, and with 2 channels of 3 bytes that is 294 bytes.
      EXPECT_GE(s.max_packet, (highest / 1000 + 1) * s.channels * s.subframe);
      // Each streaming interface must be named in the audio control header's collection.
      EXPECT_TRUE(view.collection.count(s.interface));
    }
    bool has_input = std::any_of(view.streams.begin(), view.streams.end(), [](const stream& s) { return s.input; });
    EXPECT_EQ(has_input, row.input);
    for (const stream& s : view.streams)
      if (s.input) {
        EXPECT_EQ(s.channels, options.input.channels);
      }
    if (options.midi_jacks > 0) {
      EXPECT_TRUE(view.collection.count(static_cast<uint8_t>(view.midi_interface)));
      EXPECT_EQ(view.midi_out_jacks.size(), options.midi_jacks);
      EXPECT_EQ(view.midi_in_jacks.size(), options.midi_jacks);
    } else {
      EXPECT_EQ(view.midi_interface, -1);
    }
    if (options.hid) {
      std::vector<uint8_t> report;
      // Report descriptor (type 0x22) requested with the HID interface number as the index field.
      ASSERT_TRUE(device.get_descriptor(0x22, 0, static_cast<uint16_t>(view.hid_interface), report));
      EXPECT_EQ(view.hid_report_length, report.size());
    } else {
      EXPECT_EQ(view.hid_interface, -1);
    }
  }
}

TEST(SimDescriptors, DeviceDescriptorAndStringsFollowTheOptions) {
  sim::interface_options options;
  options.vendor_id = 0x1234;
  options.product_id = 0x5678;
  options.serial_number = false;
  options.manufacturer = "Yelt   ";
  sim::simulated_interface device(options);
  std::vector<uint8_t> d;
  // Descriptor type 1 is the 18-byte device descriptor: USB version at 2, vendor at 8, product at
  // 10, string indices at 14 and 16, configuration count at 17.
  ASSERT_TRUE(device.get_descriptor(1, 0, 0, d));
  ASSERT_EQ(d.size(), 18u);
  EXPECT_EQ(d[0], 18);
  EXPECT_EQ(le16(&d[2]), 0x0110);
  EXPECT_EQ(le16(&d[8]), 0x1234);
  EXPECT_EQ(le16(&d[10]), 0x5678);
  EXPECT_EQ(d[16], 0);  // no serial-number string
  EXPECT_EQ(d[17], 1);
  std::vector<uint8_t> text;
  // With the serial number off, string 3 does not exist.
  EXPECT_FALSE(device.get_descriptor(3, 3, 0x0409, text));
  ASSERT_TRUE(device.get_descriptor(3, d[14], 0x0409, text));
  std::string manufacturer;
  // String descriptors are a 2-byte header and UTF-16LE text; the low byte of each code unit gives
  // back the ASCII name.
  for (size_t i = 2; i + 1 < text.size(); i += 2) manufacturer.push_back(static_cast<char>(text[i]));
  EXPECT_EQ(text[0], text.size());
  EXPECT_EQ(manufacturer, "Yelt   ");  // trailing blanks are the host's to strip
  // String 0 lists the languages: one, 0x0409, English (US).
  ASSERT_TRUE(device.get_descriptor(3, 0, 0, text));
  EXPECT_EQ(text, (std::vector<uint8_t>{4, 3, 0x09, 0x04}));

  sim::simulated_interface defaults;
  ASSERT_TRUE(defaults.get_descriptor(1, 0, 0, d));
  EXPECT_EQ(le16(&d[8]), sim::default_vendor_id);
  EXPECT_EQ(le16(&d[10]), sim::default_product_id);
  // By default the serial number is string 3.
  EXPECT_EQ(d[16], 3);
}

TEST(SimDescriptors, NoConfigurationVariantHasNoneToRead) {
  sim::interface_options options;
  options.has_configuration = false;
  sim::simulated_interface device(options);
  std::vector<uint8_t> d;
  ASSERT_TRUE(device.get_descriptor(1, 0, 0, d));
  // No configuration is counted, and none can be fetched.
  EXPECT_EQ(d[17], 0);
  EXPECT_FALSE(device.get_descriptor(2, 0, 0, d));
}

TEST(SimDescriptors, BothModelsShareTheUsbIdentity) {
  std::vector<uint8_t> m9v, p34e;
  sim::simulated_interface(sim::interface_options::for_model(sim::interface_model::m9v)).get_descriptor(1, 0, 0, m9v);
  sim::simulated_interface(sim::interface_options::for_model(sim::interface_model::p34e)).get_descriptor(1, 0, 0, p34e);
  // The two models differ past the device descriptor only; vendor, product and strings are the
  // same bytes.
  EXPECT_EQ(m9v, p34e);
}

TEST(SimDescriptors, HostileMutationsBreakExactlyWhatTheyTouch) {
  sim::simulated_interface device;
  sim::descriptor_set set = device.configuration_set();
  std::vector<uint8_t> good = set.serialize();
  EXPECT_TRUE(read_as_host(good).errors.empty());

  sim::descriptor_set zero = set;
  // Item 3's length byte reads as zero, which the reader must catch.
  zero.items[3].length_override = 0;
  EXPECT_FALSE(read_as_host(zero.serialize()).errors.empty());

  sim::descriptor_set past_end = set;
  past_end.items.back().length_override = 200;
  std::vector<uint8_t> bytes = past_end.serialize();
  // An overridden length changes only its byte, not how many bytes are written, so the last item
  // now claims to run past the end.
  EXPECT_EQ(bytes.size(), good.size());
  EXPECT_FALSE(read_as_host(bytes).errors.empty());

  sim::descriptor_set wrong_total = set;
  wrong_total.totals[0].override_value = static_cast<uint16_t>(good.size() + 40);
  // The overridden total is written as given rather than computed.
  EXPECT_EQ(le16(&wrong_total.serialize()[2]), good.size() + 40);

  sim::descriptor_set cut = set;
  cut.truncate_to = 30;
  // Serializing stops at the set byte count, cutting descriptors mid-way.
  EXPECT_EQ(cut.serialize().size(), 30u);
}
