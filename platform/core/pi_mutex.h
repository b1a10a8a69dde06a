#pragma once
// A mutex with priority inheritance: while a thread of higher priority
// waits for it, its holder runs at that priority. For the locks that a
// real-time thread (the bus's frame thread, the kernel's workers) shares
// with ordinary threads: an ordinary holder preempted by the machine's
// other work would otherwise hold the real-time thread up as long. Used as
// std::mutex is (lock_guard, unique_lock).

#include <pthread.h>

namespace platform {

class pi_mutex {
 public:
  pi_mutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~pi_mutex() { pthread_mutex_destroy(&mutex_); }
  pi_mutex(const pi_mutex&) = delete;
  pi_mutex& operator=(const pi_mutex&) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace platform
