#include "usb/saturating_mix.h"

namespace usb {

void saturating_mix_add(std::int32_t* mix, const std::int32_t* samples, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) mix[i] = saturating_mix_add(mix[i], samples[i]);
}

}  // namespace usb
