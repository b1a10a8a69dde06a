// Counts calls of the global operator new while counting is on.
#pragma once

namespace allocation_counter {

void start();  // resets the count
long stop();   // the count since start

}  // namespace allocation_counter
