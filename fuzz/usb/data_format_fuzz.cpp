// Formats and ranges as applications send them to a wave pin: the
// intersection and the reading of a new format take any bytes inside the
// size the kernel streaming layer has checked.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "platform/ks/ks_guid.h"
#include "usb/data_intersection.h"

namespace {

// The bytes with their size field cut to what they hold, as the layer
// passes them; null when they cannot hold a header.
const ks::ks_data_format* as_format(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < sizeof(ks::ks_data_format)) return nullptr;
  std::uint32_t claimed;
  std::memcpy(&claimed, bytes.data(), sizeof claimed);
  claimed = std::clamp<std::uint32_t>(claimed, sizeof(ks::ks_data_format), static_cast<std::uint32_t>(bytes.size()));
  std::memcpy(bytes.data(), &claimed, sizeof claimed);
  bytes.resize(claimed);
  bytes.shrink_to_fit();
  return reinterpret_cast<const ks::ks_data_format*>(bytes.data());
}

ks::ks_data_range_audio pin_range(bool ac3, std::uint32_t rate) {
  ks::ks_data_range_audio r{};
  r.data_range.format_size = sizeof r;
  r.data_range.major_format = ks::dataformat_type_audio;
  r.data_range.sub_format = ac3 ? ks::dataformat_subtype_dolby_ac3_spdif : ks::dataformat_subtype_pcm;
  r.data_range.specifier = ks::dataformat_specifier_waveformatex;
  r.maximum_channels = 2;
  r.minimum_bits_per_sample = ac3 ? 16 : 32;
  r.maximum_bits_per_sample = ac3 ? 16 : 32;
  r.minimum_sample_frequency = r.maximum_sample_frequency = rate;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool ac3 = data[0] & 1;
  const bool vista = data[0] & 2;
  const bool dsound_prefix = data[0] & 4;
  const std::uint32_t buffer_size = data[1];
  const std::uint32_t pin_type = ac3 ? usb::pin_type_ac3_out : (data[0] & 8) ? usb::pin_type_wave_in
                                                                              : usb::pin_type_wave_out;
  std::vector<std::uint8_t> bytes(data + 2, data + size);
  // The header's GUIDs often set to known ones, so the deeper paths run.
  if (dsound_prefix && bytes.size() >= sizeof(ks::ks_data_format)) {
    const ks::guid& specifier = (data[0] & 16) ? ks::dataformat_specifier_dsound : ks::dataformat_specifier_waveformatex;
    const ks::guid& sub = ac3 ? ks::dataformat_subtype_dolby_ac3_spdif : ks::dataformat_subtype_pcm;
    std::memcpy(bytes.data() + 16, &ks::dataformat_type_audio, sizeof(ks::guid));
    std::memcpy(bytes.data() + 32, &sub, sizeof(ks::guid));
    std::memcpy(bytes.data() + 48, &specifier, sizeof(ks::guid));
  }
  const ks::ks_data_format* format = as_format(bytes);
  if (!format) return 0;
  const ks::ks_data_range_audio pin = pin_range(ac3, 48000);
  const usb::engine_pin_format engine{48000, 2, 32, 24};
  std::vector<std::uint8_t> answer(buffer_size);
  std::uint32_t answered = 0;
  fuzz_support::reached();
  const common::nt_status status = usb::intersect_audio_range(pin_type, format, pin, vista, engine, buffer_size,
                                                              buffer_size ? answer.data() : nullptr, &answered);
  if (status == 0 && answered > buffer_size) __builtin_trap();
  usb::format_record requested;
  (void)usb::read_requested_format(format, &pin.data_range, requested);
  return 0;
}
