// The expected picture of a window or section, composed at run time from the
// project's own artwork at the places the layout gives (never a committed
// screenshot), with masks over what the test does not pin (glyphs, moving
// needles, stand-ins). A drawn or captured picture matches when, on the
// pixels outside the masks, at least the given share differs by no more
// than the tolerance in every channel. Any thread.
#pragma once

#include <vector>

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace yelt::test {

class ReferencePicture {
public:
  ReferencePicture(int width, int height, juce::Colour background = juce::Colours::black);

  // The picture at (x, y), drawn over what is there (its alpha blends).
  void draw(const juce::Image& picture, int x, int y);
  // The part `source` of the picture, at `at`.
  void drawPart(const juce::Image& picture, juce::Rectangle<int> source, juce::Point<int> at);
  // The part `source` of the picture scaled into `into` (the class
  // library's default resampling, as a section's scaled draw).
  void drawScaled(const juce::Image& picture, juce::Rectangle<int> source, juce::Rectangle<int> into);
  void fill(juce::Rectangle<int> area, juce::Colour colour);
  // Pixels there are not compared.
  void mask(juce::Rectangle<int> area);

  const juce::Image& image() const { return picture; }
  bool isMasked(int x, int y) const;

private:
  juce::Image picture;
  std::vector<juce::Rectangle<int>> masks;
};

// Per channel at most `tolerance` on at least `share` of the unmasked pixels;
// the failure names the count, the area holding every pixel out of
// tolerance, the worst pixel and its colours, and saves the captured, the
// expected and a difference picture (out of tolerance red, within it grey,
// masked blue) as `name`-actual.png, -expected.png and -diff.png in the
// running test's output folder (see testOutputFolder).
::testing::AssertionResult matchesReference(const juce::Image& actual, const ReferencePicture& expected, int tolerance = 8,
                                            double share = 0.99, const juce::String& name = "picture");

// The running test's folder for what it leaves behind: under
// $YELT_TEST_OUTPUT, else test-output in the working directory (the suite's
// build folder under CTest), one folder per test ("Suite.Test", with "/"
// of parameterised names as "_"). Made when asked for.
juce::File testOutputFolder();

}  // namespace yelt::test
