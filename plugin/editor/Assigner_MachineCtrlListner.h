// What a unit picture's switches and pedal tell the picture.
#pragma once

class Assigner_MachineCtrlListner {
public:
  virtual ~Assigner_MachineCtrlListner() = default;
  virtual void switchPressed(int index) = 0;
  virtual void switchReleased(int index) = 0;
  virtual void pedalMoved(int value) = 0;
};
