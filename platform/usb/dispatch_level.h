#pragma once
// Marks the running thread as being at dispatch level while the bus calls a
// completion routine, as the real bus does.

namespace platform::usb {

bool at_dispatch_level();

class dispatch_level_scope {
 public:
  dispatch_level_scope();
  ~dispatch_level_scope();
  dispatch_level_scope(const dispatch_level_scope&) = delete;
  dispatch_level_scope& operator=(const dispatch_level_scope&) = delete;
};

}  // namespace platform::usb
