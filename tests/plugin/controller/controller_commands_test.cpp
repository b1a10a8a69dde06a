// The first commands, the MIDI control routing and the control events that
// reach the assigner with their sources.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugin/core/controller/InstController.h"
#include "tests/plugin/controller/controller_fakes.h"
#include "tests/plugin/plugin_fixture.h"

namespace yelt::test {
namespace {

class ControllerCommands : public PluginTest {
protected:
  ControllerCommands() { owner.assigner = &assigner; }
  int command(int number, void* data = nullptr) { return controller.dispatchCommand(number, 0, 0, 0, data); }

  BlankAssigner assigner;
  RecordingEditor editor;
  FakeOwner owner;
  InstController controller{&owner};
};

TEST_F(ControllerCommands, EditedFlagTunerPageAndUnknownNumbers) {
  EXPECT_EQ(command(InstCommand::isPatchEdited), 0);
  EXPECT_EQ(command(InstCommand::markPatchEdited), -1);
  EXPECT_TRUE(owner.edited.load());
  EXPECT_EQ(command(InstCommand::isPatchEdited), 1);
  EXPECT_EQ(command(InstCommand::noOperation), -1);
  EXPECT_TRUE(owner.edited.load());
  EXPECT_EQ(command(InstCommand::clearPatchEdited), -1);
  EXPECT_EQ(command(InstCommand::isPatchEdited), 0);
  // A panel marks the patch edited through the graph's link.
  controller.markPatchEdited();
  EXPECT_EQ(command(InstCommand::isPatchEdited), 1);

  EXPECT_EQ(command(InstCommand::isTunerPageShown), 0);  // no editor
  owner.editor = &editor;
  EXPECT_EQ(command(InstCommand::isTunerPageShown), 0);
  editor.tunerShown = true;
  EXPECT_EQ(command(InstCommand::isTunerPageShown), 1);

  for (int number : {75, 76, 1000, -1, -75}) {
    EXPECT_EQ(command(number), 0) << number;
    EXPECT_EQ(controller.dispatchPointerCommand(number, &owner), 0) << number;
  }
  EXPECT_TRUE(owner.edited.load());
  EXPECT_TRUE(editor.calls().empty());
}

// Off the message thread command 0 is answered from the editor's flags; the
// editor object may be deleted meanwhile (the audio thread asks it for
// every piece it processes).
TEST_F(ControllerCommands, AnEditorClosedWhileTheAudioThreadAsksCommand0) {
  auto* open = new RecordingEditor;
  open->tunerShown = true;
  owner.editor = open;
  controller.setEditorOpen(true);
  controller.setTunerPageShown(true);
  std::atomic<bool> closed{false}, stop{false};
  std::atomic<int> shown{0}, shownAfterClose{0};
  std::thread audio([&] {
    while (!stop.load()) {
      const bool wasClosed = closed.load();
      if (command(InstCommand::isTunerPageShown) == 1) ++(wasClosed ? shownAfterClose : shown);
    }
  });
  ASSERT_TRUE(pumpUntil([&] { return shown.load() > 0; }));
  // The editor goes the way it does on the message thread: flags first.
  controller.setEditorOpen(false);
  closed = true;
  owner.editor = nullptr;
  delete open;
  const int answersBefore = shownAfterClose.load();
  stop = true;
  audio.join();
  EXPECT_EQ(answersBefore, 0);
  EXPECT_EQ(shownAfterClose.load(), 0);
  // A page change while it is closed does not open it.
  controller.setTunerPageShown(true);
  std::thread([&] { EXPECT_EQ(command(InstCommand::isTunerPageShown), 0); }).join();
}

TEST_F(ControllerCommands, ReflectionTakesTheEventAndRefusesNoEvent) {
  ControlEvent event{2, 4, 127};
  EXPECT_EQ(controller.dispatchPointerCommand(InstCommand::reflectControlToHost, &event), -1);
  EXPECT_EQ(controller.dispatchPointerCommand(InstCommand::reflectControlToHost, nullptr), 0);
  EXPECT_EQ(owner.reflectedEvents(), std::vector<ControlEvent>{event});
}

TEST_F(ControllerCommands, TheTunerObjectIsTheControllers) {
  EXPECT_EQ(controller.getTunerLib(), &controller.tunerLib);
  EXPECT_EQ(controller.tunerLib.getReferencePitch(), 440.0f);
  EXPECT_EQ(controller.tunerLib.getFlatMode(), 0);
}

TEST(MidiControlRouting, FootControlChangesOnAnyChannelBecomeEvents) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<ControlEvent> event;
  };
  const Case cases[] = {
      {{0xB0, 1, 100}, ControlEvent{5, 0, 100}},
      {{0xB3, 4, 0}, ControlEvent{4, 0, 0}},
      {{0xB0, 6, 127}, ControlEvent{3, 0, 127}},
      {{0xB9, 11, 64}, ControlEvent{1, 0, 64}},
      {{0xB0, 65, 127}, ControlEvent{2, 0, 127}},
      {{0xB0, 68, 1}, ControlEvent{2, 1, 1}},
      {{0xB0, 70, 2}, ControlEvent{2, 2, 2}},
      {{0xB0, 71, 3}, ControlEvent{2, 3, 3}},
      {{0xBF, 72, 127}, ControlEvent{2, 4, 127}},  // channel 16: the fifth switch
      {{0xB0, 64, 127}, std::nullopt},
      {{0xB0, 0, 127}, std::nullopt},
      {{0xB0, 73, 127}, std::nullopt},
      {{0x90, 65, 127}, std::nullopt},  // a note on the same number
      {{0xE0, 1, 100}, std::nullopt},
      {{0xB0, 65}, std::nullopt},  // cut short
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto event = InstController::midiControlEvent(c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(event, c.event) << (c.bytes.empty() ? -1 : c.bytes[0]) << " " << (c.bytes.size() > 1 ? c.bytes[1] : -1);
  }
}

TEST_F(ControllerCommands, ControlEventsReachTheAssignerWithTheirSources) {
  const std::uint8_t change[] = {0xB4, 68, 127};
  const std::uint8_t ignored[] = {0xB4, 64, 127};
  controller.routeMidiCc(change, 3);
  controller.routeMidiCc(ignored, 3);
  controller.onHostParameter({1, 0, 51});
  controller.onHardwareControl({5, 0, 127});
  const auto events = assigner.receivedEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event, (ControlEvent{2, 1, 127}));
  EXPECT_EQ(events[0].source, ControlSource::midi);
  EXPECT_EQ(events[1].event, (ControlEvent{1, 0, 51}));
  EXPECT_EQ(events[1].source, ControlSource::hostParameter);
  EXPECT_EQ(events[2].event, (ControlEvent{5, 0, 127}));
  EXPECT_EQ(events[2].source, ControlSource::hardware);
  // Before the assigner exists (or once it is gone) events go nowhere.
  owner.assigner = nullptr;
  controller.onHardwareControl({5, 0, 0});
  EXPECT_EQ(assigner.receivedEventCount(), 3);
}

}  // namespace
}  // namespace yelt::test
