// The time entry of a time key: a 90 x 40 component with a digits-only
// editor (at most 6) and the unit "ms", shown modally with showModalAt.
// Return confirms and closes; Escape or losing the focus closes without
// confirming. The close is posted, so the editor's callback has returned
// before the modal loop ends. The editor takes the keys as soon as the
// window has the focus. A focus loss counts when the window still
// lacks the focus as the posted check runs: a window manager takes it away
// and gives it back while it maps a new window. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TimeInputWindow : public juce::Component,
                        private juce::TextEditor::Listener,
                        private juce::MessageListener,
                        private juce::Timer {
public:
  static constexpr int kWidth = 90;
  static constexpr int kHeight = 40;

  TimeInputWindow();
  ~TimeInputWindow() override;

  juce::TextEditor& getEditor() { return editor; }
  bool isConfirmed() const { return confirmed; }
  // The entered number of milliseconds; 0 when empty.
  int getMilliseconds() const { return editor.getText().getIntValue(); }
  static juce::Colour textColour() { return juce::Colour(0, 155, 255); }

  void paint(juce::Graphics& g) override;
  void parentHierarchyChanged() override;

private:
  enum Message { checkFocus, close };
  // Gives the editor the keys once the window has the focus.
  void timerCallback() override;
  void textEditorReturnKeyPressed(juce::TextEditor&) override;
  void textEditorEscapeKeyPressed(juce::TextEditor&) override;
  void textEditorFocusLost(juce::TextEditor&) override;
  void handleMessage(const juce::Message& message) override;

  juce::TextEditor editor;
  bool confirmed = false;
  bool closing = false;
};
