/*
 * A per-thread counter lets scopes nest; the thread counts as at dispatch level while any scope is
 * alive.
 */
#include "platform/usb/dispatch_level.h"

namespace platform::usb {

namespace {
thread_local int dispatch_depth = 0;
}

bool at_dispatch_level() { return dispatch_depth > 0; }
dispatch_level_scope::dispatch_level_scope() { ++dispatch_depth; }
dispatch_level_scope::~dispatch_level_scope() { --dispatch_depth; }

}  // namespace platform::usb
