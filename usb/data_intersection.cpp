/*
 * Answers a data intersection for a streaming pin and reads back the format that a pin is set to.
 * intersect_audio_range checks one caller range against the pin's range. It then writes a KS data
 * format header, optionally 8 zeroed DirectSound description bytes, and a wave_format_extensible
 * built from the engine's current format (or fixed AC-3 values). read_requested_format walks the
 * same layout the other way into a format_record. Caller bytes are copied with memcpy into locals,
 * so no field is read through an unaligned pointer.
 */
#include "usb/data_intersection.h"

#include <cstddef>
#include <cstring>

#include "platform/ks/ks_guid.h"

namespace usb {
namespace {

// AC-3 answers always carry these fixed values, whatever the engine streams at.
constexpr std::uint32_t ac3_rate = 48000;
constexpr std::uint32_t ac3_channels = 2;
constexpr std::uint32_t ac3_bits = 16;
constexpr std::uint32_t ac3_channel_mask = 0x3;
// cb_size of an extensible format: the bytes that follow the wave_format_ex part.
constexpr std::uint16_t extensible_extension_size = 22;
// A MIDI format must be exactly this many bytes to be accepted.
constexpr std::uint32_t music_format_size = 64;
constexpr std::uint32_t dsound_description_size = 8;  // buffer flags and control

bool is_audio_or_wildcard(const ks::guid& major) {
  return major == ks::dataformat_type_audio || major == ks::dataformat_type_wildcard;
}

// Both ends are inclusive: 16..24 and 24..32 overlap because 16 <= 32 and 24 <= 24.
bool ranges_overlap(std::uint32_t low_a, std::uint32_t high_a, std::uint32_t low_b, std::uint32_t high_b) {
  return low_a <= high_b && low_b <= high_a;
}

// Writes through memcpy at a byte offset, so out needs no alignment.
template <class T>
void put(std::uint8_t* out, std::size_t offset, const T& value) {
  std::memcpy(out + offset, &value, sizeof value);
}

}  // namespace

// Counts without a case, such as 0, 6 or anything above 8, get 0x3F; for example 6 channels gives
// 0x3F.
std::uint32_t channel_mask_for(std::uint32_t channels) {
  switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 3: return 0x7;
    case 4: return 0x33;
    case 5: return 0x3B;
    case 7: return 0x13F;
    case 8: return 0xFF;
    default: return 0x3F;
  }
}

nt_status intersect_audio_range(std::uint32_t pin_type, const ks::ks_data_range* caller,
                                const ks::ks_data_range_audio& pin_range, bool vista_or_later,
                                const engine_pin_format& engine, std::uint32_t buffer_size, void* data,
                                std::uint32_t* data_size) {
  const bool ac3 = pin_type == pin_type_ac3_out;
  // The caller's range must hold a whole audio range before any field is read, because the copy
  // into wanted takes sizeof(ks_data_range_audio) bytes.
  if (!caller || caller->format_size < sizeof(ks::ks_data_range_audio)) return common::status_no_match;
  if (!is_audio_or_wildcard(caller->major_format)) return common::status_no_match;
  const ks::guid& subtype = caller->sub_format;
  // The subtype must be the wildcard or match the pin: AC-3 pins accept only the AC-3 S/PDIF
  // subtype, and every other pin accepts only PCM.
  if (subtype != ks::dataformat_subtype_wildcard &&
      subtype != (ac3 ? ks::dataformat_subtype_dolby_ac3_spdif : ks::dataformat_subtype_pcm))
    return common::status_no_match;
  const bool dsound = caller->specifier == ks::dataformat_specifier_dsound;
  if (!dsound && caller->specifier != ks::dataformat_specifier_waveformatex) return common::status_no_match;
  const std::uint32_t size = dsound ? sizeof(ks::ks_data_format_dsound_extensible)
                                    : sizeof(ks::ks_data_format_wave_format_extensible);
  // The size is stored before the buffer checks, so a size query with buffer_size 0 or null data
  // learns it and gets status_buffer_overflow.
  if (data_size) *data_size = size;
  if (buffer_size == 0 || !data) return common::status_buffer_overflow;
  if (buffer_size < size) return common::status_buffer_too_small;

  ks::ks_data_range_audio wanted;
  std::memcpy(&wanted, caller, sizeof wanted);
  const bool bits_fit = ranges_overlap(wanted.minimum_bits_per_sample, wanted.maximum_bits_per_sample,
                                       pin_range.minimum_bits_per_sample, pin_range.maximum_bits_per_sample);
  // Later systems ask for 24 bits where the pin carries 24 in 32.
  const bool vista_24 = vista_or_later && wanted.minimum_bits_per_sample == 24 &&
                        wanted.maximum_bits_per_sample == 24 && pin_range.minimum_bits_per_sample == 32 &&
                        pin_range.maximum_bits_per_sample == 32;
  // The pin must offer at least the caller's maximum channels, and the bits and frequency ranges
  // must overlap. A caller asking 24..24 against a pin of 32..32 has no bit overlap and passes
  // only through vista_24.
  if (pin_range.maximum_channels < wanted.maximum_channels || !(bits_fit || vista_24) ||
      !ranges_overlap(wanted.minimum_sample_frequency, wanted.maximum_sample_frequency,
                      pin_range.minimum_sample_frequency, pin_range.maximum_sample_frequency))
    return common::status_no_match;

  // The answer carries the engine's current format rather than a value picked from the overlapping
  // ranges.
  ks::wave_format_extensible wave{};
  if (ac3) {
    wave.format.format_tag = ks::wave_format_tag_dolby_ac3_spdif;
    wave.format.channels = ac3_channels;
    wave.format.samples_per_sec = ac3_rate;
    wave.format.bits_per_sample = ac3_bits;
    wave.format.cb_size = 0;
    wave.valid_bits_per_sample = ac3_bits;
    wave.channel_mask = ac3_channel_mask;
    wave.sub_format = ks::dataformat_subtype_dolby_ac3_spdif;
  } else {
    wave.format.format_tag = ks::wave_format_tag_extensible;
    wave.format.channels = static_cast<std::uint16_t>(engine.channels);
    wave.format.samples_per_sec = engine.rate_hz;
    wave.format.bits_per_sample = static_cast<std::uint16_t>(engine.container_bits);
    wave.format.cb_size = extensible_extension_size;
    wave.valid_bits_per_sample = static_cast<std::uint16_t>(engine.valid_bits);
    wave.channel_mask = channel_mask_for(engine.channels);
    wave.sub_format = ks::dataformat_subtype_pcm;
  }
  // For example, 2 channels of 32-bit containers give block_align 8, and at 48000 Hz
  // avg_bytes_per_sec 384000. AC-3 gives 2 * 16 / 8 = 4.
  wave.format.block_align = static_cast<std::uint16_t>(wave.format.channels * wave.format.bits_per_sample / 8);
  wave.format.avg_bytes_per_sec = wave.format.samples_per_sec * wave.format.block_align;

  auto* out = static_cast<std::uint8_t*>(data);
  ks::ks_data_format header;
  // Major format, subtype and specifier are echoed from the caller's range; only format_size and
  // sample_size are replaced.
  std::memcpy(&header, caller, sizeof header);
  header.format_size = size;
  header.sample_size = wave.format.block_align;
  put(out, 0, header);
  std::size_t offset = sizeof header;
  // The DirectSound layout puts 8 zero bytes between the header and the wave format, so the wave
  // starts at sizeof header + 8.
  if (dsound) {
    put(out, offset, std::uint64_t{0});  // buffer flags and control
    offset += dsound_description_size;
  }
  put(out, offset, wave);
  return common::status_success;
}

// The format bytes are only read within format_size, and each record is copied out only after that
// size is shown to cover it.
nt_status read_requested_format(const ks::ks_data_format* format, const ks::ks_data_range* matched_range,
                                format_record& out) {
  if (!format || !matched_range || format->format_size < sizeof(ks::ks_data_format)) return common::status_no_match;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(format);
  // A music format must be the MIDI subtype with no specifier and exactly 64 bytes; its record
  // then takes fixed values with rate 0.
  if (format->major_format == ks::dataformat_type_music) {
    if (format->sub_format != ks::dataformat_subtype_midi || format->specifier != ks::dataformat_specifier_none ||
        format->format_size != music_format_size)
      return common::status_no_match;
    out.kind = format_kind_midi;
    out.container_bits = 24;
    out.valid_bits = 24;
    out.rate = 0;
    out.channels = 1;
    return common::status_success;
  }
  if (format->major_format != ks::dataformat_type_audio) return common::status_no_match;
  // The format's subtype must agree with the subtype of the range it matched, so a PCM format
  // under an AC-3 range is refused.
  const bool pcm_range = matched_range->sub_format == ks::dataformat_subtype_pcm;
  const bool ac3_range = matched_range->sub_format == ks::dataformat_subtype_dolby_ac3_spdif;
  if (!(pcm_range && format->sub_format == ks::dataformat_subtype_pcm) &&
      !(ac3_range && format->sub_format == ks::dataformat_subtype_dolby_ac3_spdif))
    return common::status_no_match;
  // The wave format begins right after the header, 8 bytes later for a DirectSound specifier; any
  // other specifier than these two is refused.
  std::size_t offset = sizeof(ks::ks_data_format);
  if (format->specifier == ks::dataformat_specifier_dsound)
    offset += dsound_description_size;
  else if (format->specifier != ks::dataformat_specifier_waveformatex)
    return common::status_no_match;
  if (format->format_size < offset + sizeof(ks::wave_format_ex)) return common::status_no_match;
  ks::wave_format_ex wave;
  std::memcpy(&wave, bytes + offset, sizeof wave);
  // A plain wave_format_ex has valid bits equal to its container bits. An extensible format gives
  // its own, such as 24 valid bits in 32-bit containers.
  std::uint32_t valid_bits = wave.bits_per_sample;
  if (wave.format_tag == ks::wave_format_tag_extensible) {
    if (format->format_size < offset + sizeof(ks::wave_format_extensible)) return common::status_no_match;
    ks::wave_format_extensible extensible;
    std::memcpy(&extensible, bytes + offset, sizeof extensible);
    valid_bits = extensible.valid_bits_per_sample;
  }
  // The kind follows the matched range, not the format tag.
  out.kind = ac3_range ? format_kind_ac3 : format_kind_pcm;
  out.container_bits = wave.bits_per_sample;
  out.valid_bits = valid_bits;
  out.rate = wave.samples_per_sec;
  out.channels = wave.channels;
  return common::status_success;
}

}  // namespace usb
