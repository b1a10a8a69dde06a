#pragma once
// Deferred work of the kernel side on the driver clock: deferred calls
// (run at dispatch level), timers that signal and queue a deferred call,
// and work items (run at passive level).
//
// Timers fire on the clock: in virtual time inline while the test advances
// the clock (in due order, each seeing its due time), otherwise on the
// kernel's dispatch thread. Queued deferred calls and work items run on the
// dispatch thread and worker threads, or, in pump mode, only when a test
// calls pump(), for deterministic runs. The class layer's worker posts its
// jobs through work items too, so one pump runs all deferred work.

#include <cstddef>

#include "platform/kernel/deferred_call.h"
#include "platform/kernel/kernel_timer.h"
#include "platform/kernel/work_item.h"

namespace platform::kernel {

enum class deferred_execution { threads, pump };
void set_deferred_execution(deferred_execution mode);
deferred_execution current_deferred_execution();

// Runs queued deferred calls, then work items, on the calling thread until
// none is left; answers how many ran.
std::size_t pump();

}  // namespace platform::kernel
