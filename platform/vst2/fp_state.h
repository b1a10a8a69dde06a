// Floating-point control state around foreign code (effect modules).
#pragma once

#include <xmmintrin.h>

namespace yelt::vst2 {

// The run-time default: x87 control word 0x037F, SSE control 0x1F80
// (all exceptions masked, round to nearest, flush-to-zero off).
void reset_fp_state();

// Switches flush-to-zero on for a scope and restores the caller's mode.
// Inline and writing the control register only when the mode changes: audio
// code enters it once per block, often with flush-to-zero already on.
class scoped_flush_to_zero {
public:
  scoped_flush_to_zero() : saved_(_mm_getcsr()) {
    if (!(saved_ & _MM_FLUSH_ZERO_ON)) _mm_setcsr(saved_ | _MM_FLUSH_ZERO_ON);
  }
  ~scoped_flush_to_zero() {
    if (!(saved_ & _MM_FLUSH_ZERO_ON)) _mm_setcsr(saved_);
  }
  scoped_flush_to_zero(const scoped_flush_to_zero&) = delete;
  scoped_flush_to_zero& operator=(const scoped_flush_to_zero&) = delete;

private:
  unsigned saved_;
};

}  // namespace yelt::vst2
