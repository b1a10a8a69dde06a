#pragma once
// The editor's mouse cursors: kind 0 the normal arrow, 1 a pen, 2 a grabbing
// hand, 3 an open hand, 4 a pointing hand, 5 "not allowed". Two sets made
// from the same images: callers set the alternate cursor and then the main
// one, so the change shows even when the component already has that kind.
// A process-wide lazy singleton.

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

class YCursors {
 public:
  static constexpr int kindCount = 6;

  YCursors();
  ~YCursors();

  // Kinds outside 1..5 give the normal arrow.
  juce::MouseCursor getCursor(int kind) const;
  juce::MouseCursor getAlternateCursor(int kind) const;

 private:
  std::array<juce::MouseCursor, kindCount> main_;
  std::array<juce::MouseCursor, kindCount> alternate_;
};
