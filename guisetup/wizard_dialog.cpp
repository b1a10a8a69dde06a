/*
 * Builds the wizard's window from a fixed layout given in dialog units, turning each rectangle
 * into pixels with base units measured once on the dialog font. controls_ owns the controls, and
 * item() finds them by id for every view method. handle_message turns the close box and the button
 * clicks into the wizard's cancel() and next(), and it ignores everything before attach() and
 * after close(). run_wizard_dialog ties the dialog and the wizard together, centres the window,
 * starts the wizard and runs the message loop until close() stops it.
 */
#include "guisetup/wizard_dialog.h"

#include <SetupArtwork.h>

#include <cmath>

#include "common/package_constants.h"
#include "common/product_identity.h"
#include "platform/juce/font_substitution.h"
#include "platform/ui/table_link.h"

namespace guisetup {

using namespace platform::ui;

namespace {

// "MS Shell Dlg" 8 on a 96-dpi screen: characters 11 pixels high, and the
// base units come from the cell's whole height (with its leading), 13
// pixels on Windows.
struct base_units {
  int cx = 6, cy = 13;
};

base_units dialog_base_units() {
  // The units are measured once and cached in a function-local static. Width: 52 letters divided
  // by 26 gives twice the average character width, and (x + 1) / 2 rounds it to the nearest pixel;
  // for example, a string width of 312 gives 12, then 6.
  static const base_units units = [] {
    const auto font =
        juce::Font(platform::substitute_font_name("MS Shell Dlg"), 11.0f, juce::Font::plain).withPointHeight(11.0f);
    const float width = font.getStringWidthFloat("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    base_units made;
    made.cx = std::max(1, (static_cast<int>(std::lround(width)) / 26 + 1) / 2);
    // The vertical unit is the font's full height, rounded and kept at least 1.
    made.cy = std::max(1, static_cast<int>(std::lround(font.getHeight())));
    return made;
  }();
  return units;
}

int scale(int value, int numerator, int denominator) {
  // Rounds to the nearest pixel instead of truncating: 7 units with cx 6 give 7 * 6 / 4 = 10.5,
  // which becomes 11.
  return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

}  // namespace

juce::Rectangle<int> dialog_units_to_pixels(juce::Rectangle<int> units) {
  const auto base = dialog_base_units();
  // Horizontal values use cx/4 and vertical values use cy/8. For example, the 320 x 151 dialog
  // with units 6 and 13 becomes 480 x 245 pixels.
  return {scale(units.getX(), base.cx, 4), scale(units.getY(), base.cy, 8), scale(units.getWidth(), base.cx, 4),
          scale(units.getHeight(), base.cy, 8)};
}

wizard_dialog::wizard_dialog()
    : top_level_window("#32770", common::driver_product_name, frame_style::main_window) {
  setSize(dialog_units_to_pixels({0, 0, 320, 151}).getWidth(), dialog_units_to_pixels({0, 0, 320, 151}).getHeight());
  // The logo at its own size.
  const auto logo = juce::ImageCache::getFromMemory(SetupArtwork::logo_png, SetupArtwork::logo_pngSize);
  // The logo is placed in dialog units but then sized to the image's own pixels, so it is never
  // scaled.
  auto& logo_control = add(control_kind::bitmap, 0, {}, {7, 7, 0, 0});
  logo_control.setSize(logo.getWidth(), logo.getHeight());
  logo_control.set_image(logo);
  add(control_kind::sunken_frame, id_title_text,
      std::string("\n ") + common::driver_product_name + " Setup\n " + common::legal_notice, {139, 7, 174, 37});
  add(control_kind::group_box, 0, {}, {6, 48, 306, 76});
  add(control_kind::label, id_main_text, {}, {18, 59, 288, 60});
  // The hint text and picture overlap the main text's area, so step 3 hides the main text while
  // show_plug_in_hint shows them.
  add(control_kind::label, id_hint_text, {}, {73, 56, 230, 60}).set_visible(false);
  auto& plug_in = add(control_kind::bitmap, id_hint_picture, {}, {12, 57, 86, 86});
  plug_in.set_image(juce::ImageCache::getFromMemory(SetupArtwork::plug_in_png, SetupArtwork::plug_in_pngSize));
  plug_in.set_visible(false);
  auto& next = add(control_kind::push_button, id_next, "&Next >", {204, 130, 50, 14});
  next.set_default_button(true);
  add(control_kind::push_button, id_cancel, "&Cancel", {263, 130, 50, 14});
  next.take_focus();
}

wizard_dialog::~wizard_dialog() = default;

control& wizard_dialog::add(control_kind kind, std::uint32_t id, const std::string& text, juce::Rectangle<int> units) {
  auto made = std::make_unique<control>(kind, id, text);
  made->setBounds(dialog_units_to_pixels(units));
  add_child(*made);
  made->set_visible(true);
  controls_.push_back(std::move(made));
  return *controls_.back();
}

control& wizard_dialog::item(std::uint32_t id) const {
  // A linear search by id. An unknown id falls back to the first control, the logo, and of the
  // controls sharing id 0 only the first can be reached this way.
  for (const auto& c : controls_)
    if (c->id() == id) return *c;
  return *controls_.front();
}

std::int64_t wizard_dialog::handle_message(const message& m) {
  // Before attach() or after close(), every message is swallowed, so a late click cannot drive a
  // finished wizard.
  if (wizard_ == nullptr || closed_) return 0;
  if (m.message == wm_close) {
    // The close box is the dialog's cancel, while Cancel is enabled.
    if (item(id_cancel).enabled()) wizard_->cancel();
    return 0;
  }
  // The notification code sits in the high word of wparam and the control id in the low word.
  if (m.message == wm_command && (m.wparam >> 16) == bn_clicked) {
    const auto id = static_cast<std::uint32_t>(m.wparam & 0xffff);
    if (id == id_next) wizard_->next();
    else if (id == id_cancel) wizard_->cancel();
  }
  return 0;
}

void wizard_dialog::set_main_text(const std::string& text) { item(id_main_text).set_text(text); }
void wizard_dialog::show_main_text(bool shown) { item(id_main_text).set_visible(shown); }

void wizard_dialog::show_plug_in_hint(const std::string& text, bool shown) {
  item(id_hint_text).set_text(text);
  item(id_hint_text).set_visible(shown);
  item(id_hint_picture).set_visible(shown);
}

void wizard_dialog::enable_buttons(bool next, bool cancel) {
  item(id_next).set_enabled(next);
  item(id_cancel).set_enabled(cancel);
}

void wizard_dialog::set_next_label(const std::string& label) { item(id_next).set_text(label); }

void wizard_dialog::show_dialog(bool shown) {
  // The first show puts the window on the desktop; later calls only toggle its visibility, and
  // Next regains the focus each time.
  if (shown && !on_desktop()) show();
  set_visible(shown);
  if (shown) item(id_next).take_focus();
}

void wizard_dialog::pause(int milliseconds) {
  // A nested dispatch loop inside the click handler, so painting and input are handled while the
  // step waits.
  juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

void wizard_dialog::close() {
  // closed_ is set before the loop stops, so run_wizard_dialog skips its loop when closing happens
  // during start(), and handle_message ignores anything still queued.
  closed_ = true;
  juce::MessageManager::getInstance()->stopDispatchLoop();
}

int run_wizard_dialog(installation_engine& engine, const command_options& options) {
  wizard_dialog dialog;
  setup_wizard wizard(engine, options, dialog);
  dialog.attach(wizard);
  // Entered in the machine's window table like any top-level window, so
  // that other programs find it (and tests read its controls).
  const auto link = platform::ui::table_link::enter(dialog);
  const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
  // When there is no primary display, the window is centred on an 800 x 600 area.
  const auto area = display == nullptr ? juce::Rectangle<int>(0, 0, 800, 600) : display->userArea;
  dialog.show_at(area.getCentre() - juce::Point<int>(dialog.getWidth(), dialog.getHeight()) / 2);
  if (auto* peer = dialog.getPeer())
    peer->setIcon(juce::ImageCache::getFromMemory(SetupArtwork::icon_png, SetupArtwork::icon_pngSize));
  wizard.start();
  // The guard keeps an already closed wizard from blocking in a loop that nothing would stop.
  // Otherwise the loop runs until close() stops it.
  if (!dialog.closed()) juce::MessageManager::getInstance()->runDispatchLoop();
  return wizard.exit_code();
}

}  // namespace guisetup
