// Counts calls of the global operator new while counting is on, so that a
// test or benchmark can show a path allocates nothing. Linking this file
// replaces the program's operator new and delete; start and stop may be
// called from any thread, and allocations on every thread are counted.
#pragma once

namespace allocation_counter {

void start();  // resets the count
long stop();   // the count since start

}  // namespace allocation_counter
