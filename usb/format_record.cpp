/*
 * Checks a requested format against an engine's format record. check_format_rules tests kind,
 * direction and channels, then an exact match at the engine's rate, then the rate and
 * sample-format masks, and answers the refusal of the first rule broken. check_isochronous_format
 * adds the rate rule of isochronous engines on top of these.
 */
#include "usb/format_record.h"

#include "common/sample_rates.h"

namespace usb {

namespace {

bool same_bits(const format_record& a, const format_record& b) {
  return a.container_bits == b.container_bits && a.valid_bits == b.valid_bits;
}

bool bits_are(const format_record& f, std::uint32_t container, std::uint32_t valid) {
  return f.container_bits == container && f.valid_bits == valid;
}

// The sample-format bit of a container and valid bit pair, or 0.
std::uint32_t sample_format_bit_of(const format_record& f) {
  for (const auto& record : common::SampleFormatTable)
    if (bits_are(f, record.container_bits, record.valid_bits)) return record.bit;
  return 0;
}

// Kinds 1 to 4 and 8 pass; 0, 5 to 7 and anything above 8 are refused before any other rule.
bool is_known_engine_kind(std::uint32_t kind) { return kind >= 1 && kind <= 8 && (kind < 5 || kind > 7); }

bool is_digital(std::uint32_t kind) { return kind == format_kind_digital_pcm || kind == format_kind_digital_pcm_alt; }

}  // namespace

nt_status check_format_rules(const format_record& engine, const format_record& requested) {
  if (!is_known_engine_kind(engine.kind)) return common::status_invalid_parameter;

  // A MIDI engine takes only its own record back; rate and masks are not looked at.
  if (engine.kind == format_kind_midi) {
    const bool exact = requested.kind == engine.kind && requested.direction == engine.direction &&
                       same_bits(requested, engine) && requested.channels == engine.channels;
    return exact ? common::status_success : common::status_invalid_parameter;
  }

  const bool kind_fits = requested.kind == engine.kind || requested.kind == format_kind_pcm ||
                         (requested.kind == format_kind_ac3 && is_digital(engine.kind));
  // A pin of no channels would move no data and time its frames by 0.
  if (!kind_fits || requested.direction != engine.direction || requested.channels == 0 ||
      requested.channels > engine.channels)
    return format_refused_layout;

  // At the engine's own rate these layouts pass without consulting the masks.
  if (requested.rate == engine.rate) {
    if (same_bits(requested, engine)) return common::status_success;
    if (bits_are(requested, 32, 32) && bits_are(engine, 32, 24)) return common::status_success;
    if ((requested.kind == format_kind_digital_pcm || requested.kind == format_kind_ac3) && bits_are(requested, 16, 16))
      return common::status_success;
  }

  // Example: 44100 Hz at 16/16 asked of a 48000 Hz engine passes only if the engine's masks hold
  // both the 44100 rate bit and the 16-bit format bit.
  const std::uint32_t rate_bit = common::rate_to_bit(requested.rate);
  if (rate_bit == 0 || (engine.rate_mask & rate_bit) == 0) return format_refused_rate;
  const std::uint32_t format_bit = sample_format_bit_of(requested);
  if (format_bit == 0 || (engine.sample_format_mask & format_bit) == 0) return format_refused_bits;
  return common::status_success;
}

nt_status check_isochronous_format(const format_record& engine, const format_record& requested, bool apply) {
  const nt_status status = check_format_rules(engine, requested);
  // A refusal, or a pass at the engine's own rate, is answered unchanged.
  if (status != common::status_success || requested.rate == engine.rate) return status;
  return apply ? common::status_reset_needed : format_refused_other_rate;
}

}  // namespace usb
