// The tint: the table of the fixed colours, premultiplied pixels limited to
// their alpha, only the given rectangle touched, and every red, green and
// blue combination against the sum in extended precision, truncated.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/editor/ColourMatrix.h"
#include "tests/plugin/juce_environment.h"

namespace {

using Rgba = std::array<int, 4>;

// Reads the stored components of one pixel directly, so a premultiplied pixel is seen exactly as
// held, alpha included.
Rgba argbAt(const juce::Image& image, int x, int y) {
  const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
  const auto* pixel = reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(x, y));
  return {pixel->getRed(), pixel->getGreen(), pixel->getBlue(), pixel->getAlpha()};
}

// One premultiplied pixel, tinted.
Rgba tinted(Rgba in) {
  juce::Image image(juce::Image::ARGB, 1, 1, false, juce::SoftwareImageType());
  {
    // The scope ends write access before the tint runs. PixelARGB takes alpha first, while Rgba
    // lists it last.
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    *reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(0, 0)) =
        juce::PixelARGB(static_cast<juce::uint8>(in[3]), static_cast<juce::uint8>(in[0]),
                        static_cast<juce::uint8>(in[1]), static_cast<juce::uint8>(in[2]));
  }
  applyColourMatrix(image, 1, 1);
  return argbAt(image, 0, 0);
}

// Each output channel is one row of the last test's matrix times the input red, green and blue,
// truncated and capped at 255 (and at the alpha for premultiplied pixels). For white, blue out is
// 0.488 x 255 = 124.4, which truncates to 124; red and green exceed 255 and are capped.
TEST(ColourMatrix, FixedColoursAndPremultipliedPixels) {
  const struct {
    Rgba in, out;
  } cases[] = {
      {{0, 0, 0, 255}, {0, 0, 0, 255}},
      {{255, 255, 255, 255}, {255, 255, 124, 255}},
      {{128, 128, 128, 255}, {254, 129, 62, 255}},
      {{255, 0, 0, 255}, {196, 100, 48, 255}},
      {{0, 0, 255, 255}, {136, 69, 33, 255}},
      // Premultiplied: each output at most the alpha, which stays.
      {{128, 128, 128, 128}, {128, 128, 62, 128}},
      {{100, 20, 0, 100}, {90, 46, 22, 100}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{40, 40, 40, 40}, {40, 40, 19, 40}},
  };
  // For half-alpha grey, red 1.989 x 128 and green 1.014 x 128 both exceed the alpha of 128 and
  // are held to it, while blue 0.488 x 128 = 62.5 truncates to 62.
  for (const auto& c : cases)
    EXPECT_EQ(tinted(c.in), c.out) << c.in[0] << "," << c.in[1] << "," << c.in[2] << " alpha " << c.in[3];
}

TEST(ColourMatrix, OnlyTheRectangleInsideTheImageChanges) {
  // An RGB image has no alpha, so every pixel is opaque and compares as a plain colour.
  juce::Image image(juce::Image::RGB, 6, 4, false, juce::SoftwareImageType());
  image.clear(image.getBounds(), juce::Colours::white);
  applyColourMatrix(image, 3, 2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(image.getPixelAt(x, y), x < 3 && y < 2 ? juce::Colour(255, 255, 124) : juce::Colours::white)
          << x << "," << y;
  // Larger than the image: the whole image, nothing beyond it.
  applyColourMatrix(image, 100, 100);
  // A request larger than the image tints up to its edge: the corner (5, 3), white until now,
  // takes the white result.
  EXPECT_EQ(image.getPixelAt(5, 3), juce::Colour(255, 255, 124));
  // A negative width changes nothing, so the corner keeps its value instead of being tinted a
  // second time.
  applyColourMatrix(image, -1, 5);
  EXPECT_EQ(image.getPixelAt(5, 3), juce::Colour(255, 255, 124));
}

// Every red, green and blue: the exact integers give what the sum in long
// double precision gives, truncated and limited to 255.
TEST(ColourMatrix, EveryColourMatchesExtendedPrecision) {
  // Rows are output red, green and blue; columns are input red, green and blue.
  const float matrix[3][3] = {{0.769f, 0.686f, 0.534f}, {0.393f, 0.349f, 0.272f}, {0.189f, 0.168f, 0.131f}};
  juce::Image image(juce::Image::ARGB, 256, 256, false, juce::SoftwareImageType());
  int mismatches = 0;
  // One red value per pass, with blue along x and green along y covering all 65536 of its
  // combinations. The image is rewritten each pass because the tint works in place.
  for (int red = 0; red < 256; ++red) {
    {
      juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
      for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b)
          *reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(b, g)) =
              juce::PixelARGB(255, static_cast<juce::uint8>(red), static_cast<juce::uint8>(g),
                              static_cast<juce::uint8>(b));
    }
    applyColourMatrix(image, 256, 256);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        const auto* pixel = reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(b, g));
        const int got[3] = {pixel->getRed(), pixel->getGreen(), pixel->getBlue()};
        for (int row = 0; row < 3; ++row) {
          const long double sum = static_cast<long double>(matrix[row][0]) * red +
                                  static_cast<long double>(matrix[row][1]) * g +
                                  static_cast<long double>(matrix[row][2]) * b;
          const int expected = std::min(255, static_cast<int>(sum));
          // Only the first five mismatches are reported, to bound the output, but the count still
          // includes every one.
          if (got[row] != expected && ++mismatches <= 5)
            ADD_FAILURE() << "(" << red << "," << g << "," << b << ") row " << row << ": " << got[row] << " not "
                          << expected;
        }
      }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
