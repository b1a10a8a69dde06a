#pragma once
// The filter descriptors of the stream engines, built at run time per
// filter kind: pins with their data ranges, categories, topology nodes and
// connections, and the automation tables. The run-time PCM ranges live in
// the descriptor, so a rate change rebuilds them in place.
//
// A descriptor is made in pool memory and freed with its filter factory.
// Rebuilding the ranges runs under the device mutex, like every reader of
// them through the filter's pins.

#include <cstdint>

#include "platform/ks/ks.h"

namespace usb {

// What the descriptor's objects do: the filter and pin dispatch, the
// intersection, and the automation tables of filters, streaming pins and
// nodes (each carrying the private property).
struct filter_behaviour {
  const ks::ks_filter_dispatch* filter_dispatch = nullptr;
  const ks::ks_pin_dispatch* wave_pin_dispatch = nullptr;
  const ks::ks_pin_dispatch* midi_pin_dispatch = nullptr;
  ks::ks_intersect_handler intersect = nullptr;
  const ks::ks_automation_table* filter_automation = nullptr;
  const ks::ks_automation_table* pin_automation = nullptr;
  const ks::ks_automation_table* node_automation = nullptr;
};

// The engine's pin side that the PCM ranges follow.
struct pcm_range_source {
  std::uint32_t channels = 0;
  std::uint32_t rate_hz = 0;
  std::uint32_t format_mask = 0;  // sample-format bits
};

class filter_descriptor_set {
 public:
  filter_descriptor_set(std::uint32_t kind, const pcm_range_source& source, const filter_behaviour& behaviour);
  filter_descriptor_set(const filter_descriptor_set&) = delete;
  filter_descriptor_set& operator=(const filter_descriptor_set&) = delete;

  std::uint32_t kind() const { return kind_; }
  const ks::ks_filter_descriptor* descriptor() const { return &descriptor_; }
  // The PCM ranges for the engine's new rate or channels.
  void update_pcm_ranges(const pcm_range_source& source);
  const ks::ks_data_range_audio& pcm_range(std::size_t specifier) const { return pcm_ranges_[specifier]; }

 private:
  std::uint32_t kind_;
  ks::ks_data_range_audio pcm_ranges_[2];  // WAVEFORMATEX, DirectSound
  ks::ks_filter_descriptor descriptor_;
};

// Smallest and largest container of a sample-format mask, 0 when none.
std::uint32_t smallest_container_bits(std::uint32_t format_mask);
std::uint32_t largest_container_bits(std::uint32_t format_mask);

// A descriptor in pool memory, null when memory runs out or the kind is unknown.
filter_descriptor_set* create_filter_descriptor(std::uint32_t kind, const pcm_range_source& source,
                                                const filter_behaviour& behaviour);
void free_filter_descriptor(filter_descriptor_set* set);

}  // namespace usb
