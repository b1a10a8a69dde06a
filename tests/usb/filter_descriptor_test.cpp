// The filter descriptors of each kind: pins, their ranges, nodes and the
// topology connecting them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pin_names.h"
#include "platform/kernel/pool.h"
#include "platform/ks/ks_guid.h"
#include "usb/filter_descriptors.h"
#include "usb/stream_engine.h"

namespace usb_test {
namespace {

using common::nt_status;

using ks::ks_pin_communication;
using ks::ks_pin_data_flow;

// Only the addresses of these empty tables matter: the test checks that the descriptor points at
// these exact objects.
const ks::ks_filter_dispatch filter_dispatch{};
const ks::ks_pin_dispatch wave_dispatch{}, midi_dispatch{};
const ks::ks_automation_table filter_table, pin_table, node_table;
// Never called; the test checks only whether a pin carries an intersection handler.
nt_status no_intersection(ks::ks_filter*, ks::ks_request&, std::uint32_t, const ks::ks_data_range*,
                          const ks::ks_data_range*, std::uint32_t, void*, std::uint32_t*) {
  return 0;
}
// The order is filter dispatch, wave pin dispatch, MIDI pin dispatch, intersection handler, then
// the filter, pin and node automation tables.
const usb::filter_behaviour behaviour{&filter_dispatch, &wave_dispatch, &midi_dispatch, no_intersection,
                                      &filter_table,    &pin_table,     &node_table};

// streaming chooses which pin fields the test checks: dispatch, flags and handler for streaming
// pins, bridge settings otherwise.
struct pin_row {
  bool streaming;
  ks_pin_data_flow flow;
  const ks::guid* category;
  // The first range's subtype and specifier, and the range count.
  const ks::guid* subtype;
  const ks::guid* specifier;
  std::size_t ranges;
};

// nodes lists node types by node index; direction is the category added after the audio category.
struct kind_case {
  std::uint32_t kind;
  std::vector<pin_row> pins;
  std::vector<const ks::guid*> nodes;
  std::vector<ks::ks_topology_connection> connections;
  const ks::guid* direction;
};

// Stands for the filter itself as the source or sink of a connection.
constexpr std::uint32_t F = ks::filter_node;

TEST(FilterDescriptors, PinsNodesAndConnectionsPerKind) {
  const auto in = ks_pin_data_flow::in, out = ks_pin_data_flow::out;
  const pin_row wave_stream{true, in, &ks::category_audio, &ks::dataformat_subtype_pcm,
                            &ks::dataformat_specifier_waveformatex, 2};
  const pin_row speaker{false, out, &ks::nodetype_speaker, &ks::dataformat_subtype_analog,
                        &ks::dataformat_specifier_none, 1};
  const std::vector<const ks::guid*> out_nodes = {&ks::nodetype_src, &ks::nodetype_sum, &ks::nodetype_dac,
                                                  &ks::nodetype_mute, &ks::nodetype_volume};
  // Fields are from node, from pin, to node, to pin, so the chain reads filter pin 0, source
  // converter 0, sum 1, DAC 2, mute 3, volume 4, filter pin 1.
  const std::vector<ks::ks_topology_connection> out_chain = {{F, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 2, 1},
                                                             {2, 0, 3, 1}, {3, 0, 4, 1}, {4, 0, F, 1}};
  auto spdif_chain = out_chain;
  // The S/PDIF pins add a second path: filter pin 2 into the S/PDIF interface node 5 and out to
  // filter pin 3.
  spdif_chain.push_back({F, 2, 5, 1});
  spdif_chain.push_back({5, 0, F, 3});
  auto spdif_nodes = out_nodes;
  spdif_nodes.push_back(&ks::nodetype_spdif_interface);
  const std::vector<pin_row> wave_in_pins = {
      {false, in, &ks::nodetype_line_connector, &ks::dataformat_subtype_analog, &ks::dataformat_specifier_none, 1},
      {true, out, &ks::pinname_capture, &ks::dataformat_subtype_pcm, &ks::dataformat_specifier_waveformatex, 2}};
  const std::vector<const ks::guid*> in_nodes = {&ks::nodetype_mute, &ks::nodetype_volume, &ks::nodetype_sum,
                                                 &ks::nodetype_adc};
  // Traced with in_nodes: filter pin 0 to ADC 3, sum 2, mute 0, volume 1, then filter pin 1.
  const std::vector<ks::ks_topology_connection> in_chain = {
      {F, 0, 3, 1}, {3, 0, 2, 1}, {2, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, F, 1}};
  // S/PDIF input expects the wave input's pins, nodes and chain unchanged, and the MIDI kinds have
  // no nodes and one connection from filter pin 0 straight to filter pin 1.
  const std::vector<kind_case> cases = {
      {usb::filter_kind_wave_out, {wave_stream, speaker}, out_nodes, out_chain, &ks::category_render},
      {usb::filter_kind_spdif_out,
       {wave_stream, speaker,
        {true, in, &ks::category_audio, &ks::dataformat_subtype_dolby_ac3_spdif,
         &ks::dataformat_specifier_waveformatex, 2},
        {false, out, &ks::nodetype_spdif_interface, &ks::dataformat_subtype_analog, &ks::dataformat_specifier_none,
         1}},
       spdif_nodes, spdif_chain, &ks::category_render},
      {usb::filter_kind_wave_in, wave_in_pins, in_nodes, in_chain, &ks::category_capture},
      {usb::filter_kind_spdif_in, wave_in_pins, in_nodes, in_chain, &ks::category_capture},
      {usb::filter_kind_midi_out,
       {{true, in, &ks::nodetype_synthesizer, &ks::dataformat_subtype_midi, &ks::dataformat_specifier_none, 1},
        {false, out, &ks::category_audio, &ks::dataformat_subtype_midi_bus, &ks::dataformat_specifier_none, 1}},
       {}, {{F, 0, F, 1}}, &ks::category_render},
      {usb::filter_kind_midi_in,
       {{false, in, &ks::category_audio, &ks::dataformat_subtype_midi_bus, &ks::dataformat_specifier_none, 1},
        {true, out, &ks::nodetype_synthesizer, &ks::dataformat_subtype_midi, &ks::dataformat_specifier_none, 1}},
       {}, {{F, 0, F, 1}}, &ks::category_capture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Every kind is built from the same engine values: 2 channels, 48000 Hz, format mask 0x4.
    usb::filter_descriptor_set set(c.kind, {2, 48000, 0x4}, behaviour);
    const ks::ks_filter_descriptor& d = *set.descriptor();
    EXPECT_EQ(d.dispatch, &filter_dispatch);
    EXPECT_EQ(d.automation, &filter_table);
    EXPECT_EQ(d.version, 0xFFFFFFFFu);
    EXPECT_EQ(d.flags, ks::filter_flag_hypercritical_processing);
    EXPECT_EQ(*d.reference_guid, ks::name_filter);
    EXPECT_EQ(d.categories, (std::vector<ks::guid>{ks::category_audio, *c.direction}));
    ASSERT_EQ(d.pins.size(), c.pins.size());
    const bool midi = c.kind == usb::filter_kind_midi_out || c.kind == usb::filter_kind_midi_in;
    for (std::size_t i = 0; i < c.pins.size(); ++i) {
      SCOPED_TRACE(i);
      const ks::ks_pin_descriptor& p = d.pins[i];
      const pin_row& want = c.pins[i];
      EXPECT_EQ(p.data_flow, want.flow);
      EXPECT_EQ(*p.category, *want.category);
      // Bridge and streaming pins alike carry the one name given for the filter kind.
      EXPECT_EQ(*p.name, *common::pin_name_for_filter_kind(c.kind));
      ASSERT_EQ(p.data_ranges.size(), want.ranges);
      EXPECT_EQ(p.data_ranges[0]->sub_format, *want.subtype);
      EXPECT_EQ(p.data_ranges[0]->specifier, *want.specifier);
      // A pin with two ranges must offer the direct-sound specifier in the second.
      if (want.ranges == 2) {
        EXPECT_EQ(p.data_ranges[1]->specifier, ks::dataformat_specifier_dsound);
      }
      if (want.streaming) {
        EXPECT_EQ(p.communication, ks_pin_communication::sink);
        EXPECT_EQ(p.dispatch, midi ? &midi_dispatch : &wave_dispatch);
        EXPECT_EQ(p.automation, &pin_table);
        EXPECT_EQ(p.instances_possible, 1u);
        // MIDI streaming pins carry critical processing only; wave streaming pins also process in
        // run state only and raise end-of-stream events.
        EXPECT_EQ(p.flags, midi ? ks::pin_flag_critical_processing
                                : ks::pin_flag_critical_processing | ks::pin_flag_process_in_run_state_only |
                                      ks::pin_flag_generate_eos_events);
        EXPECT_EQ(p.intersect_handler != nullptr, !midi);
      } else {
        EXPECT_EQ(p.communication, ks_pin_communication::bridge);
        EXPECT_EQ(p.dispatch, nullptr);
        EXPECT_EQ(p.instances_possible, 0u);
      }
    }
    ASSERT_EQ(d.nodes.size(), c.nodes.size());
    for (std::size_t i = 0; i < c.nodes.size(); ++i) EXPECT_EQ(*d.nodes[i].type, *c.nodes[i]) << "node " << i;
    ASSERT_EQ(d.connections.size(), c.connections.size());
    for (std::size_t i = 0; i < c.connections.size(); ++i) {
      const auto& got = d.connections[i];
      const auto& want = c.connections[i];
      // Compared field by field, so a wrong node or pin number in any connection fails the row.
      EXPECT_TRUE(got.from_node == want.from_node && got.from_node_pin == want.from_node_pin &&
                  got.to_node == want.to_node && got.to_node_pin == want.to_node_pin)
          << "connection " << i;
    }
  }
}

TEST(FilterDescriptors, NodesNamedAndAutomated) {
  // The S/PDIF output filter has six nodes: source converter, sum, DAC, mute, volume and S/PDIF
  // interface.
  usb::filter_descriptor_set set(usb::filter_kind_spdif_out, {2, 48000, 0x4}, behaviour);
  const auto& nodes = set.descriptor()->nodes;
  // Converter, mute, volume and S/PDIF interface carry the node properties.
  const bool automated[6] = {true, false, false, true, true, true};
  for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i].automation != nullptr, automated[i]) << i;
  EXPECT_EQ(*nodes[3].name, ks::audfname_master_mute);
  EXPECT_EQ(*nodes[4].name, ks::audfname_master_volume);
}

struct range_case {
  std::uint32_t channels, rate, format_mask, min_bits, max_bits;
};

TEST(FilterDescriptors, PcmRangesFollowTheEngine) {
  for (const range_case c : {range_case{2, 48000, 0x4, 32, 32}, {2, 44100, 0x1 | 0x4 | 0x8, 16, 32},
                             {4, 96000, 0x1, 16, 16}, {1, 32000, 0x2, 24, 24}}) {
    SCOPED_TRACE(c.format_mask);
    // The set is built with other values so that a range not updated would fail the checks below.
    usb::filter_descriptor_set set(usb::filter_kind_wave_out, {1, 8000, 0x8}, behaviour);
    set.update_pcm_ranges({c.channels, c.rate, c.format_mask});
    // Every range of the first pin must take the new channels, rate and bits; the cases expect
    // mask 0x1 to give 16 bits, 0x2 24, 0x4 32, and 0x1 | 0x4 | 0x8 16 to 32.
    for (const ks::ks_data_range* range : set.descriptor()->pins[0].data_ranges) {
      const auto* audio = reinterpret_cast<const ks::ks_data_range_audio*>(range);
      EXPECT_EQ(range->format_size, sizeof(ks::ks_data_range_audio));
      EXPECT_EQ(range->major_format, ks::dataformat_type_audio);
      EXPECT_EQ(audio->maximum_channels, c.channels);
      EXPECT_EQ(audio->minimum_bits_per_sample, c.min_bits);
      EXPECT_EQ(audio->maximum_bits_per_sample, c.max_bits);
      EXPECT_EQ(audio->minimum_sample_frequency, c.rate);
      EXPECT_EQ(audio->maximum_sample_frequency, c.rate);
    }
  }
}

TEST(FilterDescriptors, PoolFailureAndUnknownKind) {
  // With the first allocation set to fail, creation gives null; passing 0 ends the injected
  // failures, as the calls that follow need them to succeed.
  platform::kernel::pool_fail_nth_allocation(1);
  EXPECT_EQ(usb::create_filter_descriptor(usb::filter_kind_wave_out, {2, 48000, 0x4}, behaviour), nullptr);
  platform::kernel::pool_fail_nth_allocation(0);
  // Kind 7 is not a filter kind, so nothing is created.
  EXPECT_EQ(usb::create_filter_descriptor(7, {2, 48000, 0x4}, behaviour), nullptr);
  usb::filter_descriptor_set* made = usb::create_filter_descriptor(usb::filter_kind_wave_in, {2, 48000, 0xD}, behaviour);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->kind(), usb::filter_kind_wave_in);
  usb::free_filter_descriptor(made);
}

}  // namespace
}  // namespace usb_test
