// ylm9p3setup: installs, updates and removes the driver package on the
// machine, as a wizard or quietly ("/q").

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "guisetup/setup_program.h"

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
  // The wizard is not built yet: an interactive run says so instead of
  // pretending to have installed anything.
  const guisetup::wizard_run no_wizard = [](guisetup::installation_engine&, const guisetup::command_options&) {
    std::fprintf(stderr, "ylm9p3setup: the wizard is not available yet; run with /q\n");
    return 2;
  };
  return guisetup::run_setup(options, folder, no_wizard);
}
