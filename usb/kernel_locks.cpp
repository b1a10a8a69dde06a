#include "usb/kernel_locks.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace usb {
namespace {

std::mutex handler_mutex;
lock_order_handler current_handler;

// Ranks of the ranked mutexes this thread holds, one entry per first acquisition.
thread_local std::vector<lock_rank> held_ranks;

void report_inversion(lock_rank held, lock_rank wanted) {
  lock_order_handler handler;
  {
    std::lock_guard lock(handler_mutex);
    handler = current_handler;
  }
  if (handler) {
    handler(held, wanted);
    return;
  }
  std::fprintf(stderr, "lock order violated: rank %d taken while holding rank %d\n", static_cast<int>(wanted),
               static_cast<int>(held));
  std::abort();
}

}  // namespace

void set_lock_order_handler(lock_order_handler handler) {
  std::lock_guard lock(handler_mutex);
  current_handler = std::move(handler);
}

void ranked_mutex::use_backing(std::function<void()> acquire, std::function<void()> release) {
  backing_acquire_ = std::move(acquire);
  backing_release_ = std::move(release);
}

void ranked_mutex::acquire() {
  std::unique_lock lock(state_);
  const auto me = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    lock.unlock();
    if (backing_acquire_) backing_acquire_();
    return;
  }
  lock.unlock();
  for (lock_rank held : held_ranks) {
    if (held > rank_) {
      report_inversion(held, rank_);
      break;
    }
  }
  if (backing_acquire_) {
    backing_acquire_();
    lock.lock();
  } else {
    lock.lock();
    free_.wait(lock, [&] { return depth_ == 0; });
  }
  owner_ = me;
  depth_ = 1;
  held_ranks.push_back(rank_);
}

void ranked_mutex::release() {
  {
    std::lock_guard lock(state_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ == 0) {
      owner_ = {};
      for (auto it = held_ranks.rbegin(); it != held_ranks.rend(); ++it) {
        if (*it == rank_) {
          held_ranks.erase(std::next(it).base());
          break;
        }
      }
      free_.notify_one();
    }
  }
  if (backing_release_) backing_release_();
}

bool ranked_mutex::held_by_me() const {
  std::lock_guard lock(state_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

}  // namespace usb
