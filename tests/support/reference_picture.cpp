#include "tests/support/reference_picture.h"

#include "tests/support/pixel_probes.h"

namespace yelt::test {

ReferencePicture::ReferencePicture(int width, int height, juce::Colour background)
    : picture(juce::Image::ARGB, width, height, true) {
  fill(picture.getBounds(), background);
}

void ReferencePicture::draw(const juce::Image& source, int x, int y) {
  juce::Graphics g(picture);
  g.drawImageAt(source, x, y);
}

void ReferencePicture::drawPart(const juce::Image& source, juce::Rectangle<int> part, juce::Point<int> at) {
  juce::Graphics g(picture);
  g.drawImage(source, at.x, at.y, part.getWidth(), part.getHeight(), part.getX(), part.getY(), part.getWidth(), part.getHeight());
}

void ReferencePicture::drawScaled(const juce::Image& source, juce::Rectangle<int> part, juce::Rectangle<int> into) {
  juce::Graphics g(picture);
  g.drawImage(source, into.getX(), into.getY(), into.getWidth(), into.getHeight(), part.getX(), part.getY(), part.getWidth(),
              part.getHeight());
}

void ReferencePicture::fill(juce::Rectangle<int> area, juce::Colour colour) {
  juce::Graphics g(picture);
  g.setColour(colour);
  g.fillRect(area);
}

void ReferencePicture::mask(juce::Rectangle<int> area) { masks.push_back(area); }

bool ReferencePicture::isMasked(int x, int y) const {
  for (const auto& area : masks)
    if (area.contains(x, y)) return true;
  return false;
}

::testing::AssertionResult matchesReference(const juce::Image& actual, const ReferencePicture& expected, int tolerance,
                                            double share) {
  const juce::Image& reference = expected.image();
  if (!actual.isValid() || actual.getBounds() != reference.getBounds())
    return ::testing::AssertionFailure() << "size " << actual.getWidth() << " x " << actual.getHeight() << ", expected "
                                         << reference.getWidth() << " x " << reference.getHeight();
  long compared = 0, within = 0;
  int worst = -1, worstX = 0, worstY = 0;
  for (int y = 0; y < reference.getHeight(); ++y) {
    for (int x = 0; x < reference.getWidth(); ++x) {
      if (expected.isMasked(x, y)) continue;
      ++compared;
      const int difference = colourDifference(actual.getPixelAt(x, y), reference.getPixelAt(x, y));
      if (difference <= tolerance) ++within;
      if (difference > worst) {
        worst = difference;
        worstX = x;
        worstY = y;
      }
    }
  }
  if (compared == 0) return ::testing::AssertionFailure() << "every pixel is masked";
  const bool ok = static_cast<double>(within) >= share * static_cast<double>(compared);
  auto result = ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
  return result << within << " of " << compared << " unmasked pixels within " << tolerance << "; worst " << worst << " at ("
                << worstX << ", " << worstY << "): " << actual.getPixelAt(worstX, worstY).toDisplayString(true) << " for "
                << reference.getPixelAt(worstX, worstY).toDisplayString(true);
}

}  // namespace yelt::test
