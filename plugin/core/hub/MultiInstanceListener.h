// An instance as the instance hub sees it: the part of its controller that
// is registered, compared when the hub picks the active instance, and told
// the hub's events. Events 1, 4 and 5 arrive on the message thread, 3 and 6
// on the device library's thread, always under the hub's registry lock.
#pragma once

#include "plugin/core/device/ControlEvent.h"

namespace InstanceEvent {
enum : int {
  activeChanged = 1,
  deviceIdentified = 3,
  patchListChanged = 4,
  bankFolderChanged = 5,
  hardwareControl = 6,
};
}  // namespace InstanceEvent

class MultiInstanceListener {
public:
  virtual ~MultiInstanceListener() = default;
  virtual void onInstanceEvent(int type, int arg) = 0;
  virtual void onHardwareControl(const ControlEvent& event) = 0;
};
