/*
 * Stores the installed check in one atomic pointer; check_can_block calls it when set, otherwise
 * does nothing.
 */
#include "platform/core/blocking_check.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<blocking_check> installed_check{nullptr};
}

void set_blocking_check(blocking_check check) { installed_check.store(check); }

void check_can_block(const char* operation) {
  if (blocking_check check = installed_check.load()) check(operation);
}

}  // namespace platform
