// Data intersection and the reading of a pin's new format, with the short
// formats and ranges that applications may send.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ks/ks_guid.h"
#include "usb/data_intersection.h"

namespace usb_test {
namespace {

using common::nt_status;

using namespace ks;
using usb::engine_pin_format;

// Builds a caller or pin range with its size field set to the full structure; every field not
// passed stays zero, flags included.
ks_data_range_audio audio_range(const guid& major, const guid& sub, const guid& specifier, std::uint32_t channels,
                                std::uint32_t min_bits, std::uint32_t max_bits, std::uint32_t min_rate,
                                std::uint32_t max_rate) {
  ks_data_range_audio r{};
  r.data_range.format_size = sizeof r;
  r.data_range.major_format = major;
  r.data_range.sub_format = sub;
  r.data_range.specifier = specifier;
  r.maximum_channels = channels;
  r.minimum_bits_per_sample = min_bits;
  r.maximum_bits_per_sample = max_bits;
  r.minimum_sample_frequency = min_rate;
  r.maximum_sample_frequency = max_rate;
  return r;
}

// The wave output pin of a 2-channel 48000 Hz engine with mask 0x4.
const ks_data_range_audio pin_pcm =
    audio_range(dataformat_type_audio, dataformat_subtype_pcm, dataformat_specifier_waveformatex, 2, 32, 32, 48000,
                48000);
// The AC-3 pin offers two channels of 16 bits at 48000 Hz and nothing else.
const ks_data_range_audio pin_ac3 = audio_range(dataformat_type_audio, dataformat_subtype_dolby_ac3_spdif,
                                                dataformat_specifier_waveformatex, 2, 16, 16, 48000, 48000);
// The engine behind both pins: 48000 Hz, two channels, 32-bit containers with 24 valid bits, as
// the PCM answer below shows.
const engine_pin_format engine{48000, 2, 32, 24};

// What the intersection gave back: its status, the size it reported and the answer buffer.
struct answer {
  nt_status status;
  std::uint32_t size = 0;
  std::vector<std::uint8_t> bytes;
};

// The default buffer of 200 bytes fits either answer, 104 or 112 bytes.
answer intersect(std::uint32_t pin_type, const ks_data_range_audio& caller, bool vista, std::uint32_t buffer = 200,
                 const ks_data_range_audio& pin = pin_pcm, std::uint32_t caller_size = sizeof(ks_data_range_audio)) {
  // The caller's range in a buffer of exactly its size.
  std::vector<std::uint8_t> range(caller_size);
  // A caller_size below the structure copies only that many leading bytes, giving a truncated
  // range.
  std::memcpy(range.data(), &caller, std::min<std::size_t>(caller_size, sizeof caller));
  std::uint32_t size_field = caller_size;
  // The range's size field is then set to caller_size, so the size the range claims always matches
  // the buffer it sits in.
  std::memcpy(range.data(), &size_field, sizeof size_field);
  answer a;
  // The answer buffer starts filled with 0xEE so unwritten bytes stand out; a buffer of 0 passes a
  // null pointer, the size query.
  a.bytes.assign(buffer, 0xEE);
  a.status = usb::intersect_audio_range(pin_type, reinterpret_cast<const ks_data_range*>(range.data()), pin, vista,
                                        engine, buffer, buffer ? a.bytes.data() : nullptr, &a.size);
  return a;
}

struct intersect_case {
  std::string name;
  std::uint32_t pin_type;
  ks_data_range_audio caller;
  bool vista;
  nt_status status;
  std::uint32_t size;  // answered size (0: not checked)
};

TEST(DataIntersection, Cases) {
  const auto wfx = dataformat_specifier_waveformatex, ds = dataformat_specifier_dsound;
  const auto audio = dataformat_type_audio, pcm = dataformat_subtype_pcm, ac3 = dataformat_subtype_dolby_ac3_spdif;
  const auto any = guid_null;
  // Wildcard major and sub formats are matched, answering 104 bytes for the WAVEFORMATEX specifier
  // and 112 for DirectSound; a wildcard specifier is not. The pin's range says 32 bits, yet on
  // Vista exactly 24 bits is matched while 16 is refused, and before Vista 24 is refused too.
  // Fewer channels than the pin are accepted, more are not, and rates that miss 48000 are refused.
  const std::vector<intersect_case> cases = {
      {"wildcards, WAVEFORMATEX", usb::pin_type_wave_out, audio_range(any, any, wfx, 2, 16, 32, 8000, 96000), false,
       0, 104},
      {"wildcards, DirectSound", usb::pin_type_wave_out, audio_range(any, any, ds, 2, 16, 32, 8000, 96000), false, 0,
       112},
      {"wildcard specifier", usb::pin_type_wave_out, audio_range(audio, pcm, any, 2, 16, 32, 8000, 96000), false,
       0xC0000272, 0},
      {"music major type", usb::pin_type_wave_out,
       audio_range(dataformat_type_music, pcm, wfx, 2, 16, 32, 8000, 96000), false, 0xC0000272, 0},
      {"fewer channels accepted", usb::pin_type_wave_out, audio_range(audio, pcm, wfx, 1, 32, 32, 48000, 48000),
       false, 0, 104},
      {"more channels than the pin", usb::pin_type_wave_out, audio_range(audio, pcm, wfx, 4, 32, 32, 48000, 48000),
       false, 0xC0000272, 0},
      {"rates apart", usb::pin_type_wave_out, audio_range(audio, pcm, wfx, 2, 32, 32, 44100, 44100), false,
       0xC0000272, 0},
      {"24 bits before Vista", usb::pin_type_wave_out, audio_range(audio, pcm, wfx, 2, 24, 24, 48000, 48000), false,
       0xC0000272, 0},
      {"24 bits on Vista", usb::pin_type_wave_out, audio_range(audio, pcm, wfx, 2, 24, 24, 48000, 48000), true, 0,
       104},
      {"16 bits on Vista", usb::pin_type_wave_out, audio_range(audio, pcm, wfx, 2, 16, 16, 48000, 48000), true,
       0xC0000272, 0},
      {"AC-3 on the PCM pin", usb::pin_type_wave_out, audio_range(audio, ac3, wfx, 2, 16, 16, 48000, 48000), false,
       0xC0000272, 0},
      {"PCM on the AC-3 pin", usb::pin_type_ac3_out, audio_range(audio, pcm, wfx, 2, 16, 16, 48000, 48000), false,
       0xC0000272, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The AC-3 pin type is paired with its own range; every other row uses the PCM pin.
    const answer a = intersect(c.pin_type, c.caller, c.vista, 200, c.pin_type == usb::pin_type_ac3_out ? pin_ac3 : pin_pcm);
    EXPECT_EQ(a.status, c.status);
    // A row size of 0 leaves the answered size unchecked.
    if (c.size) {
      EXPECT_EQ(a.size, c.size);
    }
  }
}

TEST(DataIntersection, SizeQueryAndSmallBuffer) {
  const auto caller = audio_range(dataformat_type_audio, dataformat_subtype_pcm, dataformat_specifier_dsound, 2, 32,
                                  32, 48000, 48000);
  // With no buffer the call reports the 112 bytes it needs under a status that is not success; one
  // byte short is a different failure, and exactly 112 succeeds.
  answer query = intersect(usb::pin_type_wave_out, caller, false, 0);
  EXPECT_EQ(query.status, 0x80000005u);
  EXPECT_EQ(query.size, 112u);
  EXPECT_EQ(intersect(usb::pin_type_wave_out, caller, false, 111).status, 0xC0000023u);
  EXPECT_EQ(intersect(usb::pin_type_wave_out, caller, false, 112).status, 0u);
}

// The extensible answer of a 2-channel engine: 32-bit containers, 24 valid bits.
TEST(DataIntersection, PcmAnswerAndDirectSoundPrefix) {
  // Both specifiers get the same extensible format; DirectSound adds 8 zero bytes between the
  // header and the format, which is why its answer is 112 bytes against 104.
  for (const guid& specifier : {dataformat_specifier_waveformatex, dataformat_specifier_dsound}) {
    const bool dsound = specifier == dataformat_specifier_dsound;
    auto caller = audio_range(dataformat_type_audio, dataformat_subtype_pcm, specifier, 2, 24, 24, 48000, 48000);
    // A flags value the pin never sets, to show that the answer keeps the caller's header.
    caller.data_range.flags = 0x5A;
    const answer a = intersect(usb::pin_type_wave_out, caller, true);
    ASSERT_EQ(a.status, 0u);
    ks_data_format header;
    std::memcpy(&header, a.bytes.data(), sizeof header);
    EXPECT_EQ(header.format_size, dsound ? 112u : 104u);
    EXPECT_EQ(header.flags, 0x5Au);  // the caller's header is kept
    EXPECT_EQ(header.specifier, specifier);
    // sample_size is one frame: 2 channels of 4 bytes make 8.
    EXPECT_EQ(header.sample_size, 8u);
    const std::size_t at = sizeof header + (dsound ? 8 : 0);
    if (dsound) {
      for (std::size_t i = sizeof header; i < at; ++i) EXPECT_EQ(a.bytes[i], 0) << "buffer flags and control";
    }
    wave_format_extensible w;
    std::memcpy(&w, a.bytes.data() + at, sizeof w);
    EXPECT_EQ(w.format.format_tag, wave_format_tag_extensible);
    EXPECT_EQ(w.format.channels, 2);
    EXPECT_EQ(w.format.samples_per_sec, 48000u);
    // Although the caller asked for 24 bits, the answer takes the engine's 32-bit containers and
    // marks 24 of them valid; 48000 frames of 8 bytes give 384000 bytes per second, and cb_size 22
    // counts the extension after the 18-byte base format.
    EXPECT_EQ(w.format.bits_per_sample, 32);
    EXPECT_EQ(w.valid_bits_per_sample, 24);
    EXPECT_EQ(w.format.block_align, 8);
    EXPECT_EQ(w.format.avg_bytes_per_sec, 384000u);
    EXPECT_EQ(w.format.cb_size, 22);
    EXPECT_EQ(w.channel_mask, 0x3u);
    EXPECT_EQ(w.sub_format, dataformat_subtype_pcm);
  }
}

TEST(DataIntersection, Ac3AnswerAndChannelMasks) {
  const auto caller = audio_range(dataformat_type_audio, dataformat_subtype_dolby_ac3_spdif,
                                  dataformat_specifier_waveformatex, 2, 16, 16, 48000, 48000);
  const answer a = intersect(usb::pin_type_ac3_out, caller, false, 200, pin_ac3);
  ASSERT_EQ(a.status, 0u);
  wave_format_extensible w;
  // The AC-3 answer has no DirectSound prefix, so its format starts right after the header;
  // cb_size is 0, yet the mask and subformat read back as 3 and AC-3.
  std::memcpy(&w, a.bytes.data() + sizeof(ks_data_format), sizeof w);
  EXPECT_EQ(w.format.format_tag, wave_format_tag_dolby_ac3_spdif);
  EXPECT_EQ(w.format.samples_per_sec, 48000u);
  EXPECT_EQ(w.format.bits_per_sample, 16);
  EXPECT_EQ(w.format.cb_size, 0);
  EXPECT_EQ(w.channel_mask, 3u);
  EXPECT_EQ(w.sub_format, dataformat_subtype_dolby_ac3_spdif);

  // Masks for 0 to 9 channels; 0 and 9 both give 0x3F, and 2 gives 0x3.
  const std::uint32_t masks[] = {0x3F, 0x4, 0x3, 0x7, 0x33, 0x3B, 0x3F, 0x13F, 0xFF, 0x3F};
  for (std::uint32_t channels = 0; channels < 10; ++channels)
    EXPECT_EQ(usb::channel_mask_for(channels), masks[channels]) << channels;
}

TEST(DataIntersection, ShortCallerRangeRefused) {
  const auto caller = audio_range(dataformat_type_audio, dataformat_subtype_pcm, dataformat_specifier_waveformatex,
                                  2, 32, 32, 48000, 48000);
  // Ranges of 64, 72 and 83 bytes, all shorter than the structure, are refused both with a buffer
  // and as a size query, so a short range never gets a size answer.
  for (std::uint32_t size : {64u, 72u, 83u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(intersect(usb::pin_type_wave_out, caller, false, 200, pin_pcm, size).status, 0xC0000272u);
    EXPECT_EQ(intersect(usb::pin_type_wave_out, caller, false, 0, pin_pcm, size).status, 0xC0000272u);
  }
}

// ---- The format a pin is set to --------------------------------------------

std::vector<std::uint8_t> wave_format(const guid& sub, const guid& specifier, std::uint16_t tag,
                                      std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                                      std::uint16_t valid_bits, std::uint32_t size) {
  // DirectSound formats carry 8 extra bytes before the wave format, as in the intersection answer.
  const bool dsound = specifier == dataformat_specifier_dsound;
  // At least 120 bytes, so the header and the full extensible format fit at either offset before
  // the buffer is cut to size.
  std::vector<std::uint8_t> bytes(std::max<std::size_t>(size, 120), 0);
  ks_data_format header{};
  header.format_size = size;
  header.major_format = dataformat_type_audio;
  header.sub_format = sub;
  header.specifier = specifier;
  std::memcpy(bytes.data(), &header, sizeof header);
  wave_format_extensible w{};
  w.format.format_tag = tag;
  w.format.channels = channels;
  w.format.samples_per_sec = rate;
  w.format.bits_per_sample = bits;
  // 22 bytes of extension only when the tag is extensible.
  w.format.cb_size = tag == wave_format_tag_extensible ? 22 : 0;
  w.valid_bits_per_sample = valid_bits;
  std::memcpy(bytes.data() + sizeof header + (dsound ? 8 : 0), &w, sizeof w);
  bytes.resize(size);  // exactly the bytes the format claims
  return bytes;
}

// The record a successful read should fill.
usb::format_record rec(std::uint32_t kind, std::uint32_t container, std::uint32_t valid, std::uint32_t rate,
                       std::uint32_t channels) {
  usb::format_record r;
  r.kind = kind;
  r.container_bits = container;
  r.valid_bits = valid;
  r.rate = rate;
  r.channels = channels;
  return r;
}

struct format_case {
  std::string name;
  std::vector<std::uint8_t> bytes;
  // The pin range the format was matched against; in these rows its subformat must agree with the
  // format's.
  const ks_data_range* matched;
  nt_status status;
  usb::format_record want;
};

TEST(RequestedFormat, Cases) {
  const auto wfx = dataformat_specifier_waveformatex, ds = dataformat_specifier_dsound;
  const auto pcm = dataformat_subtype_pcm, ac3 = dataformat_subtype_dolby_ac3_spdif;
  const auto ext = wave_format_tag_extensible;
  const auto* pcm_range = &pin_pcm.data_range;
  const auto* ac3_range = &pin_ac3.data_range;
  // A 64-byte MIDI format: a header of music major type, MIDI subformat and no specifier.
  std::vector<std::uint8_t> midi(64, 0);
  {
    ks_data_format h{};
    h.format_size = 64;
    h.major_format = dataformat_type_music;
    h.sub_format = dataformat_subtype_midi;
    h.specifier = dataformat_specifier_none;
    std::memcpy(midi.data(), &h, sizeof h);
  }
  // Copies the MIDI format at another length and writes that length into its size field.
  auto midi_sized = [&](std::uint32_t size) {
    std::vector<std::uint8_t> m = midi;
    m.resize(size);
    std::memcpy(m.data(), &size, 4);
    return m;
  };
  // 64 bytes are the header alone, plain WAVEFORMATEX adds 18 to make 82, extensible adds 22 more
  // to make 104, and DirectSound puts 8 more between, giving 90 and 112. Each cut row is one byte
  // short of its full size, or the header alone. MIDI is read whatever range it matched, as kind 2
  // of 24 bits, rate 0 and one channel, and only at exactly 64 bytes.
  const std::vector<format_case> cases = {
      {"extensible 24 in 32", wave_format(pcm, wfx, ext, 2, 48000, 32, 24, 104), pcm_range, 0, rec(1, 32, 24, 48000, 2)},
      {"plain PCM", wave_format(pcm, wfx, 1, 2, 44100, 16, 0, 82), pcm_range, 0, rec(1, 16, 16, 44100, 2)},
      {"DirectSound extensible", wave_format(pcm, ds, ext, 2, 48000, 32, 24, 112), pcm_range, 0,
       rec(1, 32, 24, 48000, 2)},
      {"AC-3", wave_format(ac3, wfx, 0x92, 2, 48000, 16, 0, 82), ac3_range, 0, rec(8, 16, 16, 48000, 2)},
      {"AC-3 on the PCM range", wave_format(ac3, wfx, 0x92, 2, 48000, 16, 0, 82), pcm_range, 0xC0000272, {}},
      {"PCM on the AC-3 range", wave_format(pcm, wfx, 1, 2, 48000, 16, 0, 82), ac3_range, 0xC0000272, {}},
      {"MIDI", midi, &pin_pcm.data_range, 0, rec(2, 24, 24, 0, 1)},
      // Sizes the formats do not fill.
      {"header only", wave_format(pcm, wfx, 1, 2, 44100, 16, 0, 64), pcm_range, 0xC0000272, {}},
      {"WAVEFORMATEX cut", wave_format(pcm, wfx, 1, 2, 44100, 16, 0, 81), pcm_range, 0xC0000272, {}},
      {"extension cut", wave_format(pcm, wfx, ext, 2, 48000, 32, 24, 103), pcm_range, 0xC0000272, {}},
      {"DirectSound description cut", wave_format(pcm, ds, 1, 2, 44100, 16, 0, 89), pcm_range, 0xC0000272, {}},
      {"DirectSound extension cut", wave_format(pcm, ds, ext, 2, 48000, 32, 24, 111), pcm_range, 0xC0000272, {}},
      {"MIDI of 65 bytes", midi_sized(65), pcm_range, 0xC0000272, {}},
      {"unknown specifier", wave_format(pcm, dataformat_specifier_none, 1, 2, 44100, 16, 0, 82), pcm_range,
       0xC0000272, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    usb::format_record got{};
    const nt_status status =
        usb::read_requested_format(reinterpret_cast<const ks_data_format*>(c.bytes.data()), c.matched, got);
    EXPECT_EQ(status, c.status);
    // Refused rows carry an empty record and stop here.
    if (status != 0) continue;
    EXPECT_EQ(got.kind, c.want.kind);
    EXPECT_EQ(got.container_bits, c.want.container_bits);
    EXPECT_EQ(got.valid_bits, c.want.valid_bits);
    EXPECT_EQ(got.rate, c.want.rate);
    EXPECT_EQ(got.channels, c.want.channels);
  }
}

}  // namespace
}  // namespace usb_test
