#pragma once
// Work that the thread queuing it runs itself. A thread that completes
// transfers in real time (the bus's frame thread) opens this scope around
// a frame's completions; a work item that allows it (one whose routine
// only takes spin locks and never waits) and is queued inside the scope
// wakes no worker: the scope's end runs it on this thread, at passive
// level with no lock held, unless a worker took it first. The transfers
// it processes are resubmitted before the next frame runs, and the chain
// from the frame to the audio threads it feeds loses one wake-up.
//
// Threads: a scope belongs to the thread that opened it; scopes do not
// nest. Outside the threads mode (the test's pump) the items wake the
// workers as always.

#include <cstddef>

namespace platform::kernel {

class work_item;

class queuing_thread_work {
 public:
  queuing_thread_work();
  ~queuing_thread_work();
  queuing_thread_work(const queuing_thread_work&) = delete;
  queuing_thread_work& operator=(const queuing_thread_work&) = delete;

  // The scope open on this thread, or null. Under the dispatcher lock:
  // false when the scope has no room left (the item then wakes a worker).
  static queuing_thread_work* current();
  bool record_locked(work_item* item);

 private:
  static constexpr std::size_t room = 8;  // items of one frame; no allocation
  work_item* items_[room] = {};
  std::size_t count_ = 0;
};

}  // namespace platform::kernel
