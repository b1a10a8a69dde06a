// The block size and internal sample rate that a graph gives its items. Each
// graph keeps its own; an item bound outside a graph uses what its creator
// passed (block size 0 and 44100 Hz until the host prepares).
#pragma once

struct ProcessingFormat {
  int blockSize = 0;
  double sampleRate = 44100.0;
};
