/*
 * Runs the plug-in's dialogs in YDialogWindow, which keeps the process's other windows disabled
 * through ApplicationModal. That lasts from its construction until its modal loop ends or its
 * close button is pressed. Message alerts go through runMessageDialog: a set YAlertResponder
 * answers in place of a window; otherwise a YDialog panel runs in a centred window. Each show
 * function first checks for the message thread. Alerts from elsewhere are posted with callAsync,
 * while dialogs that return an answer give 0 or false there.
 */
#include "plugin/core/foundation/YDialogs.h"

#include <atomic>

#include "platform/juce/font_substitution.h"
#include <QovArtwork.h>

namespace {

// Read once per dialog; null means real dialog windows are shown.
std::atomic<YAlertResponder*> alertResponder{nullptr};

juce::Image artwork(const char* data, int size) { return juce::ImageCache::getFromMemory(data, size); }

void setFaces(juce::ImageButton& button, const juce::Image& normal, const juce::Image& pressed) {
  // The normal image also serves for hover, so only the pressed state changes the face. The button
  // keeps the size given by setBounds.
  button.setImages(false, false, true, normal, 1.0f, {}, normal, 1.0f, {}, pressed, 1.0f, {});
}

bool onMessageThread() {
  auto* manager = juce::MessageManager::getInstanceWithoutCreating();
  return manager != nullptr && manager->isThisTheMessageThread();
}

// Shows content in a dialog window and runs it; the window and its
// ApplicationModal go whatever way the loop ends, the content stays the caller's.
int runInWindow(YDialogWindow& window, juce::Component& content, bool centred, juce::Point<int> position) {
  // With resize-to-fit, the window takes the content's size before it is centred or placed.
  window.setContentNonOwned(&content, true);
  if (centred) window.centreWithSize(window.getWidth(), window.getHeight());
  else window.setTopLeftPosition(position);
  window.setResizable(false, false);
  const int result = window.runModal();
  // The content is detached before the window is destroyed, so the caller's component is not
  // deleted here.
  window.clearContentComponent();
  return result;
}

bool runMessageDialog(const juce::String& message, int mode, bool titled) {
  if (auto* responder = alertResponder.load()) return responder->answer(message, mode == YDialog::okAndCancel);
  YDialog dialog(message, mode);
  YDialogWindow window(alertTitle);
  // Untitled alerts drop the title bar; with zero borders the window is just the panel.
  if (!titled) window.setTitleBarHeight(0);
  runInWindow(window, dialog, true, {});
  if (titled) {
    window.setVisible(false);
    window.removeFromDesktop();
  }
  // Only the OK button sets this, so Cancel, the close button and Escape all give false.
  return dialog.okPressed();
}

}  // namespace

ApplicationModal::ApplicationModal(juce::Component& component)
    : disabled_(YPlatformServices::windowModality().disableOtherWindows(component)) {}

ApplicationModal::~ApplicationModal() { YPlatformServices::windowModality().enableWindows(disabled_); }

// The first flag lets Escape act as the close button; the second keeps the base from adding the
// window to the desktop.
YDialogWindow::YDialogWindow(const juce::String& title) : juce::DialogWindow(title, juce::Colours::black, true, false) {
  // The native window is made here, once this class's style flags answer:
  // the base class would make it with its own, and changing always-on-top
  // later makes it again with the old flags where the system cannot change
  // the state of a live window (Linux).
  setAlwaysOnTop(true);
  setUsingNativeTitleBar(false);
  addToDesktop(getDesktopWindowStyleFlags());
  // The other windows are disabled as soon as the window exists, before runModal is called.
  modal_ = std::make_unique<ApplicationModal>(*this);
}

YDialogWindow::~YDialogWindow() = default;

int YDialogWindow::runModal() {
  // The other windows come back however the loop ends.
  struct EndModality {
    std::unique_ptr<ApplicationModal>& modal;
    ~EndModality() { modal.reset(); }
  } end{modal_};
  setVisible(true);
  return runModalLoop();
}

void YDialogWindow::closeButtonPressed() {
  // Re-enables the other windows before the loop exits; the later reset in runModal then finds
  // nothing to undo.
  modal_.reset();
  setVisible(false);
  exitModalState(0);
}

int YDialogWindow::getDesktopWindowStyleFlags() const {
  return juce::DialogWindow::getDesktopWindowStyleFlags() & ~juce::ComponentPeer::windowAppearsOnTaskbar;
}

YDialog::YDialog(const juce::String& message, int mode) : message_(message), mode_(mode) {
  background_ = artwork(QovArtwork::dialog_back_jpg, QovArtwork::dialog_back_jpgSize);
  setFaces(ok_, artwork(QovArtwork::dialog_ok_png, QovArtwork::dialog_ok_pngSize),
           artwork(QovArtwork::dialog_ok_pressed_png, QovArtwork::dialog_ok_pressed_pngSize));
  setFaces(cancel_, artwork(QovArtwork::dialog_cancel_png, QovArtwork::dialog_cancel_pngSize),
           artwork(QovArtwork::dialog_cancel_pressed_png, QovArtwork::dialog_cancel_pressed_pngSize));
  // Panel pixels: OK sits to the right of Cancel. The panel itself takes its size from the
  // background image.
  ok_.setBounds(218, 131, 70, 30);
  cancel_.setBounds(150, 131, 70, 30);
  ok_.addListener(this);
  cancel_.addListener(this);
  addAndMakeVisible(ok_);
  if (mode_ == okAndCancel) addAndMakeVisible(cancel_);
  setSize(background_.getWidth(), background_.getHeight());
}

YDialog::~YDialog() = default;

void YDialog::paint(juce::Graphics& g) {
  g.drawImageAt(background_, 0, 0);
  juce::AttributedString text;
  text.setJustification(juce::Justification::topLeft);
  text.setWordWrap(juce::AttributedString::byWord);
  text.append(message_, juce::Font(platform::substitute_font_name("Arial"), 14.0f, juce::Font::plain),
              juce::Colour(255, 155, 0));
  juce::TextLayout layout;
  // Wrapped to the 224-pixel width of the text area that starts at 42,36.
  layout.createLayout(text, 224.0f);
  layout.draw(g, juce::Rectangle<float>(42.0f, 36.0f, 224.0f, 74.0f));
}

void YDialog::buttonClicked(juce::Button* button) {
  okPressed_ = button == &ok_;
  // okPressed_ is set before the loop ends, so runMessageDialog reads the answer once runModal
  // returns.
  if (auto* window = findParentComponentOfClass<juce::DialogWindow>()) window->exitModalState(0);
}

void setAlertResponder(YAlertResponder* responder) { alertResponder.store(responder); }

void showAlert(const juce::String& message) {
  if (onMessageThread()) {
    runMessageDialog(message, YDialog::okOnly, false);
    return;
  }
  // The message is captured by value and the call returns before the alert shows.
  juce::MessageManager::callAsync([message] { runMessageDialog(message, YDialog::okOnly, false); });
}

void showTitledAlert(const juce::String& message) {
  if (onMessageThread()) {
    runMessageDialog(message, YDialog::okOnly, true);
    return;
  }
  juce::MessageManager::callAsync([message] { runMessageDialog(message, YDialog::okOnly, true); });
}

bool showConfirm(const juce::String& message) {
  // Off the message thread no dialog runs, so the answer is Cancel.
  if (!onMessageThread()) return false;
  return runMessageDialog(message, YDialog::okAndCancel, false);
}

int runModalComponent(const juce::String& title, juce::Component& component) {
  if (!onMessageThread()) return 0;
  YDialogWindow window(title);
  return runInWindow(window, component, true, {});
}

int showModalAt(int x, int y, juce::Component& component) {
  if (!onMessageThread()) return 0;
  YDialogWindow window({});
  // Placed with its top-left at x,y rather than centred.
  return runInWindow(window, component, false, {x, y});
}
