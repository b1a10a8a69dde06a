/*
 * Renders one manifest entry into a new JUCE image. draw_picture allocates a cleared ARGB or RGB
 * image of the entry's size, dispatches on the recipe name to one drawing function, then writes
 * the probe block straight into the pixels. Each recipe checks its own arguments and returns false
 * on any mismatch, which draw_picture turns into a line-numbered error; a recipe may already have
 * drawn something when it fails. grid and note reuse gradient for their background, and colours
 * are read through the manifest's parse_colour.
 */
#include "tools/artgen/artwork_recipes.h"

#include "platform/juce/font_substitution.h"

namespace artgen {
namespace {

using arguments = std::vector<std::string>;

// Fails both when the argument is missing and when it is not a #RRGGBB or #AARRGGBB colour, so
// callers need no separate count check for that index.
bool colour_at(const arguments& args, std::size_t index, juce::Colour& colour) {
  std::uint32_t argb = 0;
  if (index >= args.size() || !parse_colour(args[index], argb)) return false;
  colour = juce::Colour(argb);
  return true;
}

juce::Font label_font(float height) {
  return juce::Font(platform::substitute_font_name("Arial"), height, juce::Font::bold).withHorizontalScale(0.925f);
}

bool gradient(juce::Graphics& g, juce::Rectangle<float> area, const arguments& args) {
  juce::Colour from, to;
  // Takes two or three arguments; the third may only be the word "horizontal", and without it the
  // fill runs from the top edge to the bottom edge.
  if (!colour_at(args, 0, from) || !colour_at(args, 1, to) || args.size() > 3) return false;
  const bool horizontal = args.size() == 3;
  if (horizontal && args[2] != "horizontal") return false;
  g.setGradientFill(juce::ColourGradient(from, area.getX(), area.getY(), to, horizontal ? area.getRight() : area.getX(),
                                         horizontal ? area.getY() : area.getBottom(), false));
  g.fillRect(area);
  return true;
}

bool button(juce::Graphics& g, juce::Rectangle<float> area, const arguments& args) {
  juce::Colour face, ink;
  if (!colour_at(args, 0, face) || !colour_at(args, 1, ink) || args.size() != 3) return false;
  const auto body = area.reduced(0.5f);
  // The corner radius is capped by a third of the height: a 24-pixel picture gives a 23-pixel body
  // and radius 4, while a 9-pixel one gives 8 / 3 ≈ 2.67.
  const float corner = juce::jmin(4.0f, body.getHeight() / 3.0f);
  g.setGradientFill(juce::ColourGradient(face.brighter(0.35f), 0, body.getY(), face.darker(0.45f), 0, body.getBottom(), false));
  g.fillRoundedRectangle(body, corner);
  g.setColour(ink.withMultipliedAlpha(0.6f));
  g.drawRoundedRectangle(body, corner, 1.0f);
  g.setColour(ink);
  // The label height follows the picture up to 14: a 16-pixel button gets 11.52.
  g.setFont(label_font(juce::jmin(14.0f, area.getHeight() * 0.72f)));
  g.drawText(juce::String(args[2]), area, juce::Justification::centred, false);
  return true;
}

bool led(juce::Graphics& g, juce::Rectangle<float> area, const arguments& args) {
  juce::Colour lit;
  if (!colour_at(args, 0, lit) || args.size() != 1) return false;
  // The lamp is the largest centred square with 2 pixels spare on each side: 20 x 20 gives a
  // 16-pixel lamp inside a 19-pixel dark ring.
  const float size = juce::jmin(area.getWidth(), area.getHeight()) - 4.0f;
  const auto lamp = juce::Rectangle<float>(size, size).withCentre(area.getCentre());
  g.setColour(juce::Colour(0xff101214));
  g.fillEllipse(lamp.expanded(1.5f));
  // The last argument makes the gradient radial, bright around a point 30% down from the lamp's
  // top and darkening towards its bottom.
  g.setGradientFill(juce::ColourGradient(lit.brighter(0.6f), lamp.getCentreX(), lamp.getY() + size * 0.3f, lit.darker(0.4f),
                                         lamp.getCentreX(), lamp.getBottom(), true));
  g.fillEllipse(lamp);
  return true;
}

bool frames(juce::Graphics& g, juce::Rectangle<float> area, const arguments& args) {
  juce::Colour from, to;
  if (args.size() < 4 || !colour_at(args, 2, from) || !colour_at(args, 3, to)) return false;
  const int count = std::atoi(args[0].c_str());
  const bool horizontal = args[1] == "horizontal";
  if (count < 1 || count > 256 || (!horizontal && args[1] != "vertical")) return false;
  // Labels are all or nothing: either exactly four arguments, or one label per frame after them.
  if (args.size() > 4 && args.size() != static_cast<std::size_t>(4 + count)) return false;
  for (int i = 0; i < count; ++i) {
    // Colours step evenly from FROM to TO: four frames get shares 0, 1/3, 2/3 and 1, and a single
    // frame gets FROM.
    const float share = count == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(count - 1);
    // Frames divide the picture in floating point: 128 pixels wide in 4 horizontal frames gives
    // 32-pixel frames at x 0, 32, 64 and 96.
    const auto frame = horizontal ? area.withWidth(area.getWidth() / count).withX(area.getX() + area.getWidth() * i / count)
                                  : area.withHeight(area.getHeight() / count).withY(area.getY() + area.getHeight() * i / count);
    const auto colour = from.interpolatedWith(to, share);
    g.setColour(colour);
    g.fillRect(frame);
    g.setColour(colour.contrasting(0.3f));
    g.drawRect(frame, 1.0f);
    if (args.size() > 4) {
      g.setColour(colour.contrasting(0.9f));
      g.setFont(label_font(juce::jmin(14.0f, frame.getHeight() * 0.7f)));
      g.drawText(juce::String(args[4 + static_cast<std::size_t>(i)]), frame, juce::Justification::centred, false);
    }
  }
  return true;
}

// A gradient with square marks of one colour, 16 x 16 on the JPEG blocks,
// every `step` pixels from the corner: where a picture is magnified, the
// marks show how far.
bool grid(juce::Graphics& g, juce::Rectangle<float> area, const arguments& args) {
  juce::Colour mark;
  if (args.size() != 4 || !colour_at(args, 2, mark) || !gradient(g, area, {args[0], args[1]})) return false;
  const int step = std::atoi(args[3].c_str());
  // The step is checked after the gradient is drawn, so a bad step still leaves a filled picture
  // behind the error.
  if (step < 32 || step % 16 != 0) return false;
  g.setColour(mark);
  // Marks start at the origin and are only placed where they fit whole: 100 pixels wide with step
  // 32 gives marks at x 0, 32 and 64, because one at 96 would end at 112.
  for (float y = 0; y + 16 <= area.getBottom(); y += static_cast<float>(step))
    for (float x = 0; x + 16 <= area.getRight(); x += static_cast<float>(step)) g.fillRect(x, y, 16.0f, 16.0f);
  return true;
}

bool point_at(const arguments& args, std::size_t index, juce::Point<float>& point) {
  if (index >= args.size()) return false;
  const auto comma = args[index].find(',');
  if (comma == std::string::npos) return false;
  // std::atoi yields 0 for text that is not a number, so "a,5" becomes (0, 5) instead of failing.
  point = {static_cast<float>(std::atoi(args[index].substr(0, comma).c_str())),
           static_cast<float>(std::atoi(args[index].substr(comma + 1).c_str()))};
  return true;
}

// A cable leaving and reaching its ends level, or a straight one where the
// ends stand one above the other.
bool cable(juce::Graphics& g, juce::Rectangle<float>, const arguments& args) {
  juce::Point<float> from, to;
  juce::Colour ink;
  if (args.size() != 4 || !point_at(args, 0, from) || !point_at(args, 1, to) || !colour_at(args, 3, ink)) return false;
  const float thickness = static_cast<float>(std::atof(args[2].c_str()));
  if (thickness <= 0.0f || thickness > 64.0f) return false;
  juce::Path path;
  path.startNewSubPath(from);
  const float middle = (from.x + to.x) / 2.0f;
  // The control points sit at the horizontal midpoint, each on its own end's height, so the curve
  // leaves and arrives level. When both ends share an x, the midpoint would give a degenerate
  // curve, so a plain line is drawn instead.
  if (from.x == to.x) path.lineTo(to);
  else path.cubicTo({middle, from.y}, {middle, to.y}, to);
  g.setColour(ink);
  g.strokePath(path, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
  return true;
}

// A panel with texts laid into it: a vertical gradient, then each text
// wrapped to its width from its top-left corner.
bool note(juce::Graphics& g, juce::Rectangle<float> area, const arguments& args) {
  juce::Colour ink;
  // After FROM, TO and INK, the arguments must come in pairs of position and text, with at least
  // one pair.
  if (args.size() < 5 || (args.size() - 3) % 2 != 0 || !colour_at(args, 2, ink) || !gradient(g, area, {args[0], args[1]}))
    return false;
  g.setColour(ink);
  g.setFont(label_font(12.0f));
  for (std::size_t i = 3; i < args.size(); i += 2) {
    juce::Point<float> corner;
    const auto last_comma = args[i].rfind(',');
    // The last comma splits off the width, and the remaining "X,Y" is wrapped in a one-element
    // list so point_at can read it.
    if (last_comma == std::string::npos || !point_at({args[i].substr(0, last_comma)}, 0, corner)) return false;
    const int width = std::atoi(args[i].substr(last_comma + 1).c_str());
    // Each text block must start inside the picture and be at least 8 pixels wide, and its wrap
    // width must end within the right edge.
    if (width < 8 || corner.x < 0 || corner.y < 0 || corner.x + static_cast<float>(width) > area.getRight()) return false;
    // drawMultiLineText takes a baseline, so 11 is added to put a 12-pixel font's first line just
    // below the given corner.
    g.drawMultiLineText(juce::String(args[i + 1]), static_cast<int>(corner.x), static_cast<int>(corner.y) + 11, width);
  }
  return true;
}

// JPEG blurs colour across its 16 x 16 blocks' edges: the probe gets the
// whole blocks within 8 pixels of it.
juce::Range<int> jpeg_blocks(int probe) {
  // Rounds outward to whole 16-pixel blocks: probe 20 gives 0 to 32, and probe 40 gives 32 to 48.
  const int from = std::max(0, probe - 8) / 16 * 16;
  return {from, (probe + 8 + 15) / 16 * 16};
}

void paint_probe(juce::Image& picture, const picture_entry& entry) {
  // A PNG keeps exact pixels, so a 2 x 2 block at the probe is enough.
  auto block = juce::Rectangle<int>(entry.probe_x, entry.probe_y, 2, 2);
  if (entry.format == "jpeg") {
    const auto columns = jpeg_blocks(entry.probe_x), rows = jpeg_blocks(entry.probe_y);
    block = {columns.getStart(), rows.getStart(), columns.getLength(), rows.getLength()};
  }
  // Clipping keeps the writes inside the image: a probe in the last column of a PNG paints a
  // 1-pixel-wide block.
  block = block.getIntersection(picture.getBounds());
  const auto colour = juce::Colour(0xff000000u | entry.probe_rgb);
  for (int y = block.getY(); y < block.getBottom(); ++y)
    for (int x = block.getX(); x < block.getRight(); ++x) picture.setPixelAt(x, y, colour);
}

}  // namespace

bool draw_picture(const picture_entry& entry, juce::Image& picture, std::string& error) {
  // The last argument clears the new image, so areas a recipe leaves untouched are transparent or
  // black.
  picture = juce::Image(entry.alpha ? juce::Image::ARGB : juce::Image::RGB, entry.width, entry.height, true);
  bool drawn = false;
  {
    // The Graphics context lives only inside this block, so it is gone before paint_probe writes
    // pixels directly and the probe lands on top of the recipe's drawing.
    juce::Graphics g(picture);
    const auto area = picture.getBounds().toFloat();
    if (entry.recipe == "gradient") drawn = gradient(g, area, entry.arguments);
    else if (entry.recipe == "button") drawn = button(g, area, entry.arguments);
    else if (entry.recipe == "led") drawn = led(g, area, entry.arguments);
    else if (entry.recipe == "frames") drawn = frames(g, area, entry.arguments);
    else if (entry.recipe == "grid") drawn = grid(g, area, entry.arguments);
    else if (entry.recipe == "cable") drawn = cable(g, area, entry.arguments);
    else if (entry.recipe == "note") drawn = note(g, area, entry.arguments);
    else {
      error = "line " + std::to_string(entry.line) + ": unknown recipe " + entry.recipe;
      return false;
    }
  }
  if (!drawn) {
    error = "line " + std::to_string(entry.line) + ": bad arguments for " + entry.recipe;
    return false;
  }
  paint_probe(picture, entry);
  return true;
}

}  // namespace artgen
