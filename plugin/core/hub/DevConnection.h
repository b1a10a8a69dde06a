// The hub's device-change watcher: a listener of the notification window
// that tells the hub when WM_DEVICECHANGE (any kind) arrives; other window
// messages are ignored.
//
// Threads: made and deleted on whichever thread makes or deletes the hub;
// its window side (registering with the notification window, which creates
// it, and leaving it) always runs on the message thread, posted there
// without waiting when another thread asks. Deleting detaches the hub at
// once under the connection's lock, which is also held while the hub is
// told, so no notice reaches a hub being deleted.
#pragma once

#include <memory>

#include "plugin/core/hub/DevConnectionListener.h"
#include "plugin/core/hub/MultiInstance.h"

class DevConnection : public HubPart {
public:
  explicit DevConnection(DevConnectionListener& hub);
  ~DevConnection() override;

  DevConnection(const DevConnection&) = delete;
  DevConnection& operator=(const DevConnection&) = delete;

private:
  class Port;
  std::shared_ptr<Port> port;
};
