#include "plugin/core/processor/HostSampleConversion.h"

// Also built for processors with wider vectors, picked when the library
// loads; the same conversions, so the same samples. Not under
// ThreadSanitizer: the picker runs before its runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define YELT_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define YELT_WIDE_VECTORS
#endif

namespace HostSampleConversion {

// Both run on every block: hot, beside the processor's block road.
[[gnu::hot]] YELT_WIDE_VECTORS void toDouble(const float* __restrict in, double* __restrict out, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<double>(in[i]);
}

[[gnu::hot]] YELT_WIDE_VECTORS void toFloat(const double* __restrict in, float* __restrict out, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

}  // namespace HostSampleConversion
