#include "plugin/editor/YSplash.h"

#include "plugin/core/foundation/YInstallFolders.h"

namespace {

class RealClock : public YSplashClock {
 public:
  juce::uint32 milliseconds() override { return juce::Time::getMillisecondCounter(); }
  void sleep(int milliseconds) override { juce::Thread::sleep(milliseconds); }
};

YSplashClock& realClock() {
  static RealClock clock;
  return clock;
}

const juce::Rectangle<int> kVersionArea(0, 244, 424, 14);

}  // namespace

YSplash::YSplash(juce::Image picture) : YSplash(std::move(picture), realClock()) {}

YSplash::YSplash(juce::Image picture, YSplashClock& clock) : picture_(std::move(picture)), clock_(clock) {
  setOpaque(true);
}

void YSplash::show() {
  // A process without a display (a headless test) has no desktop to show it on.
  if (!picture_.isValid() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr) return;
  setName("QOV");
  setAlwaysOnTop(true);
  centreWithSize(picture_.getWidth(), picture_.getHeight());
  // Made a window while still hidden: making it takes a while, and a window
  // mapped meanwhile would show black.
  addToDesktop(juce::ComponentPeer::windowHasDropShadow);
  setVisible(true);
  toFront(false);
  // The pending messages run until the picture is painted on the mapped
  // window (the peer tells when the window manager mapped it; what is drawn
  // before that is lost), since the editor's construction then holds the
  // message thread.
  mapped_ = painted_ = false;
  const juce::uint32 giveUpAt = juce::Time::getMillisecondCounter() + kPaintWaitMs;
  while (!painted_ && juce::Time::getMillisecondCounter() < giveUpAt)
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  shownAt_ = clock_.milliseconds();
}

void YSplash::close() {
  if (isVisible()) {
    const auto shownFor = static_cast<int>(clock_.milliseconds() - shownAt_);
    if (shownFor < kMinimumShownMs) clock_.sleep(kMinimumShownMs - shownFor);
    setVisible(false);
  }
  delete this;
}

void YSplash::broughtToFront() {
  mapped_ = true;  // the peer says so when the window is mapped
}

void YSplash::paint(juce::Graphics& g) {
  painted_ = painted_ || mapped_;
  g.setOpacity(1.0f);
  g.drawImageAt(picture_, 0, 0);
  g.setColour(juce::Colours::white);
  g.setFont(juce::Font("Arial", 12.5f, juce::Font::plain));
  g.drawText(kVersionPrefix + getPluginVersion(), kVersionArea, juce::Justification::bottomRight, false);
}
