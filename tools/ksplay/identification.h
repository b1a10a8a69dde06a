#pragma once
// ksplay's step with the in-driver device client running: sets the
// interface's monitor controls to stereo at level 0 as its user would (so
// that the loop still carries every bit played), waits until the client
// has identified the interface (identity request, 0x79, status request
// 0x7B) and prints what the interface received and shows.
// Threads: one.

#include <string>

#include "tools/ksplay/interface_side.h"

namespace ksplay {

// An empty answer, or what failed.
std::string identify(interface_side& side);

}  // namespace ksplay
