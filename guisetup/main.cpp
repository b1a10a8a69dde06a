// ylm9p3setup: installs, updates and removes the driver package on the
// machine, as a wizard or quietly ("/q").

#include <unistd.h>

#include <filesystem>
#include <string>

#include "guisetup/setup_program.h"
#include "guisetup/wizard_dialog.h"
#include "platform/ui/message_box_window.h"
#include "platform/ui/x_errors.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  const auto options = guisetup::parse_command_line(line);
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path folder = ec ? std::filesystem::current_path() : self.parent_path();
  // "/q" needs no display: its boxes go to standard error.
  if (options.quiet) return guisetup::run_setup(options, folder, nullptr);
  // Interactively the window system runs from the start, so that every box
  // (another setup running, a failed check, the wizard's questions) is a window.
  const juce::ScopedJuceInitialiser_GUI gui;
  const platform::ui::x_error_tolerance x_errors;
  const platform::ui::window_message_boxes boxes;
  return guisetup::run_setup(options, folder, guisetup::run_wizard_dialog);
}
