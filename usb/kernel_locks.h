#pragma once
// The device's two passive-level locks: the class driver's device lock and
// the device mutex. Both are recursive kernel mutexes that know their owner,
// and every acquisition checks the driver's lock order (class device lock
// before device mutex), so an inversion is caught where it happens.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace usb {

// Lower ranks are taken first.
enum class lock_rank : int { class_device_lock = 1, device_mutex = 2 };

// Called on an acquisition out of order; the default handler aborts.
using lock_order_handler = std::function<void(lock_rank held, lock_rank wanted)>;
void set_lock_order_handler(lock_order_handler handler);

class ranked_mutex {
 public:
  explicit ranked_mutex(lock_rank rank) : rank_(rank) {}
  ranked_mutex(const ranked_mutex&) = delete;
  ranked_mutex& operator=(const ranked_mutex&) = delete;

  void acquire();
  void release();
  bool held_by_me() const;
  lock_rank rank() const { return rank_; }

  // Makes another recursive lock (the class layer's device lock) the lock
  // itself; this object then only keeps the order check. Set before use.
  void use_backing(std::function<void()> acquire, std::function<void()> release);

 private:
  const lock_rank rank_;
  std::function<void()> backing_acquire_;
  std::function<void()> backing_release_;
  mutable std::mutex state_;
  std::condition_variable free_;
  std::thread::id owner_;
  int depth_ = 0;
};

// Holds a ranked mutex for a scope.
class ranked_lock {
 public:
  explicit ranked_lock(ranked_mutex& mutex) : mutex_(mutex) { mutex_.acquire(); }
  ~ranked_lock() { mutex_.release(); }
  ranked_lock(const ranked_lock&) = delete;
  ranked_lock& operator=(const ranked_lock&) = delete;

 private:
  ranked_mutex& mutex_;
};

}  // namespace usb
