// Process-wide processing values: the internal sample rate, the block size
// and the host's play position. The audio processor writes them; the module
// host callback and newly bound items read them. Any thread, without a lock:
// each value is atomic, and the position is always read as one whole record.
#pragma once

#include <cstdint>

struct SharedHostPosition {
  double bpm = 0.0;
  std::int32_t timeSigNumerator = 0;
  std::int32_t timeSigDenominator = 0;
  double timeInSeconds = 0.0;
  double ppqPosition = 0.0;
  double ppqPositionOfLastBarStart = 0.0;
  std::int32_t frameRate = 0;  // 0 24 fps .. 5 30 drop, 99 none of these
};

double sharedSampleRate();
void setSharedSampleRate(double rate);
int sharedBlockSize();
void setSharedBlockSize(int size);
SharedHostPosition sharedHostPosition();
void setSharedHostPosition(const SharedHostPosition& position);

// What the values are when the process-wide objects are created: 44100 Hz,
// block size 0, the position zeroed.
void resetSharedProcessingValues();
