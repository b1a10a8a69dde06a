#pragma once
// The one add of the output mix: pins and direct-stream clients alike add
// their 32-bit samples into the engine's mix buffer with it, so that two
// loud sources clip at full scale instead of wrapping to the other sign.
// Branch-free, so the loops over whole frames vectorise.

#include <cstdint>

namespace usb {

inline std::int32_t saturating_mix_add(std::int32_t mix, std::int32_t sample) {
  const std::uint32_t a = static_cast<std::uint32_t>(mix);
  const std::uint32_t b = static_cast<std::uint32_t>(sample);
  const std::uint32_t sum = a + b;
  // Overflow only when both have one sign and the sum the other; the limit
  // then has the sign of the operands.
  const std::uint32_t limit = (a >> 31) + 0x7FFFFFFFu;
  const std::uint32_t overflow = static_cast<std::uint32_t>(static_cast<std::int32_t>(~(a ^ b) & (a ^ sum)) >> 31);
  return static_cast<std::int32_t>((sum & ~overflow) | (limit & overflow));
}

// mix[i] += samples[i] for count samples, saturating.
void saturating_mix_add(std::int32_t* mix, const std::int32_t* samples, std::uint32_t count);

}  // namespace usb
