#include "platform/vst2/fp_state.h"

#include <cfenv>

namespace yelt::vst2 {

void reset_fp_state() {
  // glibc's default environment is exactly the run-time default on x86.
  std::fesetenv(FE_DFL_ENV);
}

}  // namespace yelt::vst2
