// GIF files from our writer decode to the same pixels in JUCE's reader.

#include <random>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include "tools/artgen/gif_writer.h"

namespace {

artgen::gif_image randomImage(int width, int height, size_t colours, unsigned seed) {
  std::mt19937 random(seed);
  artgen::gif_image image;
  image.width = width;
  image.height = height;
  for (size_t i = 0; i < colours; ++i)
    image.palette.push_back({static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
  for (int i = 0; i < width * height; ++i) image.pixels.push_back(static_cast<uint8_t>(random() % colours));
  return image;
}

juce::Image decode(const std::vector<uint8_t>& gif) { return juce::ImageFileFormat::loadFrom(gif.data(), gif.size()); }

TEST(GifWriter, DecodesToTheSamePixels) {
  const struct {
    int width, height;
    size_t colours;
  } cases[] = {{1, 1, 2}, {24, 24, 4}, {16, 16, 5}, {37, 11, 256}, {300, 2, 3}};
  for (const auto& c : cases) {
    const auto image = randomImage(c.width, c.height, c.colours, static_cast<unsigned>(c.width * 7 + c.colours));
    const auto decoded = decode(artgen::encode_gif(image));
    ASSERT_EQ(decoded.getWidth(), c.width) << c.colours;
    ASSERT_EQ(decoded.getHeight(), c.height) << c.colours;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const auto expected = image.palette[image.pixels[static_cast<size_t>(y * c.width + x)]];
        const auto pixel = decoded.getPixelAt(x, y);
        ASSERT_EQ(pixel.getRed(), expected.red) << x << "," << y << " of " << c.width << "x" << c.height;
        ASSERT_EQ(pixel.getGreen(), expected.green);
        ASSERT_EQ(pixel.getBlue(), expected.blue);
      }
  }
}

TEST(GifWriter, TheTransparentColourHasNoAlpha) {
  auto image = randomImage(8, 8, 4, 1);
  image.transparent_index = 0;
  image.pixels[0] = 0;
  image.pixels[1] = 1;
  const auto decoded = decode(artgen::encode_gif(image));
  EXPECT_EQ(decoded.getPixelAt(0, 0).getAlpha(), 0);
  EXPECT_EQ(decoded.getPixelAt(1, 0).getAlpha(), 255);
}

TEST(GifWriter, InconsistentImagesGiveNoFile) {
  auto image = randomImage(4, 4, 4, 2);
  auto wrongSize = image;
  wrongSize.pixels.pop_back();
  auto outOfPalette = image;
  outOfPalette.pixels[3] = 4;
  auto onePaletteEntry = image;
  onePaletteEntry.palette.resize(1);
  for (const auto& bad : {wrongSize, outOfPalette, onePaletteEntry}) EXPECT_TRUE(artgen::encode_gif(bad).empty());
}

}  // namespace
