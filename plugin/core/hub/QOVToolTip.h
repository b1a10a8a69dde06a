// The process's one tooltip window: a borderless, always-on-top desktop
// window that the editor's sections place beside the mouse to show a
// control's value while the pointer rests on it or drags it. It joins the
// desktop the first time it is shown with a text and stays there, shown and
// hidden, until the process-wide objects go (YLazySingleton<QOVToolTip>,
// made and deleted by the instance hub on the message thread).
//
// Threads: the message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "plugin/core/hub/MultiInstance.h"

class QOVToolTip : public juce::Component {
public:
  static constexpr float kFontHeight = 14.0f;
  static constexpr float kMaxLineWidth = 400.0f;
  static constexpr int kExtraWidth = 8;
  static constexpr int kExtraHeight = 4;
  static constexpr int kOffsetFromMouse = 24;

  QOVToolTip();

  // Stores the text and sizes the window to its layout plus the margins.
  void setText(const juce::String& text);
  const juce::String& getText() const { return text; }
  // The top-left corner 24 pixels right of and below the screen point.
  void placeNear(int screenX, int screenY);
  // Nothing while shown or without text; joins the desktop the first time.
  void showTip();
  void hideTip();

  void paint(juce::Graphics& g) override;

  // The process's tooltip, or nullptr while no hub has made it.
  static QOVToolTip* ifCreated();

  // The hub's part that makes the process's tooltip on the message thread
  // and deletes it there when the hub goes.
  static std::unique_ptr<HubPart> makeHubPart();

private:
  juce::TextLayout layoutText() const;

  juce::String text;
};
