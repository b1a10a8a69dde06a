// What the device-change watcher tells: a device interface arrived or went.
// Called on the message thread.
#pragma once

class DevConnectionListener {
public:
  virtual ~DevConnectionListener() = default;
  virtual void onDeviceChanged() = 0;
};
