#pragma once
// Process-wide objects created on first use under their own lock and deleted
// when the instance hub lets them go. A call made on the creating thread while
// the object is still being built answers null instead of deadlocking.

#include <atomic>
#include <mutex>

template <typename T>
class YLazySingleton {
 public:
  static T* getInstance() {
    if (T* existing = instance().load(std::memory_order_acquire)) return existing;
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (T* existing = instance().load(std::memory_order_relaxed)) return existing;
    if (creating()) return nullptr;
    creating() = true;
    T* created = nullptr;
    try {
      created = new T();
    } catch (...) {
      // A constructor that threw leaves nothing behind: the next call tries again.
      creating() = false;
      throw;
    }
    creating() = false;
    instance().store(created, std::memory_order_release);
    return created;
  }

  static T* getInstanceIfCreated() { return instance().load(std::memory_order_acquire); }

  static void deleteInstance() {
    std::lock_guard<std::recursive_mutex> guard(lock());
    delete instance().exchange(nullptr, std::memory_order_acq_rel);
  }

 private:
  static std::atomic<T*>& instance() {
    static std::atomic<T*> value{nullptr};
    return value;
  }
  static std::recursive_mutex& lock() {
    static std::recursive_mutex value;
    return value;
  }
  static bool& creating() {
    static bool value = false;
    return value;
  }
};
