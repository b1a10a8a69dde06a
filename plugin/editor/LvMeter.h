// A stereo bar meter of the signal bar (70 x 10): the input or the output
// level, left bar at the top, right below, each with a clip lamp that a
// reading of full scale lights and a click on the meter clears. It polls
// the controller every 20 ms (each paint restarts the timer); without a new
// reading a level decays by 0.8 a tick to 0. A tick repaints only when the
// bars or lamps it would draw differ from those last drawn, so an idle
// editor does not redraw its meters fifty times a second. Message thread
// only.
#pragma once

#include <array>
#include <optional>

#include "plugin/editor/QOVComponent.h"

// The bar's 32 steps: the linear amplitudes of -98, -72, -64, -56, -52, -48,
// -45 ... -18 (3 dB apart), -16, -14, -13 ... 0 dB (1 dB apart).
extern const std::array<float, 32> LevelMeterSteps;

class LvMeter : public QOVComponent, public juce::Timer {
public:
  enum Kind : int { input = 0, output = 1 };
  static constexpr int kTickMs = 20;

  LvMeter(EditorControllerLink& controller, int kind);
  ~LvMeter() override;

  // Twice the index of the first step above the level; 64 from 1.0 up.
  static int levelToBarWidth(float level);

  float getLeft() const { return left; }
  float getRight() const { return right; }
  bool isClipLeft() const { return clipLeft; }
  bool isClipRight() const { return clipRight; }

  void timerCallback() override;
  void paint(juce::Graphics& g) override;
  void mouseDown(const juce::MouseEvent& event) override;
  void mouseUp(const juce::MouseEvent& event) override;

private:
  // What a paint draws: the two bar widths and the two lamps.
  struct Drawn {
    int leftWidth = 0, rightWidth = 0;
    bool clipLeft = false, clipRight = false;
    bool operator==(const Drawn&) const = default;
  };
  Drawn toDraw() const;

  juce::Image background, bar;
  float left = 0.0f, right = 0.0f;
  const int kind;
  bool clipLeft = false, clipRight = false;
  bool pressedInside = false;
  std::optional<Drawn> drawn;  // none before the first paint
};
