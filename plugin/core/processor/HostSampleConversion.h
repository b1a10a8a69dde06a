#pragma once
// The audio processor's conversions between the host's float samples and
// the road's doubles, once per channel and block on the audio thread. Plain
// functions without state; any thread.

namespace HostSampleConversion {

// out[i] = in[i] for n samples (exact).
void toDouble(const float* in, double* out, int n);
// out[i] = in[i] rounded to float, for n samples.
void toFloat(const double* in, float* out, int n);

}  // namespace HostSampleConversion
