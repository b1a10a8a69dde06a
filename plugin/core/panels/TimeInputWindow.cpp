/*
 * Builds the time entry's editor and drives its close through posted messages. The key callbacks
 * set confirmed and closing and post a close, and a lost focus posts a check. handleMessage later
 * ends the top-level window's modal state with 1 when confirmed, else 0. A 20 ms timer runs while
 * the component has a parent and moves the keys to the editor.
 */
#include "plugin/core/panels/TimeInputWindow.h"

#include "platform/juce/font_substitution.h"

namespace {

constexpr int kFocusPollMs = 20;

// Carries checkFocus or close; handleMessage ignores any other message type.
struct TimeInputMessage : juce::Message {
  explicit TimeInputMessage(int messageKind) : kind(messageKind) {}
  int kind;
};

}  // namespace

TimeInputWindow::TimeInputWindow() {
  setSize(kWidth, kHeight);
  editor.setBounds(0, 0, 52, 40);
  // Six digits at most keep the entry at 999999 ms or less, well within an int.
  editor.setInputRestrictions(6, "0123456789");
  editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::black);
  editor.setColour(juce::TextEditor::textColourId, textColour());
  editor.setColour(juce::TextEditor::highlightColourId, textColour());
  editor.setColour(juce::CaretComponent::caretColourId, textColour());
  editor.setColour(juce::TextEditor::highlightedTextColourId, juce::Colours::black);
  editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
  editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
  editor.setColour(juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
  editor.addListener(this);
  addAndMakeVisible(editor);
}

TimeInputWindow::~TimeInputWindow() {
  // The timer and the listener are detached before the members go, so no callback reaches a
  // half-destroyed window.
  stopTimer();
  editor.removeListener(this);
}

void TimeInputWindow::paint(juce::Graphics& g) {
  g.setColour(textColour());
  g.setFont(juce::Font(platform::substitute_font_name("Arial"), 15.0f, juce::Font::plain));
  g.drawText("ms", 58, 2, 21, 35, juce::Justification::centredLeft, false);
}

void TimeInputWindow::parentHierarchyChanged() {
  // Polling starts once the window is placed in a hierarchy and stops when it leaves.
  if (getParentComponent()) startTimer(kFocusPollMs);
  else stopTimer();
}

void TimeInputWindow::timerCallback() {
  // After a close is posted, the timer has nothing left to do.
  if (closing) {
    stopTimer();
    return;
  }
  juce::ComponentPeer* peer = getPeer();
  const bool windowFocused = peer && peer->isFocused();
  if (editor.hasKeyboardFocus(false)) {
    // The system may take the window's focus without telling the editor.
    if (!windowFocused) postMessage(new TimeInputMessage(checkFocus));
    return;
  }
  if (windowFocused && editor.isShowing()) editor.grabKeyboardFocus();
}

void TimeInputWindow::textEditorReturnKeyPressed(juce::TextEditor&) {
  if (closing) return;
  // Setting closing makes a repeated Return or a later Escape do nothing.
  confirmed = true;
  closing = true;
  postMessage(new TimeInputMessage(close));
}

void TimeInputWindow::textEditorEscapeKeyPressed(juce::TextEditor&) {
  if (closing) return;
  closing = true;
  postMessage(new TimeInputMessage(close));
}

void TimeInputWindow::textEditorFocusLost(juce::TextEditor&) {
  // The loss is only checked later, since the window may regain the focus first.
  if (!closing) postMessage(new TimeInputMessage(checkFocus));
}

void TimeInputWindow::handleMessage(const juce::Message& message) {
  const auto* timeMessage = dynamic_cast<const TimeInputMessage*>(&message);
  if (!timeMessage) return;
  juce::Component* window = getTopLevelComponent();
  if (timeMessage->kind == checkFocus) {
    if (closing) return;
    juce::ComponentPeer* peer = getPeer();
    // With the window focused, the editor gets the keys back; otherwise the loss counts as Escape.
    if (peer && peer->isFocused()) {
      if (editor.hasKeyboardFocus(false)) return;
      editor.grabKeyboardFocus();
      return;
    }
    textEditorEscapeKeyPressed(editor);
    return;
  }
  // A close is acted on only when the top-level window is a component other than this one and is
  // currently modal.
  if (window && window != this && window->isCurrentlyModal(false)) window->exitModalState(confirmed ? 1 : 0);
}
