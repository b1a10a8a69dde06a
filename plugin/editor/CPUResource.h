// The machine's processor load for the CPU meter: each sample takes the busy
// share of the processor time since the previous sample of any meter in the
// process (one previous sample, shared under one lock), and the load shown is
// the mean of the last three samples. Times come from the platform's
// processor-time source. Message thread (the meters' timers).
#pragma once

class CPUResource {
public:
  // Takes a reading as the previous sample of every meter.
  CPUResource();
  CPUResource(const CPUResource&) = delete;
  CPUResource& operator=(const CPUResource&) = delete;

  // Reads the times and shifts the new load into the history. A failed
  // reading counts as load 0 and keeps the previous sample, so the next one
  // measures the interval since the last good reading.
  void sample();
  // The mean of the last three loads, 0..1.
  float getLoad() const { return (newest + middle + oldest) / 3.0f; }

private:
  float newest = 0.0f;
  float middle = 0.0f;
  float oldest = 0.0f;
};
