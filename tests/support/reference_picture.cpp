/*
 * Builds an expected picture by painting images and fills onto an ARGB canvas and noting masked
 * rectangles; matchesReference then walks every pixel of a captured image against it. Masked
 * pixels are skipped, and the rest count as within or out of tolerance by their largest channel
 * gap. Along the way it gathers a difference image, the worst pixel and the box around every
 * out-of-tolerance pixel for the message. The three pictures are written to the test's output
 * folder only when the match fails.
 */
#include "tests/support/reference_picture.h"

#include <cstdlib>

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
  // Source and destination sizes are both the part's own, so the part is copied without scaling.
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
  // Masks may overlap; each pixel is tested against the masks in turn until one contains it.
  for (const auto& area : masks)
    if (area.contains(x, y)) return true;
  return false;
}

namespace {

// Colours of the difference picture: red for pixels out of tolerance, dark blue for masked ones.
const juce::Colour kOutOfTolerance(255, 0, 0), kMasked(0, 0, 160);

// Within tolerance: the captured pixel as a faint grey, so the picture
// still shows where things are.
juce::Colour faint(juce::Colour p) {
  // Brightness 0 to 1 maps to grey 64 to 128, so a black pixel gives 64 and a white one 128.
  const auto grey = static_cast<juce::uint8>(64 + p.getBrightness() * 64.0f);
  return juce::Colour(grey, grey, grey);
}

juce::String savePictures(const juce::Image& actual, const juce::Image& reference, const juce::Image& difference,
                          const juce::String& name) {
  const juce::File folder = testOutputFolder();
  juce::PNGImageFormat png;
  for (const auto& [suffix, picture] : {std::pair<const char*, const juce::Image*>{"-actual.png", &actual},
                                        {"-expected.png", &reference},
                                        {"-diff.png", &difference}}) {
    const juce::File file = folder.getChildFile(name + suffix);
    // The old file is deleted first because a juce::FileOutputStream opened on an existing file
    // writes after its end.
    file.deleteFile();
    juce::FileOutputStream out(file);
    // The first picture that cannot be written stops the rest, and the message names its file.
    if (!out.openedOk() || !png.writeImageToStream(*picture, out)) return "could not write " + file.getFullPathName();
  }
  return "pictures in " + folder.getFullPathName() + " (" + name + "-diff.png: red out of tolerance, blue masked)";
}

}  // namespace

juce::File testOutputFolder() {
  const char* root = std::getenv("YELT_TEST_OUTPUT");
  // An unset or empty YELT_TEST_OUTPUT falls back to test-output in the working directory.
  const juce::File base = root != nullptr && *root != 0 ? juce::File(root)
                                                         : juce::File::getCurrentWorkingDirectory().getChildFile("test-output");
  juce::String test = "no-test";
  // Outside a running test current_test_info() is null, so the folder is named no-test.
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    test = juce::String(info->test_suite_name()) + "." + info->name();
  // Parameterised test names contain '/', which would otherwise make nested folders.
  const juce::File folder = base.getChildFile(test.replaceCharacter('/', '_'));
  folder.createDirectory();
  return folder;
}

::testing::AssertionResult matchesReference(const juce::Image& actual, const ReferencePicture& expected, int tolerance,
                                            double share, const juce::String& name) {
  const juce::Image& reference = expected.image();
  if (!actual.isValid() || actual.getBounds() != reference.getBounds())
    return ::testing::AssertionFailure() << "size " << actual.getWidth() << " x " << actual.getHeight() << ", expected "
                                         << reference.getWidth() << " x " << reference.getHeight();
  juce::Image difference(juce::Image::RGB, reference.getWidth(), reference.getHeight(), false);
  long compared = 0, within = 0;
  // worst starts at -1, so the first compared pixel sets it even when its gap is 0.
  int worst = -1, worstX = 0, worstY = 0;
  juce::Rectangle<int> outside;  // holds every pixel out of tolerance
  for (int y = 0; y < reference.getHeight(); ++y) {
    for (int x = 0; x < reference.getWidth(); ++x) {
      const juce::Colour got = actual.getPixelAt(x, y);
      if (expected.isMasked(x, y)) {
        difference.setPixelAt(x, y, kMasked);
        continue;
      }
      ++compared;
      const int apart = colourDifference(got, reference.getPixelAt(x, y));
      if (apart <= tolerance) {
        ++within;
        difference.setPixelAt(x, y, faint(got));
      } else {
        difference.setPixelAt(x, y, kOutOfTolerance);
        const juce::Rectangle<int> here(x, y, 1, 1);
        // The first out-of-tolerance pixel starts the box, and each later one widens it to their
        // union.
        outside = outside.isEmpty() ? here : outside.getUnion(here);
      }
      if (apart > worst) {
        worst = apart;
        worstX = x;
        worstY = y;
      }
    }
  }
  if (compared == 0) return ::testing::AssertionFailure() << "every pixel is masked";
  // With 10000 compared pixels and share 0.99, at least 9900 must be within tolerance.
  const bool ok = static_cast<double>(within) >= share * static_cast<double>(compared);
  auto result = ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
  result << within << " of " << compared << " unmasked pixels within " << tolerance << "; worst " << worst << " at ("
         << worstX << ", " << worstY << "): " << actual.getPixelAt(worstX, worstY).toDisplayString(true) << " for "
         << reference.getPixelAt(worstX, worstY).toDisplayString(true);
  // getRight() and getBottom() are one past the box, so the printed ranges are inclusive.
  if (!outside.isEmpty())
    result << "; out of tolerance within x " << outside.getX() << ".." << outside.getRight() - 1 << ", y " << outside.getY()
           << ".." << outside.getBottom() - 1;
  // The pictures are written only when the match fails.
  if (!ok) result << "; " << savePictures(actual, reference, difference, name);
  return result;
}

}  // namespace yelt::test
