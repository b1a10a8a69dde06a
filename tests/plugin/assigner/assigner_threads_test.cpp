// The assigner under ThreadSanitizer: control events from two threads (the
// device library's and the audio thread) while the message thread applies
// records, edits targets and follows chain edits.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/assigner/Assigner.h"
#include "tests/plugin/assigner/assigner_fakes.h"

namespace {

using assigner_test::FakeAssignerController;

TEST(AssignerThreads, EventFloodWhileRecordsAreApplied) {
  FakeAssignerController commands;
  std::vector<std::uint8_t> record;
  {
    Assigner assigner(commands, commands.poster());
    NetListItem* effect = commands.place(1, 5, 40);
    NetListItem* amp = commands.place(2, 1, 20);
    assigner.assignTarget(effect, 0, 1, 1, 0, false);
    assigner.assignTarget(amp, 2, 1, 1, 3, false);
    assigner.assignTarget(effect, 3, 1, 1, 1, true);
    // Saved while the three targets are set, so each round's load brings them back after
    // clearAssignments.
    assigner.saveAssignments(record);
    assigner.toggleGlobalMode();
    assigner.setGlobalSetting(1, 4, GlobalSettingInfo::bypass, -1, nullptr);
    assigner.setGlobalSetting(1, 5, GlobalSettingInfo::nextPatch, -1, nullptr);

    std::atomic<bool> stop{false};
    std::vector<std::thread> sources;
    for (int t = 0; t < 2; ++t)
      sources.emplace_back([&, t] {
        for (int n = 0; !stop.load(); ++n) {
          assigner.onControlEvent({1, 0, n % 128}, t == 0 ? ControlSource::hardware : ControlSource::hostParameter);
          assigner.onControlEvent({2, n % 5, (n & 1) ? 127 : 0}, ControlSource::hostParameter);
        }
      });
    // The main thread loads, clears, toggles global mode, reassigns and reads while the events
    // run, so ThreadSanitizer sees any unsynchronised access.
    for (int round = 0; round < 300; ++round) {
      assigner.loadAssignments(record.data(), record.size());
      if (round % 3 == 0) assigner.clearAssignments();
      if (round % 5 == 0) assigner.toggleGlobalMode();
      assigner.assignTarget(amp, 1, 2, 1, round % 4, false);
      assigner.updateAssignerTargets();
      (void)assigner.getAssignInfos(1);
      (void)assigner.getLedStates();
    }
    stop = true;
    // Joined inside the scope, because the threads reference the assigner, which is destroyed at
    // the closing brace.
    for (auto& source : sources) source.join();
  }
  // Shows that events were applied while the records were being swapped.
  EXPECT_FALSE(commands.applied().empty());
}

}  // namespace
