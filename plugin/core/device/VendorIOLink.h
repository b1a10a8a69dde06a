// The plug-in's link to the connected interface as its users see it: the
// hub opens and closes it, the assigner lights LEDs, the calibration dialog
// leads the pedal calibration, the hardware-unit view reads the state.
// `VendorIO::VendorIONative` is the real one; tests put fakes behind it.
// Sends may come from any thread and never wait for a plug-in lock.
#pragma once

#include "plugin/core/device/ListnerVendorIO.h"

namespace VendorIO {

// The interface's state as last reported; all zero when the link opens.
struct VendorDeviceState {
  int model = 0;  // 0 not identified, 1 M9v ('H'), 2 P3.4e ('I')
  char version[4] = {};
  int setting0 = 0;
  int setting1 = 0;
  int setting2 = 0;
  int setting3 = 0;
  int smallPedal = 0;
  int smallSwitch = 0;
  int largePedal = 0;
};

class VendorIOLink {
public:
  virtual ~VendorIOLink() = default;

  virtual bool open() = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;

  virtual void sendIdentityRequest() = 0;
  virtual void requestDeviceStatus() = 0;
  // LED index in the high byte, 0x7F on or 0x00 off in the low byte.
  virtual void setLed(int indexAndState) = 0;
  virtual void sendCalibrationStart() = 0;
  virtual void sendCalibrationStep1() = 0;
  virtual void sendCalibrationStep2() = 0;
  virtual void sendCalibrationEnd() = 0;
  virtual void setCalibrationListener(ListnerVendorIOCalibration* listener) = 0;

  // Copies taken under the link's lock, for the views and the assigner.
  virtual VendorDeviceState deviceState() const = 0;
  virtual void driverText(char (&text)[64]) const = 0;
  virtual void firmwareText(char (&text)[64]) const = 0;
};

}  // namespace VendorIO
