#pragma once
// Lets blocking calls below the kernel layer (the clock's sleep, the
// registry calls) ask whether the calling thread may block. The kernel's
// checks install their dispatch-level test here; a process without the
// kernel layer never runs at dispatch level, so nothing is checked there.
// The check is one atomic pointer, read by any thread.

namespace platform {

using blocking_check = void (*)(const char* operation);

void set_blocking_check(blocking_check check);
// Called by every blocking operation of the core and the registry.
void check_can_block(const char* operation);

}  // namespace platform
