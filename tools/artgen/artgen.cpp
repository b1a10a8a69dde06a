// Draws the plug-in's artwork. With one argument, the foundation's dialog and
// cursor artwork into that folder: the message panel background (309 x 177
// JPEG), the OK and Cancel button faces (70 x 30 PNG, normal and pressed) and
// the five cursors (GIF). With --manifest, every picture the manifest lists
// (artwork_manifest.h) into the folder.
// Usage: yelt_artgen <output folder>
//        yelt_artgen --manifest <manifest> <output folder>

#include <cstdio>

#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/juce/font_substitution.h"
#include "tools/artgen/artwork_manifest.h"
#include "tools/artgen/artwork_recipes.h"
#include "tools/artgen/gif_writer.h"

namespace {

// Shared by the panel border, the button outlines and the pressed button's label.
const juce::Colour orange(0xffff9b00);

// 309 x 177 RGB: a vertical gradient, a 2-pixel orange border and a dark rounded panel that starts
// at 36 and 236 wide, leaving 37 on the right.
juce::Image drawBackground() {
  juce::Image image(juce::Image::RGB, 309, 177, true);
  juce::Graphics g(image);
  g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a3d42), 0, 0, juce::Colour(0xff17181b), 0, 177, false));
  g.fillAll();
  g.setColour(orange);
  g.drawRect(image.getBounds(), 2);
  g.setColour(juce::Colour(0xff0d0e10));
  g.fillRoundedRectangle(36.0f, 30.0f, 236.0f, 86.0f, 6.0f);
  g.setColour(juce::Colour(0xff55595f));
  // The outline sits on half pixels, so its 1-pixel stroke falls inside whole pixels.
  g.drawRoundedRectangle(36.5f, 30.5f, 235.0f, 85.0f, 6.0f, 1.0f);
  return image;
}

// Pressed inverts the gradient to a darker top, draws the outline at full alpha and moves the
// orange label 1 pixel right and down; the area is inset by 1, so the outline is not clipped.
juce::Image drawButton(const juce::String& label, bool pressed) {
  juce::Image image(juce::Image::ARGB, 70, 30, true);
  juce::Graphics g(image);
  const auto area = image.getBounds().toFloat().reduced(1.0f);
  const auto top = pressed ? juce::Colour(0xff2a2c30) : juce::Colour(0xff5c6067);
  const auto bottom = pressed ? juce::Colour(0xff44474d) : juce::Colour(0xff2e3034);
  g.setGradientFill(juce::ColourGradient(top, 0, 0, bottom, 0, 30, false));
  g.fillRoundedRectangle(area, 5.0f);
  g.setColour(orange.withAlpha(pressed ? 1.0f : 0.7f));
  g.drawRoundedRectangle(area, 5.0f, 1.0f);
  g.setColour(pressed ? orange : juce::Colours::white);
  g.setFont(juce::Font(platform::substitute_font_name("Arial"), 15.0f, juce::Font::bold));
  g.drawText(label, image.getBounds().translated(pressed ? 1 : 0, pressed ? 1 : 0), juce::Justification::centred);
  return image;
}

using CursorDrawing = void (*)(juce::Graphics&);

// A closed four-sided shape running diagonally from the top-left corner, filled white and outlined
// in black.
void drawPen(juce::Graphics& g) {
  juce::Path pen;
  pen.startNewSubPath(2, 2);
  pen.lineTo(8, 5);
  pen.lineTo(21, 18);
  pen.lineTo(18, 21);
  pen.lineTo(5, 8);
  pen.closeSubPath();
  g.setColour(juce::Colours::white);
  g.fillPath(pen);
  g.setColour(juce::Colours::black);
  g.strokePath(pen, juce::PathStrokeType(1.2f));
}

// The palm is the same in both shapes; open adds four fingers 11 high from y = 2 and a thumb at
// the left, and closed draws fingers 5 high from y = 7 over the palm's top.
void drawHandShape(juce::Graphics& g, bool open) {
  juce::Path hand;
  hand.addRoundedRectangle(5.0f, 10.0f, 14.0f, 11.0f, 4.0f);
  if (open) {
    for (int finger = 0; finger < 4; ++finger) hand.addRoundedRectangle(5.5f + finger * 3.4f, 2.0f, 3.0f, 11.0f, 1.5f);
    hand.addRoundedRectangle(1.0f, 11.0f, 6.0f, 3.0f, 1.5f);
  } else {
    for (int finger = 0; finger < 4; ++finger) hand.addRoundedRectangle(5.5f + finger * 3.4f, 7.0f, 3.0f, 5.0f, 1.5f);
  }
  g.setColour(juce::Colours::white);
  g.fillPath(hand);
  g.setColour(juce::Colours::black);
  g.strokePath(hand, juce::PathStrokeType(1.0f));
}

void drawClosedHand(juce::Graphics& g) { drawHandShape(g, false); }
void drawOpenHand(juce::Graphics& g) { drawHandShape(g, true); }

void drawPointingHand(juce::Graphics& g) {
  juce::Path hand;
  hand.addRoundedRectangle(4.5f, 0.5f, 3.5f, 13.0f, 1.7f);
  hand.addRoundedRectangle(4.0f, 10.0f, 14.0f, 11.0f, 4.0f);
  g.setColour(juce::Colours::white);
  g.fillPath(hand);
  g.setColour(juce::Colours::black);
  g.strokePath(hand, juce::PathStrokeType(1.0f));
}

// On the 16-pixel cursor: a ring with a diagonal stroke, black on transparent.
void drawNotAllowed(juce::Graphics& g) {
  g.setColour(juce::Colours::black);
  g.drawEllipse(2.0f, 2.0f, 12.0f, 12.0f, 2.0f);
  g.drawLine(4.0f, 12.0f, 12.0f, 4.0f, 2.0f);
}

// Palette: 0 transparent, 1 black, 2 white, 3 grey.
artgen::gif_image toGif(const juce::Image& image) {
  // Each pixel maps to one of four indices: alpha under 128 is transparent (0), then brightness
  // under 0.33 black (1), over 0.66 white (2), and grey (3) between, which catches anti-aliased
  // edges.
  artgen::gif_image gif;
  gif.width = image.getWidth();
  gif.height = image.getHeight();
  gif.palette = {{255, 0, 255}, {0, 0, 0}, {255, 255, 255}, {128, 128, 128}};
  gif.transparent_index = 0;
  for (int y = 0; y < gif.height; ++y)
    for (int x = 0; x < gif.width; ++x) {
      const auto pixel = image.getPixelAt(x, y);
      const auto brightness = pixel.getBrightness();
      gif.pixels.push_back(pixel.getAlpha() < 128 ? 0 : brightness < 0.33f ? 1 : brightness > 0.66f ? 2 : 3);
    }
  return gif;
}

juce::Image drawCursor(int size, CursorDrawing draw) {
  // Transparent square canvas; the drawing function paints onto it through its Graphics.
  juce::Image image(juce::Image::ARGB, size, size, true);
  juce::Graphics g(image);
  draw(g);
  return image;
}

bool writeImage(juce::ImageFileFormat& format, const juce::Image& image, const juce::File& file) {
  // Deleted first because a FileOutputStream on an existing file writes from its end; the comma
  // operator flushes before the status is checked.
  file.deleteFile();
  juce::FileOutputStream out(file);
  return out.openedOk() && format.writeImageToStream(image, out) && (out.flush(), out.getStatus().wasOk());
}

bool writeBytes(const std::vector<std::uint8_t>& bytes, const juce::File& file) {
  // An empty encoding counts as a failure.
  return !bytes.empty() && file.replaceWithData(bytes.data(), bytes.size());
}

int drawManifest(const juce::File& manifestFile, const juce::File& folder) {
  std::vector<artgen::picture_entry> entries;
  std::string error;
  // A missing file and a parse error end the same way, with one message and exit status 1.
  if (!manifestFile.existsAsFile()) error = "cannot read " + manifestFile.getFullPathName().toStdString();
  else artgen::parse_manifest(manifestFile.loadFileAsString().toStdString(), entries, error);
  if (!error.empty()) {
    std::fprintf(stderr, "yelt_artgen: %s\n", error.c_str());
    return 1;
  }
  folder.createDirectory();
  juce::JPEGImageFormat jpeg;
  jpeg.setQuality(0.92f);
  juce::PNGImageFormat png;
  for (const auto& entry : entries) {
    juce::Image picture;
    // The first picture that cannot be drawn or written stops the run, leaving the pictures
    // already written.
    if (!artgen::draw_picture(entry, picture, error)) {
      std::fprintf(stderr, "yelt_artgen: %s\n", error.c_str());
      return 1;
    }
    // The cast gives both branches of the conditional one type; only the exact format "jpeg" picks
    // JPEG, any other picks PNG.
    juce::ImageFileFormat& format = entry.format == "jpeg" ? static_cast<juce::ImageFileFormat&>(jpeg) : png;
    if (!writeImage(format, picture, folder.getChildFile(entry.name))) {
      std::fprintf(stderr, "yelt_artgen: could not write %s\n", entry.name.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly "--manifest" with a manifest and a folder selects the manifest mode; any other count
  // of arguments except one is a usage error.
  const bool manifest = argc == 4 && juce::String(argv[1]) == "--manifest";
  // An option it does not know is not a folder name.
  const bool unknownOption = argc == 2 && argv[1][0] == '-';
  // Usage errors exit with 2, write failures with 1.
  if ((argc != 2 && !manifest) || unknownOption) {
    std::fprintf(stderr, "usage: yelt_artgen <output folder>\n       yelt_artgen --manifest <manifest> <output folder>\n");
    return 2;
  }
  // Held for the rest of main, so JUCE is set up before any picture, font or file is used.
  juce::ScopedJuceInitialiser_GUI juce;
  if (manifest) {
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return drawManifest(cwd.getChildFile(argv[2]), cwd.getChildFile(argv[3]));
  }
  const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
  folder.createDirectory();

  juce::JPEGImageFormat jpeg;
  jpeg.setQuality(0.9f);
  juce::PNGImageFormat png;
  // Each write comes before "&& ok", so it still runs after an earlier one failed, and ok only
  // records the failure.
  bool ok = writeImage(jpeg, drawBackground(), folder.getChildFile("dialog_back.jpg"));
  ok = writeImage(png, drawButton("OK", false), folder.getChildFile("dialog_ok.png")) && ok;
  ok = writeImage(png, drawButton("OK", true), folder.getChildFile("dialog_ok_pressed.png")) && ok;
  ok = writeImage(png, drawButton("Cancel", false), folder.getChildFile("dialog_cancel.png")) && ok;
  ok = writeImage(png, drawButton("Cancel", true), folder.getChildFile("dialog_cancel_pressed.png")) && ok;

  // The cursor files with their square size: four at 24 pixels and the not-allowed cursor at 16.
  const struct {
    const char* name;
    int size;
    CursorDrawing draw;
  } cursors[] = {
      {"cursor_pen.gif", 24, drawPen},
      {"cursor_grab.gif", 24, drawClosedHand},
      {"cursor_hand.gif", 24, drawOpenHand},
      {"cursor_point.gif", 24, drawPointingHand},
      {"cursor_not_allowed.gif", 16, drawNotAllowed},
  };
  for (const auto& cursor : cursors)
    ok = writeBytes(artgen::encode_gif(toGif(drawCursor(cursor.size, cursor.draw))), folder.getChildFile(cursor.name)) && ok;

  // One message for any number of failed files, naming the folder as given.
  if (!ok) std::fprintf(stderr, "yelt_artgen: could not write the artwork into %s\n", argv[1]);
  return ok ? 0 : 1;
}
