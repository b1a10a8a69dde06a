// The pedal calibration dialog on the real device link over a scripted
// channel: the interface's answers arrive on the channel's own thread, as
// from the device library.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/package_constants.h"
#include "plugin/core/device/VendorIONative.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/QovJuce_PedalCalibrationDlg.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/vendor/fake_sysex_channel.h"

namespace {

using yelt::test::runMessagesFor;
using Bytes = std::vector<std::uint8_t>;
using Dlg = QovJuce_PedalCalibrationDlg;
using vendor_test::FakeSysexChannel;

constexpr std::uint8_t kStart = 0x68, kStep1 = 0x69, kStep2 = 0x6A, kEnd = 0x6E;
constexpr std::uint8_t kStepDone = 0x6B, kSuccess = 0x6C, kFailure = 0x6D;

Bytes reply(std::uint8_t command) { return {0xF0, common::midi_manufacturer_byte, 0x7F, 'I', command, 0xF7}; }

struct Hub : ListnerVendorIO {
  void onDeviceEvent() override {}
  void onDeviceIdentified() override {}
};

// Long enough for the 200 ms timer to have run where nothing is to change.
void oneTimerPeriod() { runMessagesFor(Dlg::kTimerMs + 100); }

struct Shown {
  int step;
  bool succeeded;
  std::vector<bool> visible;  // next1, next2, finish, close
  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  out << "step " << s.step << (s.succeeded ? " succeeded" : "") << " buttons";
  for (bool v : s.visible) out << ' ' << v;
  return out;
}

Shown shown(Dlg& dialog) {
  Shown s{dialog.getStep(), dialog.hasSucceeded(), {}};
  for (int id = 0; id < Dlg::buttonCount; ++id) s.visible.push_back(dialog.getButton(Dlg::ButtonId(id)).isVisible());
  return s;
}

// Runs the dispatch loop until the dialog shows `expected`; a loaded
// machine may hold the timer back, so this waits up to 5 s.
Shown waitShown(Dlg& dialog, const Shown& expected) {
  const auto deadline = juce::Time::getMillisecondCounter() + 5000;
  while (shown(dialog) != expected && juce::Time::getMillisecondCounter() < deadline) runMessagesFor(10);
  return shown(dialog);
}

const Shown firstStep{0, false, {true, false, false, true}};
const Shown secondStep{1, false, {false, true, false, true}};
const Shown failed{2, false, {false, false, true, false}};
const Shown succeeded{2, true, {false, false, true, false}};

class CalibrationDialogTest : public ::testing::Test {
protected:
  CalibrationDialogTest() : link(std::make_shared<VendorIO::VendorIONative>(&hub, [this] { return fake.api(); })) {
    EXPECT_TRUE(link->open());
    fake.queue({0xF0, 0x7E, 0x7F, 0x06, 0x02, common::midi_manufacturer_byte, 'I', 0, 1, 0, 0, 1, 2, 3, 0xF7});
    EXPECT_TRUE(fake.wakeAndWait());
    sentBefore = fake.sent().size();
  }

  // The command bytes the link sent since the fixture was set up.
  std::vector<std::uint8_t> commands() const {
    std::vector<std::uint8_t> all;
    const auto sent = fake.sent();
    for (std::size_t i = sentBefore; i < sent.size(); ++i) all.push_back(sent[i].size() > 4 ? sent[i][4] : 0);
    return all;
  }

  void answer(std::uint8_t command) {
    fake.queue(reply(command));
    ASSERT_TRUE(fake.wakeAndWait());
  }

  void click(Dlg& dialog, Dlg::ButtonId id) {
    ASSERT_TRUE(dialog.getButton(id).isVisible());
    dialog.getButton(id).triggerClick();
    runMessagesFor(20);
  }

  FakeSysexChannel fake;
  Hub hub;
  std::shared_ptr<VendorIO::VendorIONative> link;
  std::size_t sentBefore = 0;
};

TEST_F(CalibrationDialogTest, OpeningStartsTheCalibrationAndClosingEndsItOnceAtAnyStep) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> answers;
    Shown before;
  } cases[] = {
      {"first step", {}, firstStep},
      {"second step", {kStepDone}, secondStep},
      {"failed", {kStepDone, kFailure}, failed},
      {"succeeded", {kStepDone, kSuccess}, succeeded},
  };
  for (const auto& c : cases) {
    sentBefore = fake.sent().size();
    {
      Dlg dialog(link);
      EXPECT_EQ(commands(), std::vector<std::uint8_t>{kStart}) << c.name;
      for (std::uint8_t a : c.answers) answer(a);
      EXPECT_EQ(waitShown(dialog, c.before), c.before) << c.name;
    }
    EXPECT_EQ(commands(), (std::vector<std::uint8_t>{kStart, kEnd})) << c.name;
    // The link dropped the dialog: a late answer reaches nobody.
    answer(kSuccess);
    EXPECT_EQ(commands(), (std::vector<std::uint8_t>{kStart, kEnd})) << c.name;
  }
}

TEST_F(CalibrationDialogTest, NextTwiceBeforeAnAnswerSendsTwiceAndChangesNothingOnScreen) {
  Dlg dialog(link);
  click(dialog, Dlg::next1);
  click(dialog, Dlg::next1);
  oneTimerPeriod();
  EXPECT_EQ(commands(), (std::vector<std::uint8_t>{kStart, kStep1, kStep1}));
  EXPECT_EQ(shown(dialog), firstStep);
}

TEST_F(CalibrationDialogTest, FinishAfterAFailureStartsOverWithoutANewStart) {
  Dlg dialog(link);
  click(dialog, Dlg::next1);
  answer(kStepDone);
  ASSERT_EQ(waitShown(dialog, secondStep), secondStep);
  click(dialog, Dlg::next2);
  answer(kFailure);
  ASSERT_EQ(waitShown(dialog, failed), failed);
  click(dialog, Dlg::finish);
  EXPECT_EQ(waitShown(dialog, firstStep), firstStep);
  click(dialog, Dlg::next1);
  EXPECT_EQ(commands(), (std::vector<std::uint8_t>{kStart, kStep1, kStep2, kStep1}));
  // The second round can succeed.
  answer(kStepDone);
  answer(kSuccess);
  EXPECT_EQ(waitShown(dialog, succeeded), succeeded);
}

// The answers come on the channel's thread and reach the screen only
// through the message thread's timer, a step always with its buttons.
TEST_F(CalibrationDialogTest, AnAnswerIsStoredOnItsThreadAndShownByTheTimer) {
  Dlg dialog(link);
  oneTimerPeriod();
  answer(kStepDone);  // returns once the channel's thread has delivered it
  EXPECT_EQ(shown(dialog), firstStep) << "nothing on screen changes on the channel's thread";
  EXPECT_EQ(waitShown(dialog, secondStep), secondStep);
  answer(kSuccess);
  EXPECT_EQ(shown(dialog), secondStep);
  EXPECT_EQ(waitShown(dialog, succeeded), succeeded);
}

TEST_F(CalibrationDialogTest, FinishAfterSuccessAndCloseEndTheModalLoop) {
  for (const bool success : {true, false}) {
    juce::DialogWindow window("test", juce::Colours::black, true, false);
    auto dialog = std::make_unique<Dlg>(link);
    window.setContentNonOwned(dialog.get(), true);
    int result = -1;
    window.enterModalState(false, juce::ModalCallbackFunction::create([&](int r) { result = r; }));
    if (success) {
      answer(kStepDone);
      answer(kSuccess);
      ASSERT_EQ(waitShown(*dialog, succeeded), succeeded);
      click(*dialog, Dlg::finish);
    } else {
      click(*dialog, Dlg::close);
    }
    runMessagesFor(20);
    EXPECT_FALSE(window.isCurrentlyModal()) << success;
    EXPECT_EQ(result, 0) << success;
    window.clearContentComponent();
    dialog.reset();
  }
  EXPECT_EQ(commands(), (std::vector<std::uint8_t>{kStart, kEnd, kStart, kEnd}));
}

TEST_F(CalibrationDialogTest, EachStepShowsItsPictures) {
  Dlg dialog(link);
  const struct {
    std::vector<std::uint8_t> answers;
    Shown screen;
    const char* marker;
    int markerX, markerY;
    const char* picture;
  } cases[] = {
      {{}, firstStep, "calibration_marker_1.png", 23, 12, "calibration_waiting.png"},
      {{kStepDone}, secondStep, "calibration_marker_2.png", 23, 147, "calibration_waiting.png"},
      {{kFailure}, failed, "calibration_failure_marker.png", 23, 287, "calibration_failure.png"},
  };
  for (const auto& c : cases) {
    for (std::uint8_t a : c.answers) answer(a);
    ASSERT_EQ(waitShown(dialog, c.screen), c.screen);
    const juce::Image shot = dialog.createComponentSnapshot(dialog.getLocalBounds(), false);
    const juce::Image marker = EditorArtwork::image(c.marker);
    const juce::Image picture = EditorArtwork::image(c.picture);
    ASSERT_TRUE(marker.isValid() && picture.isValid());
    // The markers' and pictures' probe corners (2, 2) carry colours of their own.
    EXPECT_EQ(shot.getPixelAt(c.markerX + 2, c.markerY + 2), marker.getPixelAt(2, 2)) << c.marker;
    EXPECT_EQ(shot.getPixelAt(32, 310), picture.getPixelAt(2, 2)) << c.picture;
  }
}

// The dialog closing while the channel's thread delivers answers: clearing
// the listener waits for the answer in progress, and the state it writes is
// the dialog's locked state (ThreadSanitizer run).
TEST_F(CalibrationDialogTest, ClosingWhileAnswersArriveIsSafe) {
  std::atomic<bool> stop{false};
  std::thread interface([&] {
    const std::uint8_t answers[] = {kStepDone, kSuccess, kFailure};
    for (int i = 0; !stop.load(); ++i) {
      fake.queue(reply(answers[i % 3]));
      fake.wakeAndWait();
    }
  });
  for (int round = 0; round < 30; ++round) {
    Dlg dialog(link);
    runMessagesFor(round % 3 == 0 ? Dlg::kTimerMs + 20 : 2);
  }
  stop = true;
  interface.join();
  std::size_t ends = 0;
  for (std::uint8_t c : commands()) ends += c == kEnd;
  EXPECT_EQ(ends, 30u);
}

}  // namespace
