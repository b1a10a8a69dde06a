#pragma once
// The plug-in's dialogs. A plug-in lives inside a host's windows, so while a
// dialog runs, the process's other top-level windows are disabled
// (ApplicationModal) and enabled again on every way out. The message panel
// YDialog shows a text with OK (and Cancel) on the plug-in's own artwork.
//
// Alerts asked for on another thread than the message thread are posted to
// it and the call returns at once. The other dialogs need an answer and run
// on the message thread only; elsewhere they answer Cancel (false, 0).

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/foundation/YPlatformServices.h"

class ApplicationModal {
 public:
  // Disables the other windows when the component has a native window.
  explicit ApplicationModal(juce::Component& component);
  ~ApplicationModal();
  ApplicationModal(const ApplicationModal&) = delete;
  ApplicationModal& operator=(const ApplicationModal&) = delete;

  size_t disabledWindowCount() const { return disabled_.size(); }

 private:
  std::vector<YWindowModality::WindowHandle> disabled_;
};

class YDialogWindow : public juce::DialogWindow {
 public:
  explicit YDialogWindow(const juce::String& title);
  ~YDialogWindow() override;

  // Runs the modal loop; the other windows come back when it ends.
  int runModal();
  void closeButtonPressed() override;
  int getDesktopWindowStyleFlags() const override;
  // No frame: the window is its content plus the title bar.
  juce::BorderSize<int> getBorderThickness() override { return {}; }

 private:
  std::unique_ptr<ApplicationModal> modal_;
};

class YDialog : public juce::Component, private juce::Button::Listener {
 public:
  enum Mode { okOnly = 0, okAndCancel = 1 };

  YDialog(const juce::String& message, int mode);
  ~YDialog() override;

  bool okPressed() const { return okPressed_; }
  juce::Button& okButton() { return ok_; }
  juce::Button& cancelButton() { return cancel_; }
  const juce::String& getMessage() const { return message_; }

  void paint(juce::Graphics& g) override;

 private:
  void buttonClicked(juce::Button* button) override;

  juce::String message_;
  int mode_;
  bool okPressed_ = false;
  juce::Image background_;
  juce::ImageButton ok_;
  juce::ImageButton cancel_;
};

// Answers alerts and confirmations in place of the user (tests). While one
// is set, no dialog window is shown.
class YAlertResponder {
 public:
  virtual ~YAlertResponder() = default;
  // True for OK.
  virtual bool answer(const juce::String& message, bool confirmation) = 0;
};
void setAlertResponder(YAlertResponder* responder);

inline constexpr const char* alertTitle = "QOV Plug-in";

void showAlert(const juce::String& message);
void showTitledAlert(const juce::String& message);
bool showConfirm(const juce::String& message);
int runModalComponent(const juce::String& title, juce::Component& component);
int showModalAt(int x, int y, juce::Component& component);
