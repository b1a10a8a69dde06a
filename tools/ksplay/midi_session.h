#pragma once
// ksplay's MIDI mode on a looped-back M9v with "disable_rukrnlap" 1, as a
// MIDI application and a client of the device API library: a short phrase
// (a program change and three notes, several events to a frame) and the LED
// command of foot switch 0 go out through MIDIOUT01, and the interface must
// record exactly the USB-MIDI packets they give and light the LED; then the
// interface plays notes with a foot-switch press among them, and MIDIIN01
// must receive the notes with their times, and a notification queue that
// the library registered the press alone. Prints what it sent and what
// came back as it goes.
// Threads: one; pin frames complete and the queue's event is set on the
// machine's threads.

#include <string>

#include "tools/ksplay/interface_side.h"

namespace ksplay {

// An empty answer when everything came back as it should; else what did not.
std::string play_midi(interface_side& side);

}  // namespace ksplay
