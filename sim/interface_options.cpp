/*
 * Rate queries on a stream, model defaults and chainable test variants for simulated interfaces.
 * Each with_ or without_ method edits the options in place and returns *this so calls can be
 * chained, and the ones that go through each_stream change output and input alike.
 */
#include "sim/interface_options.h"

#include <algorithm>

namespace sim {

uint32_t stream_options::highest_rate() const {
  if (continuous) return max_rate;
  // An empty discrete list gives 0, which max_packet_size turns into one sample per frame.
  return rates.empty() ? 0 : *std::max_element(rates.begin(), rates.end());
}

bool stream_options::supports(uint32_t rate) const {
  // Both ends of the range are accepted.
  if (continuous) return rate >= min_rate && rate <= max_rate;
  return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

interface_options interface_options::for_model(interface_model model) {
  interface_options options;
  // Only the model changes and every other field keeps its default, so the two models differ only
  // in product name and model byte.
  options.model = model;
  return options;
}

std::string interface_options::product_name() const {
  if (!product.empty()) return product;
  return model == interface_model::m9v ? "M9v" : "P3.4e";
}

namespace {
template <typename Change>
void each_stream(interface_options& o, Change change) {
  change(o.output);
  change(o.input);
}
}  // namespace

interface_options& interface_options::with_format(uint8_t subframe_size, uint8_t bits) {
  each_stream(*this, [&](stream_options& s) {
    s.subframe_size = subframe_size;
    s.bit_resolution = bits;
  });
  return *this;
}

interface_options& interface_options::with_rates(std::vector<uint32_t> list) {
  each_stream(*this, [&](stream_options& s) {
    s.rates = list;
    // Switching to a list turns continuous off; with_rate_range leaves the old list in place, and
    // it is then ignored.
    s.continuous = false;
  });
  return *this;
}

interface_options& interface_options::with_rate_range(uint32_t low, uint32_t high) {
  each_stream(*this, [&](stream_options& s) {
    s.continuous = true;
    s.min_rate = low;
    s.max_rate = high;
  });
  return *this;
}

interface_options& interface_options::without_frequency_control() {
  each_stream(*this, [](stream_options& s) { s.frequency_control = false; });
  return *this;
}

interface_options& interface_options::with_channels(uint8_t output_channels, uint8_t input_channels) {
  output.channels = output_channels;
  input.channels = input_channels;
  return *this;
}

interface_options& interface_options::with_one_alternate_setting() {
  each_stream(*this, [](stream_options& s) { s.second_alternate = false; });
  return *this;
}

interface_options& interface_options::without_input() {
  // Only present is cleared; layout_of and build_configuration then leave out the input interface
  // and its terminals.
  input.present = false;
  return *this;
}

interface_options& interface_options::with_input_first() {
  input_first = true;
  return *this;
}

}  // namespace sim
