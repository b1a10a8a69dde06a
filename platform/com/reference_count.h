#pragma once
// What every object of a server repeats: its reference count (atomic, any
// thread) and the answer of QueryInterface for an interface it has.

#include <atomic>

#include "platform/com/unknown.h"

namespace platform::com {

class reference_count {
 public:
  ULONG add() { return count_.fetch_add(1) + 1; }
  // The count left; the caller deletes its object at 0.
  ULONG release() { return count_.fetch_sub(1) - 1; }
  // Adds one only while the object is alive (the count is not 0).
  bool try_add() {
    ULONG now = count_.load();
    while (now != 0)
      if (count_.compare_exchange_weak(now, now + 1)) return true;
    return false;
  }

 private:
  std::atomic<ULONG> count_{1};
};

// QueryInterface's answers: the interface with one more reference, or none.
inline HRESULT give_interface(IUnknown* object, void* interface_pointer, void** out) {
  *out = interface_pointer;
  object->AddRef();
  return S_OK;
}
inline HRESULT no_interface(void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}

}  // namespace platform::com
