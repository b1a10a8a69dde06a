// The editor's artwork: every picture of the manifest is compiled in and
// decodes at its size, with its alpha and its probe colour, as its recipe
// draws it today (no picture left behind its manifest line); nothing else
// is compiled in; and the manifest refuses what would make a picture
// ambiguous.
#include <gtest/gtest.h>

#include "plugin/editor/EditorArtwork.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/reference_picture.h"
#include "tools/artgen/artwork_manifest.h"
#include "tools/artgen/artwork_recipes.h"

namespace {

std::vector<artgen::picture_entry> manifestEntries() {
  std::vector<artgen::picture_entry> entries;
  std::string error;
  const auto text = juce::File(YELT_EDITOR_ARTWORK_MANIFEST).loadFileAsString().toStdString();
  EXPECT_TRUE(artgen::parse_manifest(text, entries, error)) << error;
  return entries;
}

TEST(EditorArtwork, EveryListedPictureDecodesAtItsSizeWithItsProbeColour) {
  const auto entries = manifestEntries();
  ASSERT_FALSE(entries.empty());
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.name);
    const juce::Image picture = EditorArtwork::image(entry.name);
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.getWidth(), entry.width);
    EXPECT_EQ(picture.getHeight(), entry.height);
    EXPECT_EQ(picture.hasAlphaChannel(), entry.alpha);
    const auto probe = juce::Colour(0xff000000u | entry.probe_rgb);
    // JPEG keeps a uniform 16 x 16 block within a few steps.
    EXPECT_LE(yelt::test::colourDifference(yelt::test::pixel(picture, entry.probe_x, entry.probe_y), probe),
              entry.format == "jpeg" ? 8 : 0);
  }
}

TEST(EditorArtwork, EveryCompiledInPictureIsWhatItsRecipeDraws) {
  for (const auto& entry : manifestEntries()) {
    juce::Image drawn;
    std::string error;
    ASSERT_TRUE(artgen::draw_picture(entry, drawn, error)) << error;
    yelt::test::ReferencePicture expected(entry.width, entry.height, juce::Colours::transparentBlack);
    expected.draw(drawn, 0, 0);
    EXPECT_TRUE(yelt::test::matchesReference(EditorArtwork::image(entry.name), expected)) << entry.name;
  }
}

// The comparison the picture tests make: a failure names the area out of
// tolerance and leaves the captured, expected and difference pictures in
// the test's output folder, the difference red just there and blue where
// masked.
TEST(ReferencePicture, AFailureNamesWhereItDiffersAndLeavesTheDifferencePicture) {
  const juce::File folder = juce::File::createTempFile("picture-output");
  ASSERT_EQ(setenv("YELT_TEST_OUTPUT", folder.getFullPathName().toRawUTF8(), 1), 0);
  yelt::test::ReferencePicture expected(40, 30, juce::Colours::grey);
  expected.mask({0, 0, 10, 30});
  juce::Image actual(juce::Image::RGB, 40, 30, true);
  {
    juce::Graphics g(actual);
    g.fillAll(juce::Colours::grey);
    g.setColour(juce::Colours::white);
    g.fillRect(0, 0, 10, 30);  // masked
    g.fillRect(20, 5, 6, 4);   // 24 pixels: 2 % of the 1200 compared
  }
  const auto result = yelt::test::matchesReference(actual, expected, 8, 0.99, "square");
  // Within the share, nothing is written.
  EXPECT_TRUE(yelt::test::matchesReference(actual, expected, 8, 0.97, "passes"));
  unsetenv("YELT_TEST_OUTPUT");
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("out of tolerance within x 20..25, y 5..8"), std::string::npos)
      << result.message();
  const juce::File saved = folder.getChildFile("ReferencePicture.AFailureNamesWhereItDiffersAndLeavesTheDifferencePicture");
  for (const char* name : {"square-actual.png", "square-expected.png"})
    EXPECT_TRUE(saved.getChildFile(name).existsAsFile()) << name;
  const juce::Image difference = juce::ImageFileFormat::loadFrom(saved.getChildFile("square-diff.png"));
  ASSERT_TRUE(difference.isValid());
  EXPECT_EQ(difference.getPixelAt(22, 6), juce::Colour(255, 0, 0));
  EXPECT_EQ(difference.getPixelAt(5, 5), juce::Colour(0, 0, 160));
  EXPECT_NE(difference.getPixelAt(30, 20), juce::Colour(255, 0, 0));
  EXPECT_FALSE(saved.getChildFile("passes-diff.png").existsAsFile());
  folder.deleteRecursively();
}

TEST(EditorArtwork, OnlyTheListedPicturesAreCompiledIn) {
  const auto entries = manifestEntries();
  int size = 0;
  EXPECT_EQ(EditorArtwork::data("dialog_back.jpg", size), nullptr);
  EXPECT_FALSE(EditorArtwork::image("nothing.png").isValid());
  for (const auto& entry : entries) {
    EXPECT_NE(EditorArtwork::data(entry.name, size), nullptr) << entry.name;
    EXPECT_GT(size, 0);
  }
}

TEST(ArtworkManifest, RefusesAmbiguousOrImpossibleEntriesNamingTheLine) {
  const std::string good = "a.png 4x4 png alpha 0,0 #102030 led #ff0000\n";
  const struct {
    std::string line, why;
  } cases[] = {
      {"b.png 0x4 png alpha 0,0 #405060 led #ff0000", "bad size"},
      {"b.jpg 4x4 jpeg alpha 0,0 #405060 gradient #000000 #ffffff", "no alpha"},
      {"b.png 4x4 gif alpha 0,0 #405060 led #ff0000", "png or jpeg"},
      {"b.png 4x4 png alpha 4,0 #405060 led #ff0000", "probe outside"},
      {"b.png 4x4 png alpha 0,0 #102030 led #ff0000", "already used"},
      {"a.png 4x4 png alpha 0,0 #405060 led #ff0000", "repeated name"},
      {"b.png 4x4 png alpha 0,0 #405060 button #000000 #ffffff \"OPEN", "unterminated"},
      {"b.png 4x4 png alpha 0,0 #4050 led #ff0000", "probe colour"},
      {"b.png 4x4 png alpha 0,0", "expected"},
  };
  for (const auto& c : cases) {
    std::vector<artgen::picture_entry> entries;
    std::string error;
    EXPECT_FALSE(artgen::parse_manifest(good + "# comment\n\n" + c.line + "\n", entries, error)) << c.line;
    EXPECT_EQ(error.rfind("line 4: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  std::vector<artgen::picture_entry> entries;
  std::string error;
  ASSERT_TRUE(artgen::parse_manifest(good + "c.png 45x16 png opaque 2,3 #abcdef button #000000 #ffffff \"TWO WORDS\"\n",
                                     entries, error))
      << error;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].arguments, (std::vector<std::string>{"#000000", "#ffffff", "TWO WORDS"}));
  EXPECT_EQ(entries[1].probe_rgb, 0xabcdefu);
  EXPECT_FALSE(entries[1].alpha);
}

}  // namespace
