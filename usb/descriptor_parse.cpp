/*
 * Reads a USB configuration descriptor in one walk into audio streams, MIDI endpoints, HID
 * endpoints and a table of interfaces with their chosen alternate settings. Each descriptor is
 * routed by type, and the current interface's section decides what its endpoints and class
 * descriptors mean. An audio-streaming alternate collects its format and first isochronous
 * endpoint across several descriptors. It is judged only when the next interface begins or the
 * walk ends. The interface table is bounded by the interface count in the configuration header.
 */
#include "usb/descriptor_parse.h"

#include <algorithm>

#include "common/sample_rates.h"
#include "platform/usb/descriptor_walk.h"
#include "platform/usb/usb_descriptors.h"

namespace usb {
namespace {

namespace pu = platform::usb;

constexpr std::uint8_t as_general = 0x01;
constexpr std::uint8_t as_format_type = 0x02;
constexpr std::uint8_t format_type_i = 0x01;
constexpr std::uint16_t format_tag_pcm = 0x0001;
constexpr std::uint8_t ep_general = 0x01;
constexpr std::uint8_t ms_general = 0x01;
constexpr std::uint8_t transfer_isochronous = 1;
constexpr std::uint8_t transfer_bulk = 2;
constexpr std::size_t type_i_fixed_size = 8;
constexpr std::size_t as_general_size = 7;
constexpr std::size_t cs_endpoint_size = 7;
constexpr std::uint16_t midi_event_packet_size = 4;

// One alternate setting of an audio-streaming interface, as far as read.
struct streaming_alternate {
  pu::interface_fields fields;
  std::uint16_t format_tag = 0;
  bool has_format = false;
  std::uint32_t channels = 0, subframe = 0, bits = 0, rates = 0;
  bool has_endpoint = false;
  pu::endpoint_fields endpoint;
  // Bit 0 of the class-specific endpoint's attributes.
  bool frequency_control = false;
};

// What the walk is inside of.
enum class section { none, audio_streaming, midi, hid, other };

class parser {
 public:
  // A span of 0 leaves an empty result. Byte 4 is the configuration's interface count in the
  // standard layout. The last interface is finished after the walk because no later interface
  // descriptor triggers it.
  parser(const std::uint8_t* config, std::size_t received, const parse_options& options) : options_(options) {
    const std::size_t span = pu::configuration_span(config, received);
    if (span == 0) return;
    result_.capacity = config[4];
    pu::descriptor_walker walker(config, config + span);
    while (const std::uint8_t* d = walker.next()) take(d);
    finish_interface();
  }
  configuration_parse take_result() { return std::move(result_); }

 private:
  // Byte 1 is the descriptor type. Class-specific interface descriptors matter only inside an
  // audio-streaming section, and other types are skipped.
  void take(const std::uint8_t* d) {
    switch (d[1]) {
      case pu::descriptor_type_interface: begin_interface(d); break;
      case pu::descriptor_type_endpoint: endpoint(d); break;
      case pu::descriptor_type_cs_interface:
        if (section_ == section::audio_streaming) streaming_class_interface(d);
        break;
      case pu::descriptor_type_cs_endpoint: class_endpoint(d); break;
      default: break;
    }
  }

  // The previous interface is finished first. A short interface descriptor leaves the section at
  // none, so its endpoints and class descriptors are ignored.
  void begin_interface(const std::uint8_t* d) {
    finish_interface();
    if (d[0] < pu::interface_descriptor_size) return;
    interface_ = pu::read_interface(d);
    endpoints_left_ = interface_.endpoint_count;
    last_endpoint_ = {};
    have_endpoint_ = false;
    if (interface_.interface_class == pu::class_audio && interface_.interface_subclass == pu::subclass_audio_control) {
      section_ = section::other;
      enter_once(interface_.number, interface_.alternate_setting);
    } else if (interface_.interface_class == pu::class_audio &&
               interface_.interface_subclass == pu::subclass_audio_streaming) {
      section_ = section::audio_streaming;
      alternate_ = {};
      alternate_.fields = interface_;
    } else if (interface_.interface_class == pu::class_audio &&
               interface_.interface_subclass == pu::subclass_midi_streaming) {
      section_ = options_.disable_midi ? section::none : section::midi;
    } else if (interface_.interface_class == pu::class_hid && interface_.interface_subclass == 0) {
      section_ = section::hid;
    } else {
      section_ = section::other;
      enter_once(interface_.number, interface_.alternate_setting);
    }
  }

  // An interface's endpoints are those it declares and that are present.
  void endpoint(const std::uint8_t* d) {
    // An endpoint is ignored when no section is open, the interface's declared count is used up,
    // or the descriptor is short. Clearing have_endpoint_ keeps a following class endpoint
    // descriptor off the earlier endpoint.
    if (section_ == section::none || endpoints_left_ == 0 || d[0] < pu::endpoint_descriptor_size) {
      have_endpoint_ = false;
      return;
    }
    --endpoints_left_;
    last_endpoint_ = pu::read_endpoint(d);
    have_endpoint_ = true;
    if (section_ == section::audio_streaming) {
      const bool isochronous = (last_endpoint_.attributes & pu::endpoint_type_mask) == transfer_isochronous;
      // Only the first isochronous endpoint of an alternate is kept; a later one in the same
      // alternate is skipped.
      if (isochronous && !alternate_.has_endpoint) {
        alternate_.has_endpoint = true;
        alternate_.endpoint = last_endpoint_;
      }
    } else if (section_ == section::hid) {
      hid_endpoint();
    }
  }

  void streaming_class_interface(const std::uint8_t* d) {
    if (d[0] < 3) return;
    if (d[2] == as_general && d[0] >= as_general_size) {
      alternate_.format_tag = pu::read_le16(d + 5);
    } else if (d[2] == as_format_type && d[0] >= type_i_fixed_size && d[3] == format_type_i) {
      const std::uint32_t rates = type_i_rate_mask(d, d[0]);
      if (rates == 0) return;
      alternate_.has_format = true;
      alternate_.channels = d[4];
      alternate_.subframe = d[5];
      alternate_.bits = d[6];
      alternate_.rates = rates;
    }
  }

  void class_endpoint(const std::uint8_t* d) {
    // The subtype byte must be the general one for the section, and only directly after an
    // endpoint that was taken.
    if (!have_endpoint_ || d[0] < 3 || d[2] != (section_ == section::midi ? ms_general : ep_general)) return;
    if (section_ == section::audio_streaming) {
      if (alternate_.has_endpoint && alternate_.endpoint.address == last_endpoint_.address &&
          d[0] >= cs_endpoint_size)
        alternate_.frequency_control = (d[3] & 0x01) != 0;
    } else if (section_ == section::midi) {
      midi_endpoint(d);
    }
  }

  void midi_endpoint(const std::uint8_t* d) {
    // MIDI endpoints must be bulk. Byte 3 counts the jack ids that follow from byte 4, so 2 jacks
    // need a length of at least 6.
    if ((last_endpoint_.attributes & pu::endpoint_type_mask) != transfer_bulk || d[0] < 4) return;
    const std::size_t jacks = d[3];
    if (d[0] < 4 + jacks) return;
    // An endpoint that cannot carry one event packet would never drain.
    if (last_endpoint_.max_packet_size < midi_event_packet_size) return;
    // The interface is recorded with the first alternate that has a usable MIDI endpoint; an
    // endpoint of another alternate of it is skipped.
    if (!enter_once(interface_.number, interface_.alternate_setting)) return;
    midi_endpoint_entry* entry = nullptr;
    // A repeated endpoint merges its jacks into the existing entry without duplicates.
    for (auto& e : result_.midi_endpoints)
      if (e.interface_number == interface_.number && e.alternate_setting == interface_.alternate_setting &&
          e.endpoint_address == last_endpoint_.address)
        entry = &e;
    if (!entry) {
      result_.midi_endpoints.push_back({interface_.number, interface_.alternate_setting, last_endpoint_.address,
                                        last_endpoint_.max_packet_size, {}});
      entry = &result_.midi_endpoints.back();
    }
    for (std::size_t i = 0; i < jacks; ++i)
      if (std::find(entry->jacks.begin(), entry->jacks.end(), d[4 + i]) == entry->jacks.end())
        entry->jacks.push_back(d[4 + i]);
  }

  // At most one HID entry per interface and endpoint address.
  void hid_endpoint() {
    if (!enter_once(interface_.number, interface_.alternate_setting)) return;
    for (const auto& e : result_.hid_endpoints)
      if (e.interface_number == interface_.number && e.endpoint_address == last_endpoint_.address) return;
    result_.hid_endpoints.push_back(
        {interface_.number, last_endpoint_.address, last_endpoint_.max_packet_size, last_endpoint_.interval});
  }

  void finish_interface() {
    if (section_ == section::audio_streaming) finish_alternate();
    section_ = section::none;
  }

  // Rates the alternate setting can carry: an output packet must fit the
  // endpoint at each rate.
  std::uint32_t carried_rates(const streaming_alternate& a, bool input) const {
    // Subframes must be 2 to 4 bytes with at least one channel, otherwise no rate is carried.
    if (a.subframe < 2 || a.subframe > 4 || a.channels == 0) return 0;
    std::uint32_t carried = 0;
    for (const auto& record : common::SampleRateTable) {
      if (!(a.rates & record.bit)) continue;
      // For example, at 48000 Hz with 2 channels of 3 bytes, 48 * 2 * 3 = 288 bytes must fit
      // max_packet_size.
      const std::uint64_t packet =
          static_cast<std::uint64_t>(largest_packet_frames(record.rate)) * a.channels * a.subframe;
      // Input rates are not limited by the endpoint's packet size.
      if (input || packet <= a.endpoint.max_packet_size) carried |= record.bit;
    }
    return carried;
  }

  void finish_alternate() {
    const streaming_alternate& a = alternate_;
    // Only PCM alternates with both a format and an isochronous endpoint are considered.
    if (!a.has_endpoint || !a.has_format || a.format_tag != format_tag_pcm) return;
    const bool input = (a.endpoint.address & pu::endpoint_direction_in) != 0;
    const std::uint32_t rates = carried_rates(a, input);
    if (rates == 0) return;
    const std::uint8_t number = a.fields.number;
    const std::uint8_t address = a.endpoint.address;
    // Once a stream exists for this interface and endpoint, later alternates only add their rates
    // to it.
    for (auto& stream : result_.streams)
      if (stream.interface_number == number && stream.endpoint_address == address) {
        stream.wire.rate_mask |= rates;
        return;
      }
    // Rates are noted before the direction and rate checks, so a skipped alternate still adds its
    // rates to the stream chosen later.
    std::uint32_t& seen = earlier_rates(number, address);
    seen |= rates;
    if (input ? !options_.recording : options_.disable_playback) return;
    // An alternate is chosen only if it carries the requested rate.
    if (!(rates & common::rate_to_bit(options_.rate_hz))) return;
    // enter moves an interface already in the table to this alternate and fails only when the
    // table is full.
    if (!enter(number, a.fields.alternate_setting)) return;
    audio_stream stream;
    stream.interface_number = number;
    stream.alternate_setting = a.fields.alternate_setting;
    stream.endpoint_address = address;
    stream.max_packet_size = a.endpoint.max_packet_size;
    stream.frequency_control = a.frequency_control;
    // Container bits are subframe bytes times 8, so 3-byte subframes with 24 bits give 24 and 24;
    // the rate is the requested one.
    stream.wire = {format_kind_pcm,   input ? format_direction_input : format_direction_output,
                   a.subframe * 8,    a.bits,
                   options_.rate_hz,  a.channels,
                   seen,              sample_format_bit(a.subframe, a.bits)};
    result_.streams.push_back(stream);
  }

  // Rates of the alternate settings met before one was chosen.
  std::uint32_t& earlier_rates(std::uint8_t number, std::uint8_t address) {
    for (auto& e : earlier_)
      if (e.number == number && e.address == address) return e.rates;
    earlier_.push_back({number, address, 0});
    return earlier_.back().rates;
  }

  interface_entry* find(std::uint8_t number) {
    for (auto& e : result_.interfaces)
      if (e.number == number) return &e;
    return nullptr;
  }
  // Enters or updates the interface; false when the table is full.
  bool enter(std::uint8_t number, std::uint8_t alternate) {
    if (interface_entry* e = find(number)) {
      e->alternate_setting = alternate;
      return true;
    }
    if (result_.interfaces.size() >= result_.capacity) return false;
    result_.interfaces.push_back({number, alternate});
    return true;
  }
  // Enters the interface unless it is there already; false when it is
  // there with another alternate setting or the table is full.
  bool enter_once(std::uint8_t number, std::uint8_t alternate) {
    if (const interface_entry* e = find(number)) return e->alternate_setting == alternate;
    return enter(number, alternate);
  }

  struct rates_seen {
    std::uint8_t number, address;
    std::uint32_t rates;
  };

  const parse_options& options_;
  configuration_parse result_;
  section section_ = section::none;
  pu::interface_fields interface_;
  // Endpoints the current interface still declares; later endpoint descriptors are ignored.
  std::uint32_t endpoints_left_ = 0;
  pu::endpoint_fields last_endpoint_;
  bool have_endpoint_ = false;
  streaming_alternate alternate_;
  std::vector<rates_seen> earlier_;
};

}  // namespace

// Answers 0 for a descriptor too short for its rates, so the caller drops that format.
std::uint32_t type_i_rate_mask(const std::uint8_t* format, std::size_t length) {
  if (length < type_i_fixed_size) return 0;
  const std::size_t count = format[7];
  std::uint32_t mask = 0;
  // A count of 0 means a continuous range, lowest and highest rate at offsets 8 and 11; every
  // table rate inside it, both ends included, is set.
  if (count == 0) {
    if (length < type_i_fixed_size + 6) return 0;
    const std::uint32_t low = pu::read_le24(format + 8), high = pu::read_le24(format + 11);
    for (const auto& record : common::SampleRateTable)
      if (record.rate >= low && record.rate <= high) mask |= record.bit;
    return mask;
  }
  // Discrete rates: a count of 2 needs a length of at least 8 + 6 = 14.
  if (length < type_i_fixed_size + 3 * count) return 0;
  for (std::size_t i = 0; i < count; ++i) mask |= common::rate_to_bit(pu::read_le24(format + 8 + 3 * i));
  return mask;
}

// Any other pair of subframe size and bits gives 0.
std::uint32_t sample_format_bit(std::uint32_t subframe_bytes, std::uint32_t bits) {
  if (subframe_bytes == 4 && bits == 32) return common::sample_format_32;
  if (subframe_bytes == 4 && bits == 24) return common::sample_format_24_in_32;
  if (subframe_bytes == 3 && bits == 24) return common::sample_format_24_packed;
  if (subframe_bytes == 2 && bits == 16) return common::sample_format_16;
  return 0;
}

// Frames in one thousandth of a second, rounded up: 44100 Hz gives 45 and 48000 Hz gives 48.
std::uint32_t largest_packet_frames(std::uint32_t rate_hz) { return (rate_hz + 999) / 1000; }

configuration_parse parse_configuration(const std::uint8_t* config, std::size_t received,
                                        const parse_options& options) {
  // The parser does its whole walk in the constructor; its result is moved out once.
  return parser(config, received, options).take_result();
}

}  // namespace usb
