// The assigner as the instance controller sees it: control events to apply,
// the hardware connection given up when another instance becomes active, and
// the unit model once the interface is identified. The instance's assigner
// implements it.
// Called on the thread that delivers the event: the audio thread (MIDI), a
// host thread (parameters) or the device library's thread (hardware).
#pragma once

#include "plugin/core/device/ControlEvent.h"

class ControlEventAssigner {
public:
  virtual ~ControlEventAssigner() = default;
  virtual void onControlEvent(const ControlEvent& event, ControlSource source) = 0;
  // Instance event 1: another instance took the hardware.
  virtual void dropConnection() = 0;
  // Instance event 3: 'H' for the M9v, 'I' for the P3.4e; other bytes ignored.
  virtual void setMachineModel(char model) = 0;
};
