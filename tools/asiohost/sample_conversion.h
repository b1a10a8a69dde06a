#pragma once
// ASIOSTInt32LSB samples to float and back, as a host hands a plug-in its
// inputs and takes its outputs: full scale is 1.0, so 24-bit samples in
// the upper bits come back bit for bit; out-of-range floats saturate and
// NaN becomes silence. Plain functions on caller-owned buffers, any thread.

#include <cstddef>
#include <cstdint>

namespace asiohost {

void int32_to_float(const std::int32_t* in, float* out, std::size_t frames);
void float_to_int32(const float* in, std::int32_t* out, std::size_t frames);

}  // namespace asiohost
