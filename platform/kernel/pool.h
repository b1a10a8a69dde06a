#pragma once
// Pool memory of the kernel side, with fault injection: a test makes the
// N-th allocation from now fail to reach the out-of-memory paths. Memory
// comes back zeroed.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace platform::kernel {

// Null when the allocation fails (or is made to fail).
void* pool_allocate(size_t bytes, uint32_t tag);
void pool_free(void* memory);

// Every allocation of the kernel side (pool and mapped memory) asks here
// first; false means it must fail.
bool pool_allocation_allowed();

// Makes the n-th allocation from now fail (1: the next one); 0 turns it off.
void pool_fail_nth_allocation(uint64_t n);
// Allocations asked for so far (failed ones included) and blocks not freed yet.
uint64_t pool_allocation_count();
int64_t pool_outstanding();

template <class T, class... Args>
T* pool_new(uint32_t tag, Args&&... args) {
  void* memory = pool_allocate(sizeof(T), tag);
  if (memory == nullptr) return nullptr;
  return new (memory) T(std::forward<Args>(args)...);
}

template <class T>
void pool_delete(T* object) {
  if (object == nullptr) return;
  object->~T();
  pool_free(object);
}

}  // namespace platform::kernel
