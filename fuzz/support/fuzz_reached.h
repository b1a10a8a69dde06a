#pragma once
// What a fuzz target tells its runner. A set-up that fails aborts with its
// reason: a target that returned at once would fuzz nothing and still pass.
// reached() counts the inputs handed to the code the target names; the
// test build's replay fails when none of a target's stored inputs got that
// far. Any thread may call it.

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace fuzz_support {

inline void require_set_up(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz target set-up failed: %s\n", what);
  std::abort();
}

// One count per process, shared by the target and the replay's main.
inline std::atomic<std::size_t>& reached_count() {
  static std::atomic<std::size_t> count{0};
  return count;
}

inline void reached() { reached_count().fetch_add(1, std::memory_order_relaxed); }

}  // namespace fuzz_support
