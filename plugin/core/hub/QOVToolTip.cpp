/*
 * A floating tooltip window sized to its text. setText lays the text out with balanced line
 * lengths up to kMaxLineWidth and resizes the window, placeNear offsets it from the cursor, and
 * showTip puts it on the desktop the first time it is shown. The hub part creates and deletes the
 * single instance on the message thread.
 */
#include "plugin/core/hub/QOVToolTip.h"

#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/foundation/YMessageThread.h"

namespace {

const juce::Colour kBackground(238, 238, 187);
const juce::Colour kOutline = juce::Colours::black.withAlpha(static_cast<juce::uint8>(76));

// Creation and deletion are both posted to the message thread, where juce components are made and
// destroyed.
struct ToolTipPart final : HubPart {
  ToolTipPart() {
    runOnMessageThread([] { YLazySingleton<QOVToolTip>::getInstance(); });
  }
  ~ToolTipPart() override {
    runOnMessageThread([] { YLazySingleton<QOVToolTip>::deleteInstance(); });
  }
};

}  // namespace

QOVToolTip::QOVToolTip() { setAlwaysOnTop(true); }

QOVToolTip* QOVToolTip::ifCreated() { return YLazySingleton<QOVToolTip>::getInstanceIfCreated(); }

// Shared by setText and paint, so the painted text wraps exactly as the window's size was
// computed.
juce::TextLayout QOVToolTip::layoutText() const {
  juce::AttributedString attributed;
  attributed.append(text, juce::Font(kFontHeight, juce::Font::plain), juce::Colours::black);
  attributed.setJustification(juce::Justification::left);
  juce::TextLayout layout;
  layout.createLayoutWithBalancedLineLengths(attributed, kMaxLineWidth);
  return layout;
}

void QOVToolTip::setText(const juce::String& newText) {
  text = newText;
  const juce::TextLayout layout = layoutText();
  setSize(static_cast<int>(layout.getWidth()) + kExtraWidth, static_cast<int>(layout.getHeight()) + kExtraHeight);
}

void QOVToolTip::placeNear(int screenX, int screenY) {
  setTopLeftPosition(screenX + kOffsetFromMouse, screenY + kOffsetFromMouse);
}

// An empty tip is never shown; the desktop peer is created on the first show and reused by later
// ones.
void QOVToolTip::showTip() {
  if (isVisible() || text.isEmpty()) return;
  if (!isOnDesktop())
    addToDesktop(juce::ComponentPeer::windowIsTemporary);  // no title bar, no task-bar entry
  setVisible(true);
}

void QOVToolTip::hideTip() {
  if (isVisible()) setVisible(false);
}

void QOVToolTip::paint(juce::Graphics& g) {
  g.fillAll(kBackground);
  g.setColour(kOutline);
  g.drawRect(getLocalBounds(), 1);
  juce::TextLayout layout = layoutText();
  const auto bounds = getLocalBounds().toFloat();
  layout.draw(g, bounds.withSizeKeepingCentre(layout.getWidth(), layout.getHeight()));
}

std::unique_ptr<HubPart> QOVToolTip::makeHubPart() { return std::make_unique<ToolTipPart>(); }
