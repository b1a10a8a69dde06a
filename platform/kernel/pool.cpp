/*
 * Numbers each kernel-side allocation request with one atomic counter and fails the request whose
 * number equals an armed target, then disarms it. Memory comes zeroed from calloc, and a second
 * counter tracks the blocks not yet freed.
 */
#include "platform/kernel/pool.h"

#include <atomic>
#include <cstdlib>

namespace platform::kernel {
namespace {

std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> failing_allocation{0};  // 0: none
std::atomic<int64_t> outstanding{0};

}  // namespace

bool pool_allocation_allowed() {
  const uint64_t number = ++allocations;
  uint64_t failing = failing_allocation.load();
  if (failing == 0 || number != failing) return true;
  // Disarms only if the target is still the one just matched, so a target armed meanwhile stays.
  failing_allocation.compare_exchange_strong(failing, 0);
  return false;
}

void* pool_allocate(size_t bytes, uint32_t) {
  if (!pool_allocation_allowed()) return nullptr;
  void* memory = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (memory != nullptr) ++outstanding;
  return memory;
}

void pool_free(void* memory) {
  if (memory == nullptr) return;
  --outstanding;
  std::free(memory);
}

// Arms an absolute number: with 10 asked for so far, n = 1 arms 11, so the next request fails.
void pool_fail_nth_allocation(uint64_t n) { failing_allocation = n == 0 ? 0 : allocations.load() + n; }

uint64_t pool_allocation_count() { return allocations.load(); }

int64_t pool_outstanding() { return outstanding.load(); }

}  // namespace platform::kernel
