// What the device link tells the instance hub: a control or state event
// (written into `event` just before `onDeviceEvent`) and the interface's
// identification. Both arrive on the device library's callback thread with
// the link's device lock held.
#pragma once

#include "plugin/core/device/ControlEvent.h"

class ListnerVendorIO {
public:
  virtual ~ListnerVendorIO() = default;
  virtual void onDeviceEvent() = 0;
  virtual void onDeviceIdentified() = 0;

  // kind 1..5 as ControlEvent; 6 version reported, 7 status report,
  // 8 a setting changed, 12 a 14-bit value.
  ControlEvent event;
};

// The pedal calibration dialog's side: the interface's answers to the
// calibration commands, called on the callback thread; they post and never
// wait for the message thread.
class ListnerVendorIOCalibration {
public:
  virtual ~ListnerVendorIOCalibration() = default;
  virtual void onCalibrationStepDone() = 0;
  virtual void onCalibrationSuccess() = 0;
  virtual void onCalibrationFailure() = 0;
};
