#pragma once
// Cuts one host block at its MIDI events, so that a control change takes
// effect between the samples before and after it. Host event positions are
// outside input: each is clamped to [the current offset, n], so no piece
// starts before the previous one ends or runs past the block. Pieces of
// length 0 are skipped. Allocates nothing; any thread.

#include <algorithm>

namespace MidiBlockSplitter {

// Calls piece(offset, length) for each non-empty piece of a block of n
// samples and event(e) for each element of `events` (in their order, each
// with a samplePosition) after the piece that ends at its position; the
// rest of the block after the last event is the last piece.
template <typename Events, typename Piece, typename Event>
void split(int n, const Events& events, Piece&& piece, Event&& event) {
  n = std::max(n, 0);
  int offset = 0;
  for (const auto& e : events) {
    const int position = std::clamp(static_cast<int>(e.samplePosition), offset, n);
    if (position > offset) piece(offset, position - offset);
    offset = position;
    event(e);
  }
  if (n > offset) piece(offset, n - offset);
}

}  // namespace MidiBlockSplitter
