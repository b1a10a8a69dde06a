// The splash the editor shows while it builds itself the first time in a
// process: a 446 x 281 picture with "Plugin version: " and the plug-in's
// version in its lower right, in a window of its own, always on top, that
// takes no focus. It stays up at least one second: `close` waits out the
// rest of it on the message thread, hides the window and deletes the
// splash (made with new, closed once). The clock is a seam so that tests
// see the waiting without spending it.
//
// Threads: the message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class YSplashClock {
 public:
  virtual ~YSplashClock() = default;
  virtual juce::uint32 milliseconds() = 0;
  virtual void sleep(int milliseconds) = 0;
};

class YSplash : public juce::Component {
 public:
  static constexpr int kMinimumShownMs = 1000;
  static constexpr const char* kVersionPrefix = "Plugin version: ";
  static constexpr int kPaintWaitMs = 2000;

  // The picture embedded in the plug-in (an invalid one shows nothing), on
  // the real clock or, for tests, another.
  explicit YSplash(juce::Image picture);
  YSplash(juce::Image picture, YSplashClock& clock);

  // Nothing without the picture or a display; else the window comes up and
  // paints at once.
  void show();
  // Waits until the splash was up a second, hides it and deletes it.
  void close();

  void paint(juce::Graphics& g) override;
  void broughtToFront() override;

 private:
  ~YSplash() override = default;

  juce::Image picture_;
  YSplashClock& clock_;
  juce::uint32 shownAt_ = 0;
  bool mapped_ = false;
  bool painted_ = false;
};
