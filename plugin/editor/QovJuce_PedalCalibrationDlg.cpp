/*
 * Builds the four picture buttons, sends the device a command for each step button and turns its
 * answers into screen changes. Answers and restarts edit the pending screen through post; the
 * timer copies it into the shown screen and only then updates buttons and picture, so painting and
 * clicks read shown without a lock.
 */
#include "plugin/editor/QovJuce_PedalCalibrationDlg.h"

#include "plugin/core/foundation/YDialogs.h"
#include "plugin/editor/EditorArtwork.h"

namespace {

// Normal and hover share one picture, the pressed picture shows while held, and the button is not
// resized to fit them.
void setFaces(juce::ImageButton& button, const char* normal, const char* pressed) {
  const juce::Image up = EditorArtwork::image(normal);
  const juce::Image down = EditorArtwork::image(pressed);
  button.setImages(false, false, true, up, 1.0f, {}, up, 1.0f, {}, down, 1.0f, {});
}

}  // namespace

QovJuce_PedalCalibrationDlg::QovJuce_PedalCalibrationDlg(std::shared_ptr<VendorIO::VendorIOLink> deviceLink)
    : link(std::move(deviceLink)) {
  setSize(309, 400);
  // Finish and close share one place; no screen set here shows both at once, since close is hidden
  // whenever finish is shown.
  const juce::Rectangle<int> places[buttonCount] = {
      {182, 92, 62, 30}, {182, 230, 62, 30}, {182, 350, 62, 30}, {182, 350, 62, 30}};
  for (int id = 0; id < buttonCount; ++id) {
    juce::ImageButton& button = buttons[static_cast<std::size_t>(id)];
    if (id == close)
      setFaces(button, "calibration_close.png", "calibration_close_pressed.png");
    else
      setFaces(button, "calibration_ok.png", "calibration_ok_pressed.png");
    button.setBounds(places[id]);
    button.addListener(this);
    addChildComponent(button);
    // Starts from the initial screen: only next1 and close are visible.
    button.setVisible(shown.visible[static_cast<std::size_t>(id)]);
  }
  // The listener is set before the start goes out, so the device's first answer already finds the
  // dialog.
  link->setCalibrationListener(this);
  link->sendCalibrationStart();
  startTimer(kTimerMs);
}

QovJuce_PedalCalibrationDlg::~QovJuce_PedalCalibrationDlg() {
  link->setCalibrationListener(nullptr);
  stopTimer();
  link->sendCalibrationEnd();
}

void QovJuce_PedalCalibrationDlg::runModal(std::shared_ptr<VendorIO::VendorIOLink> link,
                                           const std::function<void(QovJuce_PedalCalibrationDlg*)>& opened) {
  QovJuce_PedalCalibrationDlg dialog(std::move(link));
  dialog.setAlwaysOnTop(true);
  dialog.setVisible(true);
  // The caller gets the dialog once it is shown and gets null after the modal loop ends, before
  // the dialog's destructor runs.
  if (opened) opened(&dialog);
  runModalComponent(title, dialog);
  if (opened) opened(nullptr);
}

void QovJuce_PedalCalibrationDlg::post(const std::function<void(Screen&)>& change) {
  std::lock_guard<std::mutex> guard(lock);
  // Changes build on next, which keeps every earlier change, so several answers arriving between
  // two timer ticks all take effect.
  change(next);
  pending = true;
}

void QovJuce_PedalCalibrationDlg::onCalibrationStepDone() {
  post([](Screen& s) {
    s.step = secondStep;
    s.visible[next1] = false;
    s.visible[next2] = true;
  });
}

void QovJuce_PedalCalibrationDlg::onCalibrationSuccess() { postResult(true); }

void QovJuce_PedalCalibrationDlg::onCalibrationFailure() { postResult(false); }

// Success and failure lead to the same buttons; only succeeded differs, and it picks the markers
// and what finish does.
void QovJuce_PedalCalibrationDlg::postResult(bool success) {
  post([success](Screen& s) {
    s.succeeded = success;
    s.step = finished;
    s.visible[next2] = false;
    s.visible[close] = false;
    s.visible[finish] = true;
  });
}

void QovJuce_PedalCalibrationDlg::buttonClicked(juce::Button* button) {
  // Step buttons only send the command; the screen moves on when the device's answer comes back.
  if (button == &buttons[next1]) {
    link->sendCalibrationStep1();
  } else if (button == &buttons[next2]) {
    link->sendCalibrationStep2();
  } else if (button == &buttons[finish]) {
    if (shown.succeeded) {
      closeDialog();
      return;
    }
    // Start over; the interface is still in calibration, so no new start.
    post([](Screen& s) {
      s.step = firstStep;
      s.visible[next1] = true;
      s.visible[close] = true;
      s.visible[finish] = false;
    });
  } else if (button == &buttons[close]) {
    closeDialog();
  }
}

// The copy is taken under the lock and the buttons and repaint happen after release, so the
// callback thread never waits on painting; a tick with nothing pending changes nothing.
void QovJuce_PedalCalibrationDlg::timerCallback() {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!pending) return;
    pending = false;
    shown = next;
  }
  for (int id = 0; id < buttonCount; ++id)
    buttons[static_cast<std::size_t>(id)].setVisible(shown.visible[static_cast<std::size_t>(id)]);
  repaint();
}

void QovJuce_PedalCalibrationDlg::closeDialog() {
  if (auto* window = findParentComponentOfClass<juce::DialogWindow>()) window->exitModalState(0);
}

void QovJuce_PedalCalibrationDlg::paint(juce::Graphics& g) {
  g.drawImageAt(EditorArtwork::image("calibration_back.png"), 0, 0);
  if (shown.step == firstStep)
    g.drawImageAt(EditorArtwork::image("calibration_marker_1.png"), 23, 12);
  else if (shown.step == secondStep)
    g.drawImageAt(EditorArtwork::image("calibration_marker_2.png"), 23, 147);
  else
    g.drawImageAt(EditorArtwork::image(shown.succeeded ? "calibration_success_marker.png" : "calibration_failure_marker.png"),
                  23, 287);
  g.drawImageAt(EditorArtwork::image("calibration_pedal_back.png"), 30, 31);
  g.drawImageAt(EditorArtwork::image("calibration_pedal_forward.png"), 30, 169);
  const char* picture = shown.step != finished ? "calibration_waiting.png"
                        : shown.succeeded      ? "calibration_success.png"
                                               : "calibration_failure.png";
  g.drawImageAt(EditorArtwork::image(picture), 30, 308);
}
