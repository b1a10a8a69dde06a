// The processor-time line that the CPU meter reads from /proc/stat.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/foundation/YLinuxServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::reached();
  YProcessorTimes times;
  if (YLinuxProcessorTimeSource::parseAggregateLine(std::string_view(reinterpret_cast<const char*>(data), size), times) &&
      times.kernel < times.idle)
    __builtin_trap();  // the kernel time holds the idle time
  return 0;
}
