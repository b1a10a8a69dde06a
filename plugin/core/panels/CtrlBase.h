// A control on an effect panel: a knob, switch, slider, lamp or button bound
// to one step-valued parameter of the panel's item (sometimes to a second).
// It is no window: it holds its rectangle, value and images, answers hit
// tests, takes the mouse events its panel's section hands it, draws itself
// into the graphics it is given and reports gestures to its listener.
// Frame images come from the type's archive through the image cache; a
// control keeps the frames it has drawn. Message thread only (or whichever
// one thread draws the panel).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/graph/ControlDescription.h"
#include "plugin/core/panels/DragAnchor.h"

class ListenerCtrlBase;

class CtrlBase {
public:
  enum Kind : std::int32_t {
    knob = 0,
    led = 1,
    footSwitch = 2,
    slider = 3,
    image = 5,
    toggle = 8,
    tapKey = 9,
    incrementKey = 10,
    timeInput = 11,
  };

  CtrlBase(Kind kind, const ControlDescription& described, std::int32_t defaultMaxFrame);
  virtual ~CtrlBase();
  CtrlBase(const CtrlBase&) = delete;
  CtrlBase& operator=(const CtrlBase&) = delete;

  // The frame the control shows for its state.
  virtual std::int64_t frameIndex() const = 0;
  virtual void mouseDown(const juce::MouseEvent&) {}
  virtual void mouseDrag(const juce::MouseEvent&) {}
  virtual void mouseUp(const juce::MouseEvent&) {}

  // The frame shown: 0 while the parameter has no steps.
  std::int64_t shownFrame() const { return steps <= 0 ? 0 : frameIndex(); }
  // The frame on screen differs from the one the state asks for.
  bool needsRedraw() const { return drawnFrame != shownFrame(); }

  bool hitTest(int x, int y) const;
  void draw(juce::Graphics& g);
  // Draws the part of the control inside clip; what the rest of its
  // rectangle shows is unchanged, so the drawn frame stays as it was.
  void drawPart(juce::Graphics& g, juce::Rectangle<int> clip);
  // A full draw straight into the rows of an RGB canvas, for a picture that
  // is opaque and exactly the control's size; false, with nothing written,
  // where that does not hold and a graphics context must draw it.
  bool copyInto(juce::Image& canvas);

  void setBounds(juce::Rectangle<int> bounds) { rect = bounds; }
  juce::Rectangle<int> getBounds() const { return rect; }
  void moveBy(int dx, int dy) { rect.translate(dx, dy); }
  void setListener(ListenerCtrlBase* newListener) { listener = newListener; }
  void setValue(std::int64_t step);
  std::int32_t getValue() const { return value; }
  void setValue2(std::int64_t step);
  std::int32_t getValue2() const { return value2; }
  std::int32_t getParamIndex() const { return paramIndex; }
  std::int32_t getParam2Index() const { return param2Index; }
  std::int32_t getControlIndex() const { return controlIndex; }
  Kind getKind() const { return kind; }
  std::int32_t getDefaultValue() const { return defaultValue; }
  std::int32_t getSteps() const { return steps; }
  std::int32_t getMaxFrame() const { return maxFrame; }
  const std::string& getImageName() const { return imageName; }
  std::int64_t getDrawnFrame() const { return drawnFrame; }
  bool isEnabled() const { return enabled; }
  bool isSubCtrl() const { return subCtrl; }
  bool isToolTipDisabled() const { return toolTipDisabled; }
  void addHitArea(const ControlHitArea& area) { hitAreas.push_back(area); }
  // The panel's opaque background, of which the control covers the part at
  // offset and nothing else covers: the control then draws that part and
  // its frame as one picture (kept for recent frames), so a redraw writes
  // its rectangle once.
  void setBackdrop(const juce::Image& background, juce::Point<int> offset);
  bool drawsBackdrop() const { return backdrop.isValid(); }

protected:
  // Prepares what currentImage answers for a frame.
  virtual void prepareImage(std::int64_t frame);
  virtual juce::Image currentImage() const { return preparedImage; }

  // The image "<imageName><frame as %02d>" of the type's archive.
  juce::Image frameImage(std::int64_t frame);
  // A frame number kept within 0..maxFrame.
  std::int64_t clampFrame(std::int64_t frame) const;
  // maxFrame x value / steps, in 64 bits.
  std::int64_t valueFrame() const;
  // A gesture starts with the left button on an enabled control.
  bool startsGesture(const juce::MouseEvent& e) const { return enabled && e.mods.isLeftButtonDown(); }
  bool ctrlClickResets(const juce::MouseEvent& e) const { return initWhenCtrlClick && e.mods.isCtrlDown(); }
  // Starts a knob or slider drag; ctrl+click resets to the default.
  void beginDrag(const juce::MouseEvent& e, DragAnchor& anchor);
  // Sets the value a gesture asks for; reports it when it changed.
  void changeValue(std::int64_t step);
  void reportValueChanged();
  void reportPressed();
  ListenerCtrlBase* getListener() const { return listener; }

  Kind kind;
  ListenerCtrlBase* listener = nullptr;
  std::string imageFolder;
  std::string imageName;
  juce::Rectangle<int> rect;
  juce::Point<float> centre;
  std::int32_t controlIndex;
  std::int32_t paramIndex;
  std::int32_t defaultValue;
  std::int32_t steps;
  std::int32_t value = 0;
  std::int32_t maxFrame;
  std::vector<ControlHitArea> hitAreas;
  bool subCtrl;
  bool toolTipDisabled;
  bool initWhenCtrlClick;
  bool enabled = true;
  std::int32_t param2Index;
  std::int32_t value2 = 0;
  std::int32_t steps2;

private:
  bool prepared = false;
  std::int64_t loadedFrame = -1;
  std::int64_t drawnFrame = -1;
  // The backdrop part with the frame's picture over it, or null when the
  // picture reaches outside the rectangle.
  juce::Image composite(std::int64_t frame, const juce::Image& picture);
  // What a full draw puts at the rectangle: the frame's picture, or its
  // composite over the backdrop.
  juce::Image pictureToDraw();

  juce::Image preparedImage;
  std::map<std::int64_t, juce::Image> frames;
  juce::Image backdrop;
  juce::Point<int> backdropOffset;
  std::map<std::int64_t, juce::Image> composites;
};
