// How each kind of control looks: the classic grey dialog look, in the
// layer's message font.
#include "platform/ui/control.h"
#include "platform/ui/shared_fonts.h"

namespace platform::ui {
namespace {

// Dialog face colour, also used to blank the group box frame behind its caption.
const juce::Colour face{0xFFD4D0C8};
const juce::Colour shadow{0xFF808080};
// Fill of the selected list view row.
const juce::Colour highlight{0xFF0A246A};

juce::String text_of(const std::string& text) { return juce::String::fromUTF8(text.c_str()); }

// A caption as the system shows it: "&" marks the next letter as the
// mnemonic and is not drawn ("&&" draws one).
juce::String shown_caption(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "&&" keeps one "&": at the first "&" the index skips to the second, which is appended;
    // "&File" draws as "File".
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    else if (text[i] == '&') continue;
    out += text[i];
  }
  return text_of(out);
}

// Static text: its line breaks kept, long lines wrapped at the width.
void draw_static_text(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, bool right) {
  const auto font = g.getCurrentFont();
  // drawMultiLineText takes a baseline, so the ascent is added to put the first line's top at the
  // area's top.
  g.drawMultiLineText(text.replace("\r\n", "\n"), area.getX(), area.getY() + static_cast<int>(font.getAscent()),
                      area.getWidth(), right ? juce::Justification::right : juce::Justification::left);
}

void bevel(juce::Graphics& g, juce::Rectangle<int> r, bool raised) {
  // Raised edges are white on top and left and grey on bottom and right; sunken edges swap the two
  // colours.
  g.setColour(raised ? juce::Colours::white : shadow);
  g.drawHorizontalLine(r.getY(), static_cast<float>(r.getX()), static_cast<float>(r.getRight()));
  g.drawVerticalLine(r.getX(), static_cast<float>(r.getY()), static_cast<float>(r.getBottom()));
  g.setColour(raised ? shadow : juce::Colours::white);
  g.drawHorizontalLine(r.getBottom() - 1, static_cast<float>(r.getX()), static_cast<float>(r.getRight()));
  g.drawVerticalLine(r.getRight() - 1, static_cast<float>(r.getY()), static_cast<float>(r.getBottom()));
}

}  // namespace

void control::paint(juce::Graphics& g) {
  const auto bounds = getLocalBounds();
  const auto ink = isEnabled() ? juce::Colours::black : shadow;
  g.setFont(font_of(shared_font::message));
  const auto caption = shown_caption(text());
  switch (kind_) {
    case control_kind::group_box: {
      g.setColour(shadow);
      // The frame starts 6 pixels down, so the caption strip, 13 pixels high, sits across its top
      // line.
      g.drawRect(bounds.withTrimmedTop(6).reduced(0, 0), 1);
      const int width = g.getCurrentFont().getStringWidth(caption) + 4;
      g.setColour(face);
      // Blanks the frame line behind the caption; the strip is 4 pixels wider than the text, which
      // starts 2 pixels in.
      g.fillRect(6, 0, width, 13);
      g.setColour(ink);
      g.drawText(caption, 8, 0, width, 13, juce::Justification::centredLeft, false);
      break;
    }
    case control_kind::label:
      g.setColour(ink);
      draw_static_text(g, caption, bounds, right_aligned_);
      break;
    case control_kind::bitmap:
      if (image_.isValid()) g.drawImageAt(image_, 0, 0);
      break;
    case control_kind::sunken_frame:
      bevel(g, bounds, false);
      g.setColour(ink);
      draw_static_text(g, caption, bounds.reduced(2), right_aligned_);
      break;
    case control_kind::list_view:
      g.fillAll(juce::Colours::white);
      for (int i = 0; i < item_count(); ++i) {
        // Rows are 17 pixels high from y 2, inside the bevel.
        const juce::Rectangle<int> row{2, 2 + i * 17, getWidth() - 4, 17};
        if (i == selection_) {
          g.setColour(highlight);
          g.fillRect(row);
        }
        g.setColour(i == selection_ ? juce::Colours::white : ink);
        g.drawText(text_of(items_[static_cast<std::size_t>(i)].text), row.withTrimmedLeft(4),
                   juce::Justification::centredLeft, true);
      }
      bevel(g, bounds, false);
      break;
    case control_kind::drop_down_list: {
      g.fillAll(isEnabled() ? juce::Colours::white : face);
      bevel(g, bounds, false);
      // item returns null for no selection, so the field is drawn empty.
      if (const auto* chosen = item(selection_)) {
        g.setColour(ink);
        // The text is trimmed by 16 pixels on the right so it stays clear of the arrow button.
        g.drawText(text_of(chosen->text), bounds.reduced(4, 0).withTrimmedRight(16), juce::Justification::centredLeft, true);
      }
      // The arrow button fills the rightmost 16 pixels, inset by 2.
      const auto arrow = bounds.withTrimmedLeft(getWidth() - 16).reduced(2);
      g.setColour(face);
      g.fillRect(arrow);
      g.setColour(ink);
      juce::Path p;
      p.addTriangle(arrow.getCentreX() - 4.0f, arrow.getCentreY() - 2.0f, arrow.getCentreX() + 4.0f,
                    arrow.getCentreY() - 2.0f, static_cast<float>(arrow.getCentreX()), arrow.getCentreY() + 2.0f);
      g.fillPath(p);
      break;
    }
    case control_kind::slider: {
      const int track_y = 10;
      bevel(g, {8, track_y, getWidth() - 16, 4}, false);
      g.setColour(ink);
      // One tick per whole value; the max_ > min_ test also keeps the division below from a zero
      // range. Example: width 116 and range 0..4 give ticks at x 8, 33, 58, 83 and 108.
      for (int v = min_; v <= max_ && max_ > min_; ++v) {
        const int x = 8 + (getWidth() - 16) * (v - min_) / (max_ - min_);
        g.drawVerticalLine(x, 26.0f, 30.0f);
      }
      // Same mapping as the ticks; an empty range puts the thumb at the track's left end.
      const int x = max_ > min_ ? 8 + (getWidth() - 16) * (position_ - min_) / (max_ - min_) : 8;
      // The thumb is 11 pixels wide, centred on x, and overhangs the 4-pixel track above and
      // below.
      const juce::Rectangle<int> thumb{x - 5, track_y - 6, 11, 18};
      g.setColour(face);
      g.fillRect(thumb);
      bevel(g, thumb, true);
      break;
    }
    case control_kind::check_box:
    case control_kind::radio_button: {
      // The 13-pixel box is centred vertically, and the caption starts at 18 to clear it.
      const juce::Rectangle<float> box{1.0f, (getHeight() - 13) / 2.0f, 13.0f, 13.0f};
      g.setColour(juce::Colours::white);
      if (kind_ == control_kind::check_box) g.fillRect(box); else g.fillEllipse(box);
      g.setColour(shadow);
      if (kind_ == control_kind::check_box) g.drawRect(box); else g.drawEllipse(box, 1.0f);
      if (check_ == 1) {
        g.setColour(ink);
        if (kind_ == control_kind::check_box) g.fillRect(box.reduced(3.0f)); else g.fillEllipse(box.reduced(4.0f));
      }
      g.setColour(ink);
      g.drawText(caption, bounds.withTrimmedLeft(18), juce::Justification::centredLeft, true);
      break;
    }
    case control_kind::push_button:
      g.fillAll(face);
      if (default_button_) {
        // The default button's dark rim.
        g.setColour(juce::Colours::black);
        g.drawRect(bounds, 1);
        bevel(g, bounds.reduced(1), true);
      } else {
        bevel(g, bounds, true);
      }
      g.setColour(ink);
      g.drawText(caption, bounds, juce::Justification::centred, true);
      break;
    case control_kind::read_only_number:
      g.fillAll(face);
      bevel(g, bounds, false);
      g.setColour(ink);
      g.drawText(caption, bounds.reduced(3, 0), juce::Justification::centredRight, true);
      break;
    case control_kind::up_down: {
      g.fillAll(face);
      const auto top = bounds.withHeight(getHeight() / 2);
      bevel(g, top, true);
      // The upper half's arrow points up and the lower half's points down, matching the halves
      // mouseDown steps by +1 and -1.
      bevel(g, bounds.withTrimmedTop(getHeight() / 2), true);
      g.setColour(ink);
      juce::Path p;
      const float cx = getWidth() / 2.0f, q = getHeight() / 4.0f;
      p.addTriangle(cx - 3, q + 2, cx + 3, q + 2, cx, q - 1);
      p.addTriangle(cx - 3, 3 * q - 2, cx + 3, 3 * q - 2, cx, 3 * q + 1);
      g.fillPath(p);
      break;
    }
  }
}

}  // namespace platform::ui
