/*
 * Builds the about frame's four child controls inside a parent window and serves the program's
 * pictures from embedded PNG data. The logo is centred vertically in the frame, and the two text
 * lines sit to its right. The same inset sets the logo's top and left margins, the gap after it
 * and the text's right margin.
 */
#include "audcp/about_frame.h"

#include "AudcpArtwork.h"
#include "audcp/control_panel_strings.h"
#include "audcp/window_framework.h"
#include "common/package_constants.h"

namespace audcp {

using namespace platform::ui;

namespace {
constexpr std::uint32_t id_about_frame = 103, id_logo = 104, id_version = 105, id_notice = 106;
constexpr int logo_size = 48;
}  // namespace

std::string version_text() { return load_resource_text(ids_version) + " " + YELT_VERSION; }

juce::Image picture(panel_picture which) {
  switch (which) {
    case panel_picture::logo:
      return juce::ImageCache::getFromMemory(AudcpArtwork::logo_png, AudcpArtwork::logo_pngSize);
    case panel_picture::icon_large:
      return juce::ImageCache::getFromMemory(AudcpArtwork::icon_32_png, AudcpArtwork::icon_32_pngSize);
    case panel_picture::icon_small:
      break;
  }
  // icon_small, and any value the switch does not name, fall through to the 16-pixel icon.
  return juce::ImageCache::getFromMemory(AudcpArtwork::icon_16_png, AudcpArtwork::icon_16_pngSize);
}

about_frame make_about_frame(window& parent, juce::Rectangle<int> area) {
  about_frame about;
  about.frame = ChildControl::create(control_kind::sunken_frame, parent, id_about_frame, "", area);
  // Example: a 60-pixel-high area gives an inset of (60 - 48) / 2 = 6, so the 48-pixel logo has 6
  // pixels above and below it.
  const int inset = (area.getHeight() - logo_size) / 2;
  about.logo = ChildControl::create(control_kind::bitmap, parent, id_logo, "",
                                    {area.getX() + inset, area.getY() + inset, logo_size, logo_size});
  about.logo->set_image(picture(panel_picture::logo));
  // Take an area at x 12 with right edge 501 and inset 6: text_x = 12 + 12 + 48 = 72 and
  // text_width = 501 - 72 - 6 = 423.
  const int text_x = area.getX() + 2 * inset + logo_size;
  const int text_width = area.getRight() - text_x - inset;
  about.version =
      ChildControl::create(control_kind::label, parent, id_version, version_text(), {text_x, area.getY() + 12, text_width, 18});
  about.notice = ChildControl::create(control_kind::label, parent, id_notice, common::legal_notice,
                                      {text_x, area.getY() + 32, text_width, 18});
  return about;
}

}  // namespace audcp
