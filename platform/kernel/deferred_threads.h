#pragma once
// The kernel's own threads, started on first use: one dispatch thread
// (fires timers in real and scaled time, runs queued deferred calls) and a
// small worker pool (runs work items). In pump mode they leave queued work
// to the test's pump; the dispatch thread still fires timers. Internal to
// the kernel layer.
//
// The workers process a streaming device's transfers between the bus's
// frames and the audio threads they feed, so, started in real time, they
// take a real-time priority where the process may: below the bus's frame
// thread, above every thread the multimedia class scheduler raises (at most
// 38), so no host's audio thread and no ordinary load holds up the driver
// that feeds it, nor a lock the frame thread needs.

namespace platform::kernel {

inline constexpr int kernel_worker_priority = 40;

class deferred_queues;

// Under the dispatcher lock.
void start_deferred_threads_locked(deferred_queues& queues);

}  // namespace platform::kernel
