#pragma once
// The test host's streaming run as a program: the machine hosted in this
// process when asked (an interface attached as machinehost attaches one),
// else the root's machine host reached over its socket; the registered
// driver created by class id and streamed with the chosen signal, made again
// after each reset request; the received and sent audio written to WAV
// files; the figures printed; the loop or the input checked, ending in
// "PASSED" or what failed.
//
// Threads: the caller's; the driver's threads call the stream's callbacks.

#include <ostream>

#include "tools/asiohost/command_line.h"

namespace asiohost {

// The exit code: 0 when the check passed, 1 when it failed or the run could
// not stream.
int run_stream(const options& chosen, std::ostream& out);

}  // namespace asiohost
