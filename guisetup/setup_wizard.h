#pragma once
// The setup wizard's steps: one dialog whose Next button walks through the
// install (or uninstall) and whose Cancel asks before it quits. The steps
// drive the installation engine and tell a view what the dialog shows; the
// window layer's dialog is one such view, tests script another. Runs on the
// dialog's thread.

#include <string>

#include "guisetup/command_options.h"
#include "guisetup/installation_engine.h"

namespace guisetup {

class wizard_view {
 public:
  virtual ~wizard_view() = default;
  virtual void set_main_text(const std::string& text) = 0;
  virtual void show_main_text(bool shown) = 0;
  // The second text (beside the picture) and the picture, shown together.
  virtual void show_plug_in_hint(const std::string& text, bool shown) = 0;
  virtual void enable_buttons(bool next, bool cancel) = 0;
  virtual void set_next_label(const std::string& label) = 0;
  virtual void show_dialog(bool shown) = 0;
  // Lets the dialog paint for this long before the step goes on.
  virtual void pause(int milliseconds) = 0;
  // The wizard is done; the program ends with exit_code().
  virtual void close() = 0;
};

class setup_wizard {
 public:
  setup_wizard(installation_engine& engine, const command_options& options, wizard_view& view);

  // The dialog's first page (step 0, or step 11 when started by the co-installer).
  void start();
  void next();
  // Cancel or the close box: question 1101; Yes ends with 19.
  void cancel();

  int step() const { return step_; }
  int exit_code() const { return code_; }

 private:
  void enter(int step);
  void install_step(int step);
  void uninstall_step(int step);
  void fail();
  void finish_page();

  installation_engine& engine_;
  command_options options_;
  wizard_view& view_;
  int step_ = 0;
  int code_ = 0;
};

}  // namespace guisetup
