// ylm9p3setup: installs, updates and removes the driver package on the
// machine, as a wizard or quietly ("/q").

#include <unistd.h>

#include <filesystem>
#include <string>

#include "guisetup/setup_program.h"
#include "guisetup/wizard_dialog.h"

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
  // The window system starts only for the wizard: "/q" needs no display.
  const guisetup::wizard_run wizard = [](guisetup::installation_engine& engine, const guisetup::command_options& given) {
    const juce::ScopedJuceInitialiser_GUI gui;
    return guisetup::run_wizard_dialog(engine, given);
  };
  return guisetup::run_setup(options, folder, wizard);
}
