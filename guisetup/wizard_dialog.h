#pragma once
// The wizard's dialog on the window layer: its controls placed from the
// dialog's layout in dialog units (through the dialog font's base units),
// Next and Cancel handed to the wizard's steps, and the steps' view calls
// shown. Main thread.

#include <memory>
#include <string>

#include "guisetup/setup_wizard.h"
#include "platform/ui/control.h"
#include "platform/ui/top_level_window.h"

namespace guisetup {

// Control ids of the dialog.
inline constexpr std::uint32_t id_next = 100;
inline constexpr std::uint32_t id_cancel = 101;
inline constexpr std::uint32_t id_main_text = 1100;
inline constexpr std::uint32_t id_title_text = 1102;
inline constexpr std::uint32_t id_hint_text = 1103;
inline constexpr std::uint32_t id_hint_picture = 130;

// Dialog units to pixels for the dialog's font ("MS Shell Dlg" 8).
juce::Rectangle<int> dialog_units_to_pixels(juce::Rectangle<int> units);

class wizard_dialog final : public platform::ui::top_level_window, public wizard_view {
 public:
  wizard_dialog();
  ~wizard_dialog() override;

  // The steps the buttons drive; set before the dialog is shown.
  void attach(setup_wizard& wizard) { wizard_ = &wizard; }
  platform::ui::control& item(std::uint32_t id) const;

  std::int64_t handle_message(const platform::ui::message& m) override;

  void set_main_text(const std::string& text) override;
  void show_main_text(bool shown) override;
  void show_plug_in_hint(const std::string& text, bool shown) override;
  void enable_buttons(bool next, bool cancel) override;
  void set_next_label(const std::string& label) override;
  void show_dialog(bool shown) override;
  void pause(int milliseconds) override;
  void close() override;

  bool closed() const { return closed_; }

 private:
  platform::ui::control& add(platform::ui::control_kind kind, std::uint32_t id, const std::string& text,
                             juce::Rectangle<int> units);

  std::vector<std::unique_ptr<platform::ui::control>> controls_;
  setup_wizard* wizard_ = nullptr;
  bool closed_ = false;
};

// Runs the wizard in its dialog until it closes; answers its exit code.
int run_wizard_dialog(installation_engine& engine, const command_options& options);

}  // namespace guisetup
