/*
 * Maps message numbers to fixed texts by searching a constant table, and builds every setup box
 * from that text under the shared caption. A number missing from the table yields empty text
 * rather than an error, so the box still appears.
 */
#include "guisetup/setup_messages.h"

namespace guisetup {
namespace {

// One table entry; the numbers need not be contiguous, and the first entry with a matching number
// wins.
struct message {
  std::uint32_t number;
  const char* text;
};

// Some texts end in newlines so that callers can join them, as the scan result does by putting a
// heading line before a detail line.
constexpr message messages[] = {
    {1000, "Error initializing DirectSound engine - Reinstall DirectX 8.0 or later"},
    {1001, "Invalid DirectX Version - Reinstall DirectX 8.0 or later"},
    {1002, "Error getting Windows version"},
    {1003,
     "Installation under Windows 2000 requires Service Pack 1 or later to be installed\nThe software might operate "
     "incorrectly"},
    {1004, "The driver could not be installed or updated successfully.\n"},
    {1005, "Setup has successfully installed the driver."},
    {1007, "\n\nYou may need to restart your computer for the changes to take effect"},
    {1009, "Incorrect Windows version\nThis software requires Windows 2000 or later"},
    {1010, "Failed to retrieve device IDs from the INF file\nSetup cannot continue"},
    {1012, "Setup failed to install .INF files for your device.\nSetup cannot continue."},
    {1013,
     "Please plug-in the device now.\r\nWindows will display the 'Found New Hardware' Wizard. Select 'No, not at this "
     "time' if asked to search Windows Update website, and press 'NEXT' and the bottom of that window. Then select "
     "'Install the software automatically' and press 'NEXT'. Press 'FINISH' to close out the wizard.\r\nAfter you have "
     "completed the Windows Wizard, return to the Setup window and select 'NEXT' to continue."},
    {1014,
     "Windows installation is still in progress.\nPlease finish any pending installations and click 'OK'.\nIf you "
     "wish to abort setup, click 'Cancel'"},
    {1015, "Setup completed.\n"},
    {1017, "Compatible devices could not be found.\n"},
    {1018, "Setup has found 3-rd party INF files.\nDo you wish to remove them? (recommended)"},
    {1020, "Setup has successfully uninstalled the driver."},
    {1021,
     "Setup will now install INF files for your hardware.\nIf a message pops up asking to confirm installation,\r\n"
     "press 'CONTINUE ANYWAY' to proceed.\r\n\r\n\r\n\r\nPress 'NEXT' to continue."},
    {1022,
     "Setup will now install the driver. This might take some time.\nIf a message pops up asking to confirm Hardware "
     "Installation,\r\npress 'CONTINUE ANYWAY' to proceed.\r\n\r\n\r\n\r\nPress 'NEXT' to continue."},
    {1023, "Setup failed.\n\n"},
    {1024, "Setup application is already running.\nPlease finish previous driver installation first."},
    {1025,
     "You have plugged-in the device into this port for the first time.\nIt is necessary to update the driver for "
     "this configuration."},
    {1101, "Are you sure you wish to quit Setup?"},
};

}  // namespace

// A linear scan over the small table; it returns a new string built from the stored text.
std::string message_text(std::uint32_t n) {
  for (const message& m : messages)
    if (m.number == n) return m.text;
  return {};
}

// Returns the answer the platform box reports, which callers compare with yes or cancel for
// question and warning boxes.
platform::user::box_answer show_setup_box(std::uint32_t n, platform::user::box_icon icon,
                                          platform::user::box_buttons buttons) {
  return platform::user::show_message_box({box_caption, message_text(n), icon, buttons});
}

}  // namespace guisetup
