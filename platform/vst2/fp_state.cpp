#include "platform/vst2/fp_state.h"

#include <cfenv>
#include <xmmintrin.h>

namespace yelt::vst2 {

void reset_fp_state() {
  // glibc's default environment is exactly the run-time default on x86.
  std::fesetenv(FE_DFL_ENV);
}

scoped_flush_to_zero::scoped_flush_to_zero() : saved_(_mm_getcsr()) {
  _mm_setcsr(saved_ | _MM_FLUSH_ZERO_ON);
}

scoped_flush_to_zero::~scoped_flush_to_zero() { _mm_setcsr(saved_); }

}  // namespace yelt::vst2
