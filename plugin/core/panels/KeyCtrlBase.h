// The push controls: pressed by a left click on the enabled control, acting
// when the button is released over the control.
#pragma once

#include "plugin/core/panels/CtrlBase.h"

class KeyCtrlBase : public CtrlBase {
public:
  using CtrlBase::CtrlBase;

  void mouseDown(const juce::MouseEvent& e) override {
    if (startsGesture(e)) press(e);
  }
  void mouseUp(const juce::MouseEvent& e) override {
    if (!pressed) return;
    pressed = false;
    if (hitTest(e.x, e.y)) release();
  }
  bool isPressed() const { return pressed; }

protected:
  virtual void press(const juce::MouseEvent&) { pressed = true; }
  virtual void release() {}
  // Frame 1 while pressed.
  std::int64_t pressedFrame() const { return clampFrame(pressed ? 1 : 0); }
  // Ctrl+click where the description allows it sets the default and ends
  // the gesture: the release must not step away from it again.
  void pressOrReset(const juce::MouseEvent& e) {
    if (!ctrlClickResets(e)) {
      pressed = true;
      return;
    }
    setValue(defaultValue);
    reportValueChanged();
  }
  void setAndReport(std::int64_t step) {
    setValue(step);
    reportValueChanged();
  }

  bool pressed = false;
};

// A foot switch ("PushKey", kind 2): a release over it toggles 0 and 1.
class FootSW : public KeyCtrlBase {
public:
  explicit FootSW(const ControlDescription& described) : KeyCtrlBase(footSwitch, described, 1) {}
  std::int64_t frameIndex() const override { return pressedFrame(); }

protected:
  void release() override { setAndReport(1 - std::int64_t{value}); }
};

// An image key ("ImgKey", kind 5): each click steps the value up, wrapping
// to 0 after the last step.
class ImgKey : public KeyCtrlBase {
public:
  explicit ImgKey(const ControlDescription& described) : KeyCtrlBase(image, described, 0) {}
  std::int64_t frameIndex() const override { return valueFrame(); }

protected:
  void press(const juce::MouseEvent& e) override { pressOrReset(e); }
  void release() override { setAndReport(value + 1 > steps ? 0 : std::int64_t{value} + 1); }
};

// A toggle switch ("Toggle", kind 8): a click selects its "ParamOfIndex";
// lit while the value is that step.
class ToggleSW : public KeyCtrlBase {
public:
  explicit ToggleSW(const ControlDescription& described) : KeyCtrlBase(toggle, described, 1), paramOfIndex(described.paramOfIndex) {}
  std::int64_t frameIndex() const override { return clampFrame(value == paramOfIndex ? 1 : 0); }
  void setParamOfIndex(std::int32_t index) { paramOfIndex = index; }
  std::int32_t getParamOfIndex() const { return paramOfIndex; }

protected:
  void press(const juce::MouseEvent& e) override { pressOrReset(e); }
  void release() override { setAndReport(paramOfIndex); }

private:
  std::int32_t paramOfIndex;
};

// A tap key ("Tap", kind 9): a press over it reports a tap.
class YTap : public KeyCtrlBase {
public:
  explicit YTap(const ControlDescription& described) : KeyCtrlBase(tapKey, described, 1) {}
  std::int64_t frameIndex() const override { return pressedFrame(); }

protected:
  void press(const juce::MouseEvent& e) override {
    if (!hitTest(e.x, e.y)) return;
    pressed = true;
    reportPressed();
  }
};

// An increment key ("IncKey", kind 10): each click adds "Delta", wrapping
// below 0 to the last step and past the last step to 0.
class IncKey : public KeyCtrlBase {
public:
  explicit IncKey(const ControlDescription& described) : KeyCtrlBase(incrementKey, described, 1), delta(described.delta) {}
  std::int64_t frameIndex() const override { return pressedFrame(); }

protected:
  void release() override {
    const std::int64_t next = std::int64_t{value} + delta;
    setAndReport(next < 0 ? steps : next > steps ? 0 : next);
  }

private:
  std::int32_t delta;
};

// A time entry key ("NInputKey", kind 11): a click opens the time entry at
// the mouse; a confirmed time above 0 ms goes to the listener in seconds.
class TimeInputBtn : public KeyCtrlBase {
public:
  explicit TimeInputBtn(const ControlDescription& described) : KeyCtrlBase(timeInput, described, 1) {}
  std::int64_t frameIndex() const override { return pressedFrame(); }
  void mouseUp(const juce::MouseEvent& e) override;
};
