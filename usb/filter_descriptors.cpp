/*
 * Builds the kernel-streaming filter descriptor for one filter kind: wave, S/PDIF or MIDI, output
 * or input. Each set owns its descriptor and two PCM ranges taken from the source's format mask,
 * channels and rate; the wave streaming pins point straight at those ranges, so update_pcm_ranges
 * changes what is advertised without rebuilding. chain lays the connections by each node's place
 * in the node vector. create_filter_descriptor pool-allocates a set and free_filter_descriptor
 * releases it.
 */
#include "usb/filter_descriptors.h"

#include <new>

#include "common/pin_names.h"
#include "common/sample_rates.h"
#include "platform/kernel/pool.h"
#include "platform/ks/ks_guid.h"
#include "usb/stream_engine.h"

namespace usb {
namespace {

constexpr std::uint32_t descriptor_pool_tag = 0x44464B55;  // "UKFD"
constexpr std::uint32_t wave_pin_flags =
    ks::pin_flag_critical_processing | ks::pin_flag_process_in_run_state_only | ks::pin_flag_generate_eos_events;

// Zero-fills a range and sets only its header; size is that of the whole struct the header begins,
// such as ks_data_range_audio.
ks::ks_data_range range_header(std::uint32_t size, const ks::guid& major, const ks::guid& sub,
                               const ks::guid& specifier) {
  ks::ks_data_range range{};
  range.format_size = size;
  range.major_format = major;
  range.sub_format = sub;
  range.specifier = specifier;
  return range;
}

// Minimum and maximum rate are both rate, so each audio range offers exactly one sample rate.
ks::ks_data_range_audio audio_range(const ks::guid& sub, const ks::guid& specifier, std::uint32_t channels,
                                    std::uint32_t min_bits, std::uint32_t max_bits, std::uint32_t rate) {
  return {range_header(sizeof(ks::ks_data_range_audio), ks::dataformat_type_audio, sub, specifier), channels,
          min_bits, max_bits, rate, rate};
}

const ks::ks_data_range analog_range = range_header(sizeof(ks::ks_data_range), ks::dataformat_type_audio,
                                                    ks::dataformat_subtype_analog, ks::dataformat_specifier_none);
const ks::ks_data_range midi_bus_range = range_header(sizeof(ks::ks_data_range), ks::dataformat_type_music,
                                                      ks::dataformat_subtype_midi_bus, ks::dataformat_specifier_none);
const ks::ks_data_range_music midi_range{
    range_header(sizeof(ks::ks_data_range_music), ks::dataformat_type_music, ks::dataformat_subtype_midi,
                 ks::dataformat_specifier_none),
    ks::music_technology_port, 0, 0, 0xFFFF};
// AC-3 pass-through ranges for the S/PDIF pin: 2 channels, 16 bits, 48000 Hz, under the same two
// specifiers the PCM ranges use.
const ks::ks_data_range_audio ac3_ranges[2] = {
    audio_range(ks::dataformat_subtype_dolby_ac3_spdif, ks::dataformat_specifier_waveformatex, 2, 16, 16, 48000),
    audio_range(ks::dataformat_subtype_dolby_ac3_spdif, ks::dataformat_specifier_dsound, 2, 16, 16, 48000)};

const ks::ks_data_range* as_range(const void* range) { return static_cast<const ks::ks_data_range*>(range); }

// Data ranges are left for the caller to fill. MIDI pins get only critical processing and no
// intersect handler; wave pins get the three wave flags and the behaviour's intersect handler.
ks::ks_pin_descriptor streaming_pin(const filter_behaviour& b, bool midi, ks::ks_pin_data_flow flow,
                                    const ks::guid* category, const ks::guid* name) {
  ks::ks_pin_descriptor pin;
  pin.dispatch = midi ? b.midi_pin_dispatch : b.wave_pin_dispatch;
  pin.automation = b.pin_automation;
  pin.data_flow = flow;
  pin.communication = ks::ks_pin_communication::sink;
  pin.category = category;
  pin.name = name;
  pin.flags = midi ? ks::pin_flag_critical_processing : wave_pin_flags;
  pin.instances_possible = 1;
  pin.intersect_handler = midi ? nullptr : b.intersect;
  return pin;
}

ks::ks_pin_descriptor bridge_pin(ks::ks_pin_data_flow flow, const ks::guid* category, const ks::guid* name,
                                 const ks::ks_data_range* range) {
  ks::ks_pin_descriptor pin;
  pin.data_ranges = {range};
  pin.data_flow = flow;
  pin.communication = ks::ks_pin_communication::bridge;
  pin.category = category;
  pin.name = name;
  return pin;
}

ks::ks_node_descriptor node(const ks::guid& type, const ks::ks_automation_table* automation = nullptr,
                            const ks::guid* name = nullptr) {
  return {automation, &type, name};
}

// A chain from one filter pin through the nodes in order to another.
std::vector<ks::ks_topology_connection> chain(std::uint32_t from_pin, std::initializer_list<std::uint32_t> nodes,
                                              std::uint32_t to_pin) {
  std::vector<ks::ks_topology_connection> out;
  std::uint32_t from = ks::filter_node, from_node_pin = from_pin;
  // Each link enters a node on its pin 1 and leaves on pin 0. chain(0, {0, 1}, 1) gives filter pin
  // 0 to node 0, node 0 to node 1, node 1 to filter pin 1; an empty list gives one link from pin 0
  // to pin 1.
  for (std::uint32_t n : nodes) {
    out.push_back({from, from_node_pin, n, 1});
    from = n;
    from_node_pin = 0;
  }
  out.push_back({from, from_node_pin, ks::filter_node, to_pin});
  return out;
}

// Output kinds get the render category; every other kind gets capture.
bool is_output_kind(std::uint32_t kind) {
  return kind == filter_kind_wave_out || kind == filter_kind_midi_out || kind == filter_kind_spdif_out;
}

}  // namespace

// Checked from smallest up: a mask with 16-bit and 32-bit gives 16; an empty mask gives 0.
std::uint32_t smallest_container_bits(std::uint32_t format_mask) {
  if (format_mask & common::sample_format_16) return 16;
  if (format_mask & common::sample_format_24_packed) return 24;
  if (format_mask & (common::sample_format_24_in_32 | common::sample_format_32)) return 32;
  return 0;
}

// Checked from largest down: 24-packed with 24-in-32 gives 32 here and 24 from
// smallest_container_bits, a 24 to 32 bit range.
std::uint32_t largest_container_bits(std::uint32_t format_mask) {
  if (format_mask & (common::sample_format_24_in_32 | common::sample_format_32)) return 32;
  if (format_mask & common::sample_format_24_packed) return 24;
  if (format_mask & common::sample_format_16) return 16;
  return 0;
}

filter_descriptor_set::filter_descriptor_set(std::uint32_t kind, const pcm_range_source& source,
                                             const filter_behaviour& b)
    : kind_(kind) {
  update_pcm_ranges(source);
  const ks::guid* name = common::pin_name_for_filter_kind(kind);
  // Pointers into this object's own ranges: a copy of the set would still point at the original's.
  const std::vector<const ks::ks_data_range*> pcm = {as_range(&pcm_ranges_[0]), as_range(&pcm_ranges_[1])};
  ks::ks_filter_descriptor& d = descriptor_;
  d.dispatch = b.filter_dispatch;
  d.automation = b.filter_automation;
  d.version = 0xFFFFFFFF;
  d.flags = ks::filter_flag_hypercritical_processing;
  d.reference_guid = &ks::name_filter;
  d.categories = {ks::category_audio, is_output_kind(kind) ? ks::category_render : ks::category_capture};
  const auto in = ks::ks_pin_data_flow::in, out = ks::ks_pin_data_flow::out;
  switch (kind) {
    case filter_kind_wave_out:
    case filter_kind_spdif_out:
      d.pins.push_back(streaming_pin(b, false, in, &ks::category_audio, name));
      d.pins.back().data_ranges = pcm;
      d.pins.push_back(bridge_pin(out, &ks::nodetype_speaker, name, &analog_range));
      // Node indices follow this order, src 0 to volume 4; the chain runs streaming pin 0 through
      // all five to the speaker bridge pin 1.
      d.nodes = {node(ks::nodetype_src, b.node_automation), node(ks::nodetype_sum), node(ks::nodetype_dac),
                 node(ks::nodetype_mute, b.node_automation, &ks::audfname_master_mute),
                 node(ks::nodetype_volume, b.node_automation, &ks::audfname_master_volume)};
      d.connections = chain(0, {0, 1, 2, 3, 4}, 1);
      // S/PDIF output adds an AC-3 streaming pin 2 and a bridge pin 3, joined through the
      // interface node appended as node 5.
      if (kind == filter_kind_spdif_out) {
        d.pins.push_back(streaming_pin(b, false, in, &ks::category_audio, name));
        d.pins.back().data_ranges = {as_range(&ac3_ranges[0]), as_range(&ac3_ranges[1])};
        d.pins.push_back(bridge_pin(out, &ks::nodetype_spdif_interface, name, &analog_range));
        d.nodes.push_back(node(ks::nodetype_spdif_interface, b.node_automation));
        for (const auto& c : chain(2, {5}, 3)) d.connections.push_back(c);
      }
      break;
    case filter_kind_wave_in:
    case filter_kind_spdif_in:
      d.pins.push_back(bridge_pin(in, &ks::nodetype_line_connector, name, &analog_range));
      d.pins.push_back(streaming_pin(b, false, out, &ks::pinname_capture, name));
      d.pins.back().data_ranges = pcm;
      d.nodes = {node(ks::nodetype_mute, b.node_automation, &ks::audfname_master_mute),
                 node(ks::nodetype_volume, b.node_automation, &ks::audfname_master_volume), node(ks::nodetype_sum),
                 node(ks::nodetype_adc)};
      // Nodes are mute 0, volume 1, sum 2, adc 3, so the line bridge pin 0 runs through adc, sum,
      // mute and volume to capture pin 1.
      d.connections = chain(0, {3, 2, 0, 1}, 1);
      break;
    case filter_kind_midi_out:
      d.pins.push_back(streaming_pin(b, true, in, &ks::nodetype_synthesizer, name));
      d.pins.back().data_ranges = {as_range(&midi_range)};
      d.pins.push_back(bridge_pin(out, &ks::category_audio, name, &midi_bus_range));
      // MIDI filters have no nodes: one connection joins pin 0 to pin 1 directly.
      d.connections = chain(0, {}, 1);
      break;
    case filter_kind_midi_in:
      d.pins.push_back(bridge_pin(in, &ks::category_audio, name, &midi_bus_range));
      d.pins.push_back(streaming_pin(b, true, out, &ks::nodetype_synthesizer, name));
      d.pins.back().data_ranges = {as_range(&midi_range)};
      d.connections = chain(0, {}, 1);
      break;
    // An unlisted kind gets no pins, nodes or connections.
    default: break;
  }
}

// Rewrites both ranges in place; the wave pins see the change through their pointers. An empty
// mask gives 0 to 0 bits.
void filter_descriptor_set::update_pcm_ranges(const pcm_range_source& source) {
  const std::uint32_t low = smallest_container_bits(source.format_mask);
  const std::uint32_t high = largest_container_bits(source.format_mask);
  pcm_ranges_[0] = audio_range(ks::dataformat_subtype_pcm, ks::dataformat_specifier_waveformatex, source.channels,
                               low, high, source.rate_hz);
  pcm_ranges_[1] = audio_range(ks::dataformat_subtype_pcm, ks::dataformat_specifier_dsound, source.channels, low,
                               high, source.rate_hz);
}

filter_descriptor_set* create_filter_descriptor(std::uint32_t kind, const pcm_range_source& source,
                                                const filter_behaviour& behaviour) {
  // A kind with no pin name gets nothing allocated and a null result.
  if (!common::pin_name_for_filter_kind(kind)) return nullptr;
  return platform::kernel::pool_new<filter_descriptor_set>(descriptor_pool_tag, kind, source, behaviour);
}

// Releases a set from create_filter_descriptor through the matching pool call.
void free_filter_descriptor(filter_descriptor_set* set) { platform::kernel::pool_delete(set); }

}  // namespace usb
