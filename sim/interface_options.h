#pragma once
// What a simulated interface looks like on the bus. Tests start from a
// model's defaults and change the fields their case needs.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_identity.h"

namespace sim {

enum class interface_model { m9v, p34e };

struct stream_options {
  bool present = true;
  uint8_t channels = 2;
  uint8_t subframe_size = 3;  // bytes per sample on the wire
  uint8_t bit_resolution = 24;
  std::vector<uint32_t> rates = {44100, 48000};  // discrete rates
  bool continuous = false;                       // a range from min_rate to max_rate instead
  uint32_t min_rate = 8000;
  uint32_t max_rate = 96000;
  bool frequency_control = true;
  bool second_alternate = true;  // a 16-bit alternate setting after the first

  uint32_t highest_rate() const;
  bool supports(uint32_t rate) const;
};

struct interface_options {
  interface_model model = interface_model::m9v;
  uint16_t vendor_id = default_vendor_id;
  uint16_t product_id = default_product_id;
  uint16_t release = 0x0100;
  uint8_t manufacturer_byte = default_manufacturer_byte;
  std::array<uint8_t, 3> version = {1, 0, 2};  // firmware version digits of the identity reply
  stream_options output;
  stream_options input;
  uint8_t midi_jacks = 1;  // 0: no USB-MIDI function, 2: a second cable
  bool hid = true;
  // The input's streaming interface comes before the output's (a variant
  // for tests; the models list the output first).
  bool input_first = false;
  bool has_configuration = true;
  bool serial_number = true;
  std::string manufacturer = "Yelt";
  std::string product;  // the model's name when empty
  std::string serial = "YL000001";

  static interface_options for_model(interface_model model);
  uint8_t model_byte() const { return model == interface_model::m9v ? model_byte_m9v : model_byte_p34e; }
  std::string product_name() const;

  // Variants used by tests.
  interface_options& with_format(uint8_t subframe_size, uint8_t bits);
  interface_options& with_rates(std::vector<uint32_t> rates);
  interface_options& with_rate_range(uint32_t low, uint32_t high);
  interface_options& without_frequency_control();
  interface_options& with_channels(uint8_t output_channels, uint8_t input_channels);
  interface_options& with_one_alternate_setting();
  interface_options& without_input();
  interface_options& with_input_first();
};

}  // namespace sim
