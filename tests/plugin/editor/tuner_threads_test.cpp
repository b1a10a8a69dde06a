/*
 * Runs a background loop that keeps converting 110 Hz to a note through a `TunerLib` while the
 * main thread clicks the tuner page's pitch and flat-mode buttons, so unsynchronized access
 * between the two threads can surface as a crash or a sanitizer report. The scripted controller
 * answers `getTunerLib` with the test's own instance, so the buttons and the reading loop share
 * one object.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/graph/TunerLib.h"
#include "plugin/editor/SectionTuner.h"
#include "tests/plugin/editor/section_gestures.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/scripted_controller.h"

namespace {

// The tuner page's buttons write the reference pitch and the flat mode on
// the message thread while the audio thread's tuner stage reads them.
TEST(TunerThreads, ButtonsChangeTheTunerWhileTheAudioThreadReadsIt) {
  TunerLib tunerLib;
  yelt::test::ScriptedController controller;
  controller.answer(InstCommand::getTunerLib, [&tunerLib](int, int, void* data) {
    *static_cast<TunerLib**>(data) = &tunerLib;
    return InstCommand::kSuccess;
  });
  SectionTuner tuner(controller);
  auto& up = sectiontest::child(tuner, "pitchUp");
  auto& down = sectiontest::child(tuner, "pitchDown");
  auto& flat = sectiontest::child(tuner, "flat");
  auto& doubleFlat = sectiontest::child(tuner, "doubleFlat");

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread audio([&] {
    while (!stop.load()) {
      const TunerNote note = tunerLib.frequencyToNote(110.0);
      if (note.octave > 0) reads.fetch_add(1);
    }
  });
  while (reads.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 500; ++i) {
    // Even passes press up and odd passes press down, 250 each, so the reference pitch should end
    // where it started.
    sectiontest::click(i % 2 == 0 ? up : down);
    sectiontest::click(i % 3 == 0 ? flat : doubleFlat);
  }
  stop = true;
  audio.join();
  EXPECT_GT(reads.load(), 0);
  // The 250 ups and 250 downs cancel, leaving the 440 Hz reference this check expects.
  EXPECT_EQ(tunerLib.getReferencePitch(), 440.0f);
}

}  // namespace
