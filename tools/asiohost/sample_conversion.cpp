#include "tools/asiohost/sample_conversion.h"

namespace asiohost {
namespace {

constexpr float full_scale = 2147483648.0f;
// The largest float below 2^31: every value up to it converts to an int32.
constexpr float highest_below_full_scale = 2147483520.0f;

}  // namespace

// Both run once per channel and half on the buffer-switch thread: wider
// vectors where the processor has them. Not under ThreadSanitizer: the
// clones' resolver runs before its runtime is ready and crashes the program.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define YELT_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define YELT_WIDE_VECTORS
#endif

YELT_WIDE_VECTORS void int32_to_float(const std::int32_t* in, float* out, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(in[i]) * (1.0f / full_scale);
}

YELT_WIDE_VECTORS void float_to_int32(const float* in, std::int32_t* out, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    float scaled = in[i] * full_scale;
    // Written so that NaN fails the first test and the loop stays branch-free.
    scaled = scaled >= -full_scale ? scaled : (scaled == scaled ? -full_scale : 0.0f);
    scaled = scaled <= highest_below_full_scale ? scaled : highest_below_full_scale;
    out[i] = static_cast<std::int32_t>(scaled);
  }
}

}  // namespace asiohost
