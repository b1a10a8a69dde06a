#include "usb/saturating_mix.h"

namespace usb {

// Also built for processors with wider vectors, picked when the program
// loads. Not under ThreadSanitizer: the picker runs before its runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void saturating_mix_add(std::int32_t* mix, const std::int32_t* samples, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) mix[i] = saturating_mix_add(mix[i], samples[i]);
}

}  // namespace usb
