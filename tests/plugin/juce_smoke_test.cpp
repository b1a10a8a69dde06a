// The JUCE build works end to end: components paint into images, images go
// through the system's PNG and JPEG codecs, GIF data decodes, and Windows font
// names find the Liberation fonts.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "platform/juce/font_substitution.h"
#include "tests/plugin/juce_environment.h"

namespace {

// Paints white, fills the left half orange, and draws black "Wg" centred in the right half using
// Arial.
class TwoToneComponent : public juce::Component {
 public:
  void paint(juce::Graphics& g) override {
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colour(0xff, 0x9b, 0x00));
    g.fillRect(0, 0, getWidth() / 2, getHeight());
    g.setColour(juce::Colours::black);
    g.setFont(juce::Font("Arial", 20.0f, juce::Font::plain));
    g.drawText("Wg", getWidth() / 2, 0, getWidth() / 2, getHeight(), juce::Justification::centred);
  }
};

juce::Image paintComponent() {
  TwoToneComponent component;
  // Null makes the component use the default look-and-feel, which the first test sets to the
  // font-mapping one.
  component.setLookAndFeel(nullptr);
  component.setSize(64, 32);
  return component.createComponentSnapshot(component.getLocalBounds(), false, 1.0f);
}

// Counts pixels in the area with brightness under 0.5; the test uses this to see that glyphs were
// drawn.
int darkPixels(const juce::Image& image, juce::Rectangle<int> area) {
  int dark = 0;
  for (int y = area.getY(); y < area.getBottom(); ++y)
    for (int x = area.getX(); x < area.getRight(); ++x)
      if (image.getPixelAt(x, y).getBrightness() < 0.5f) ++dark;
  return dark;
}

// Encodes with the given format, then decodes with whichever reader recognises the bytes. A failed
// write is reported, and the decode still runs.
juce::Image roundTrip(juce::ImageFileFormat& format, const juce::Image& image) {
  juce::MemoryOutputStream out;
  EXPECT_TRUE(format.writeImageToStream(image, out));
  return juce::ImageFileFormat::loadFrom(out.getData(), out.getDataSize());
}

TEST(JuceSmoke, ComponentPaintsIntoAnImageAndSurvivesPngAndJpeg) {
  platform::font_mapping_look_and_feel look;
  // The default is set only around painting and cleared before the look-and-feel object is
  // destroyed.
  juce::LookAndFeel::setDefaultLookAndFeel(&look);
  const auto painted = paintComponent();
  juce::LookAndFeel::setDefaultLookAndFeel(nullptr);

  ASSERT_EQ(painted.getWidth(), 64);
  EXPECT_EQ(painted.getPixelAt(4, 4).getARGB(), 0xffff9b00u);
  // Pixel (4,4) lies in the orange half. More than 10 dark pixels in the right half show that the
  // text rendered.
  EXPECT_GT(darkPixels(painted, {32, 0, 32, 32}), 10) << "the text drew no glyphs";

  juce::PNGImageFormat png;
  const auto fromPng = roundTrip(png, painted);
  ASSERT_TRUE(fromPng.isValid());
  // PNG is lossless, so the sampled pixels must match exactly.
  for (auto [x, y] : {std::pair{4, 4}, {40, 2}, {63, 31}})
    EXPECT_EQ(fromPng.getPixelAt(x, y).getARGB(), painted.getPixelAt(x, y).getARGB());

  juce::JPEGImageFormat jpeg;
  // JPEG is lossy even at top quality, so only the size is compared exactly, and the orange is
  // allowed to differ by 8 per channel.
  jpeg.setQuality(1.0f);
  const auto fromJpeg = roundTrip(jpeg, painted);
  ASSERT_TRUE(fromJpeg.isValid());
  EXPECT_EQ(fromJpeg.getBounds(), painted.getBounds());
  const auto orange = fromJpeg.getPixelAt(8, 16);
  EXPECT_NEAR(orange.getRed(), 0xff, 8);
  EXPECT_NEAR(orange.getGreen(), 0x9b, 8);
  EXPECT_NEAR(orange.getBlue(), 0x00, 8);
}

TEST(JuceSmoke, GifDataDecodes) {
  // 2x1 pixels, two-colour table (red, blue), LZW codes: clear, 0, 1, end.
  const unsigned char gif[] = {
      'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,
      0xff, 0x00, 0x00, 0x00, 0x00, 0xff,
      ',', 0, 0, 0, 0, 2, 0, 1, 0, 0,
      2, 2, 0x44, 0x0a, 0, ';'};
  const auto image = juce::ImageFileFormat::loadFrom(gif, sizeof gif);
  ASSERT_TRUE(image.isValid());
  EXPECT_EQ(image.getWidth(), 2);
  EXPECT_EQ(image.getPixelAt(0, 0).getARGB(), 0xffff0000u);
  EXPECT_EQ(image.getPixelAt(1, 0).getARGB(), 0xff0000ffu);
}

TEST(JuceSmoke, WindowsFontNamesMapToLiberation) {
  // Windows names map to Liberation families, and a Liberation name passes through unchanged.
  EXPECT_EQ(platform::substitute_font_name("Arial"), "Liberation Sans");
  EXPECT_EQ(platform::substitute_font_name("MS Shell Dlg"), "Liberation Sans");
  EXPECT_EQ(platform::substitute_font_name("Courier New"), "Liberation Mono");
  EXPECT_EQ(platform::substitute_font_name("Liberation Serif"), "Liberation Serif");

  // The mapping must also resolve to an installed typeface, not only to a name.
  const auto typeface = platform::typeface_for_font(juce::Font("Courier New", 12.0f, juce::Font::plain));
  ASSERT_NE(typeface, nullptr);
  EXPECT_EQ(typeface->getName(), "Liberation Mono");
}

}  // namespace
