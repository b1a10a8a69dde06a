#pragma once
// The kernel's own threads, started on first use: one dispatch thread
// (fires timers in real and scaled time, runs queued deferred calls) and a
// small worker pool (runs work items). In pump mode they leave queued work
// to the test's pump; the dispatch thread still fires timers. Internal to
// the kernel layer.

namespace platform::kernel {

class deferred_queues;

// Under the dispatcher lock.
void start_deferred_threads_locked(deferred_queues& queues);

}  // namespace platform::kernel
