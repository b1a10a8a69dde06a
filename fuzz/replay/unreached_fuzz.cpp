// A target that takes every input and never reaches anything: its replay
// must fail, or a target whose seeds stop reaching its code would pass.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)data;
  (void)size;
  return 0;
}
