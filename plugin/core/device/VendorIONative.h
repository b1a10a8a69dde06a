// The plug-in's link to the connected interface over the device API
// library's system-exclusive channel: opens the channel, asks the interface
// who it is, keeps its reported state, turns its messages into events for
// the listener (the instance hub) and sends the plug-in's commands (status
// request, LEDs, pedal calibration). One per process; the hub makes it.
//
// Threads and locks: `open` and `close` run on the thread that makes or
// deletes the hub; the receive callback on the library's own thread; sends
// and readers on any thread. The device lock serialises open, close,
// receiving and the calibration listener; the listeners are called under it
// on the callback thread. The small lock guards the channel handle, the
// state and the texts; it is the innermost lock: nothing is taken and
// nothing waited for while it is held. Sends take only the small lock, since
// they run inside broadcasts that hold the hub's lock while the callback
// thread holds the device lock and waits for the hub's. `close` takes the
// handle out under both and destroys the channel after releasing them: the
// destroy waits for a callback in progress.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "plugin/core/device/SysexChannelApi.h"
#include "plugin/core/device/VendorIOLink.h"
#include "plugin/core/device/VendorMessages.h"

namespace VendorIO {

class VendorIONative : public VendorIOLink {
public:
  using ChannelLoader = std::function<SysexChannelApi()>;

  // The channel of the API library in the machine's system folder, looked
  // up at every open.
  explicit VendorIONative(ListnerVendorIO* listener);
  // The channel the loader gives (tests).
  VendorIONative(ListnerVendorIO* listener, ChannelLoader loader);
  ~VendorIONative() override;

  VendorIONative(const VendorIONative&) = delete;
  VendorIONative& operator=(const VendorIONative&) = delete;

  bool open() override;
  void close() override;
  bool isOpen() const override;

  void sendIdentityRequest() override;
  void requestDeviceStatus() override;
  void setLed(int indexAndState) override;
  void sendCalibrationStart() override;
  void sendCalibrationStep1() override;
  void sendCalibrationStep2() override;
  void sendCalibrationEnd() override;
  void setCalibrationListener(ListnerVendorIOCalibration* listener) override;

  VendorDeviceState deviceState() const override;
  void driverText(char (&text)[64]) const override;
  void firmwareText(char (&text)[64]) const override;

  // The channel's callback; `user` is the link.
  static void receiveCallback(vsapi_session* handle, std::uintptr_t user);

  // The largest message the kernel queues; a longer read is dropped.
  static constexpr int kReadBuffer = 128;
  static constexpr int kLargestQueued = 1024;

private:
  void receiveQueued();
  std::vector<std::vector<std::uint8_t>> readQueued(vsapi_session* handle, decltype(&ZOVOZUZ_recv_sysex) receive);
  void handleMessage(std::span<const std::uint8_t> message);
  void sendCommand(std::uint8_t command);
  void send(std::vector<std::uint8_t> message);
  std::uint8_t modelByte() const;

  ListnerVendorIO* const listener;
  const ChannelLoader loader;

  std::mutex deviceLock;
  ListnerVendorIOCalibration* calibrationListener = nullptr;  // under deviceLock

  mutable std::mutex smallLock;
  vsapi_session* channel = nullptr;
  SysexChannelApi api;
  VendorDeviceState state;
  char driverVersion[64] = {};
  char firmwareVersion[64] = {};
};

}  // namespace VendorIO
