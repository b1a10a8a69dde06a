// The pedal calibration guide for a P3.4e: the interface calibrates its
// pedal itself, the dialog leads the user through its two steps and tells
// the interface when each is done (start 0x68, step 1 0x69, step 2 0x6A,
// end 0x6E over the device link) and shows its answers. All instructions
// are in the pictures; the step advances only on the interface's answers.
//
// Threads and locks: made, run and destroyed on the message thread. The
// link calls the three answers on the device library's callback thread
// under its device lock; they only write what the screen is to show next
// under the dialog's own lock and never wait for the message thread. The
// 200 ms timer takes that under the same lock, so a step and its buttons
// always appear together. The destructor clears the link's listener first,
// which waits for an answer in progress, and then sends the end.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/device/VendorIOLink.h"

class QovJuce_PedalCalibrationDlg : public juce::Component,
                                    public ListnerVendorIOCalibration,
                                    private juce::Button::Listener,
                                    private juce::Timer {
public:
  static constexpr const char* title = "Pedal Calibration";
  static constexpr int kTimerMs = 200;

  enum ButtonId { next1, next2, finish, close, buttonCount };
  enum Step { firstStep = 0, secondStep = 1, finished = 2 };

  // Registers as the link's calibration listener, sends the start and
  // starts the timer. The link (command 68's) is kept while the dialog lives.
  explicit QovJuce_PedalCalibrationDlg(std::shared_ptr<VendorIO::VendorIOLink> link);
  ~QovJuce_PedalCalibrationDlg() override;

  // Makes a dialog over the link, shows it modally and always on top, and
  // destroys it (sending the end) once it is closed. `opened` is told of the
  // dialog while it runs and of null after. Message thread.
  static void runModal(std::shared_ptr<VendorIO::VendorIOLink> link,
                       const std::function<void(QovJuce_PedalCalibrationDlg*)>& opened = {});

  // The interface's answers (callback thread).
  void onCalibrationStepDone() override;
  void onCalibrationSuccess() override;
  void onCalibrationFailure() override;

  // What the screen shows (message thread).
  int getStep() const { return shown.step; }
  bool hasSucceeded() const { return shown.succeeded; }
  juce::Button& getButton(ButtonId id) { return buttons[id]; }

  void paint(juce::Graphics& g) override;

private:
  struct Screen {
    int step = firstStep;
    bool succeeded = false;
    std::array<bool, buttonCount> visible{true, false, false, true};
  };

  // Changes the next screen under the lock and marks it pending.
  void post(const std::function<void(Screen&)>& change);
  void postResult(bool success);
  void buttonClicked(juce::Button* button) override;
  void timerCallback() override;
  void closeDialog();

  const std::shared_ptr<VendorIO::VendorIOLink> link;

  std::mutex lock;
  Screen next;           // under lock
  bool pending = false;  // under lock

  Screen shown;  // message thread
  std::array<juce::ImageButton, buttonCount> buttons;
};
