/*
 * Runs the setup dialog one step per Next. enter() records the step and sends it to the install or
 * the uninstall sequence, and each step calls the installation engine and tells the view what to
 * show. code_ collects the exit code the dialog run returns: the device scan's result when the
 * last step is reached, 15 from fail(), or 19 from a confirmed cancel. The install steps run from
 * 0 to 5, and any step number with no case closes the view.
 */
#include "guisetup/setup_wizard.h"

#include "common/product_identity.h"
#include "guisetup/setup_messages.h"

namespace guisetup {
namespace {

using platform::user::box_answer;
using platform::user::box_buttons;
using platform::user::box_icon;

const std::string product = common::driver_product_name;

constexpr int finished_step = 5;  // the failure state and the last page's step

}  // namespace

setup_wizard::setup_wizard(installation_engine& engine, const command_options& options, wizard_view& view)
    : engine_(engine), options_(options), view_(view) {}

// Only an install started by the co-installer jumps to step 11; an uninstall always starts at its
// welcome page.
void setup_wizard::start() { enter(!options_.uninstall && options_.coinstaller ? 11 : 0); }

void setup_wizard::next() { enter(step_ + 1); }

void setup_wizard::cancel() {
  // Any answer but Yes leaves the step, the code and the dialog as they were.
  if (show_setup_box(1101, box_icon::warning, box_buttons::yes_no) != box_answer::yes) return;
  code_ = 19;
  view_.close();
}

void setup_wizard::enter(int step) {
  step_ = step;
  if (options_.uninstall)
    uninstall_step(step);
  else
    install_step(step);
}

// Setting step_ to 5 means the Finish click enters step 6, which has no case and so closes the
// view. The dialog is shown again because the failing steps hide it while the engine works.
void setup_wizard::fail() {
  step_ = finished_step;
  code_ = 15;
  view_.show_dialog(true);
  view_.show_main_text(true);
  view_.set_main_text("Setup failed");
  finish_page();
}

void setup_wizard::finish_page() {
  view_.set_next_label("&Finish");
  view_.enable_buttons(true, false);
}

// The uninstall has only two pages: welcome, then one step that does all the work and ends on the
// Finish page, whose click enters step 2 and closes.
void setup_wizard::uninstall_step(int step) {
  switch (step) {
    case 0:
      view_.set_main_text("Welcome to YELT Driver Setup!\r\n\r\nSetup will now uninstall " + product +
                          ". Please DISCONNECT the device now.\r\n\r\n\r\nPress 'NEXT' to continue.");
      return;
    case 1: {
      view_.enable_buttons(false, false);
      view_.set_main_text("Uninstall " + product + "... ");
      engine_.clean_registry();
      engine_.remove_oem_infs();
      // Waiting for pending installs before the scan lets the scan see the state after the
      // registry cleanup and the INF removal.
      engine_.wait_pending_installs();
      std::string text;
      // The scan's result becomes the exit code; a failed ASIO unregister only adds a note to the
      // text and leaves the code as it is.
      code_ = engine_.scan_devices(&text);
      view_.set_main_text(text);
      engine_.wait_pending_installs();
      if (!options_.no_asio && !engine_.unregister_asio_driver())
        view_.set_main_text(text + "\r\n\r\nThe ASIO driver could not be unregistered.");
      engine_.unregister_coinstaller();
      engine_.delete_installed_files();
      finish_page();
      return;
    }
    default:
      view_.close();
  }
}

void setup_wizard::install_step(int step) {
  switch (step) {
    case 0:
      view_.set_main_text(
          "Welcome to YELT Driver Setup!\r\n\r\nIt will guide you through the driver installation process. "
          "\r\n\r\n\r\n\r\nPress 'NEXT' to continue.");
      return;
    case 1:
      view_.set_main_text(
          "To ensure correct installation of the driver,\r\nSetup will now detect and uninstall any exisiting "
          "drivers\r\n\r\n\r\n\r\n\r\nPress 'NEXT' to continue.");
      return;
    case 2:
      view_.enable_buttons(false, false);
      engine_.clean_registry();
      engine_.remove_oem_infs();
      view_.set_main_text(message_text(1021));
      view_.enable_buttons(true, true);
      return;
    case 3:
      view_.enable_buttons(false, false);
      view_.show_dialog(false);
      // The short-circuit skips the wait when the copy fails; either failure ends on the failure
      // page with code 15. The co-installer is registered only after both succeed.
      if (engine_.copy_oem_inf() != 0 || engine_.wait_pending_installs() != 0) return fail();
      engine_.register_coinstaller();
      view_.show_dialog(true);
      view_.show_main_text(false);
      view_.show_plug_in_hint(message_text(1013), true);
      view_.enable_buttons(true, true);
      return;
    case 4:
      view_.show_plug_in_hint("", false);
      view_.show_main_text(true);
      view_.enable_buttons(false, false);
      view_.show_dialog(false);
      if (engine_.wait_pending_installs() != 0) return fail();
      view_.show_dialog(true);
      view_.set_main_text(message_text(1022));
      view_.enable_buttons(true, true);
      return;
    case 5: {
      view_.enable_buttons(false, false);
      if (engine_.wait_pending_installs() != 0) return fail();
      view_.set_main_text("Installing the drivers...");
      // Lets the "Installing" text paint before the dialog is hidden for the scan.
      view_.pause(1000);
      view_.show_dialog(false);
      std::string text;
      code_ = engine_.scan_devices(&text);
      engine_.wait_pending_installs();
      view_.show_dialog(true);
      // An ASIO failure only extends the text, so the exit code stays the scan's result.
      if (!options_.no_asio && !engine_.register_asio_driver()) text += "\r\n\r\nThe ASIO driver could not be registered.";
      view_.set_main_text(text);
      finish_page();
      return;
    }
    case 11:
      // Setting step_ to 4 makes the next Next enter step 5, so a co-installer run skips the
      // cleanup and INF pages and goes straight to the final install.
      step_ = 4;
      view_.set_main_text(message_text(1025));
      view_.set_next_label("&Next");
      view_.enable_buttons(true, true);
      return;
    default:
      view_.close();
  }
}

}  // namespace guisetup
