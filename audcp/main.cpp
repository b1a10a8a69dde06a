// ylm9p3audcp: the driver control panel.
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "audcp/control_panel_start.h"
#include "platform/core/machine_root.h"
#include "platform/ui/message_box_window.h"
#include "platform/ui/x_errors.h"

int main(int argc, char** argv) {
  platform::require_machine("ylm9p3audcp");
  // The command line as the system hands it over: the program, then the
  // arguments joined by blanks.
  std::string command_line = argc > 0 ? argv[0] : "ylm9p3audcp";
  for (int i = 1; i < argc; ++i) command_line += std::string(" ") + argv[i];
  const juce::ScopedJuceInitialiser_GUI gui;
  const platform::ui::x_error_tolerance x_errors;
  // Boxes of the libraries the panel loads show as windows.
  const platform::ui::window_message_boxes boxes;
  return audcp::run_control_panel(command_line);
}
