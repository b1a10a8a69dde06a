// Controller messages: what reaches the editor for each message, on which
// thread; foreign targets; the bank and program change that works without an
// editor; records owned by their message; synchronous delivery.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "plugin/core/controller/InstController.h"
#include "plugin/core/graph/NetListItem.h"
#include "tests/plugin/controller/controller_fakes.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/allocation_counter.h"

namespace yelt::test {
namespace {

using Calls = std::vector<std::string>;

class ControllerMessages : public PluginTest {
protected:
  ControllerMessages() {
    owner.assigner = &assigner;
    owner.editor = &editor;
    const juce::File folder = juce::File(juce::String(machine_.home().string())).getChildFile("banks");
    folder.createDirectory();
    EXPECT_TRUE(owner.patches.setBankFolder(folder.getFullPathName()));
    EXPECT_TRUE(owner.patches.createBank());
    EXPECT_TRUE(owner.patches.createBank());
    EXPECT_TRUE(owner.patches.selectBank(0));
  }

  BlankAssigner assigner;
  RecordingEditor editor;
  FakeOwner owner;
  std::unique_ptr<InstController> controller = std::make_unique<InstController>(&owner);
};

RTMInf* liveValue(int unit, bool pedal, int index, int value) { return new RTMInf{unit, pedal, index, value}; }

TEST_F(ControllerMessages, EachAsynchronousMessageReachesItsSectionOnTheMessageThread) {
  struct Case {
    std::function<InstContMesBase*()> make;
    Calls expected;
  };
  const Case cases[] = {
      {[] { return new InstContMesTunerPitchDetect(110.0f); }, {"pitch 110"}},
      {[] { return new InstContMesUpdateAllUIExcPatchMan(); }, {"refresh all"}},
      {[] { return new InstContMesUpdatePatchMan(); }, {"refresh patch list"}},
      {[] { return new InstContMesUpdateVU(); }, {"refresh vu"}},
      {[] { return new InstContMesUpdateAssigner(); }, {"refresh assigner"}},
      {[] { return new InstContMesRepaintAmp(); }, {"repaint amp"}},
      {[] { return new InstContMesRepaintCab(); }, {"repaint cabinet"}},
      {[] { return new InstContMesRepaintFloor(); }, {"repaint floor"}},
      {[] { return new InstContMesUpdateChangedPrms(1); }, {"changed cabinet", "tooltip"}},
      {[] { return new InstContMesUpdateChangedPrms(7); }, {}},
      {[] { return new InstContMesRTMInfToAsgnUI(liveValue(1, false, 3, 127)); }, {"live 1 switch 3 127"}},
      {[] { return new InstContMesAsgnInfToAsgnUI(2, 5); }, {"row 2 5"}},
      {[] { return new InstContMesUpdateUIFromDSP(nullptr, NetListItem::amplifier, 4); }, {"redraw amp"}},
      {[] { return new InstContMesUpdateUIFromDSP(nullptr, NetListItem::microphone, 4); }, {"redraw cabinet"}},
      {[] { return new InstContMesUpdateUIFromDSP(nullptr, NetListItem::effect, 4); }, {"redraw floor"}},
      {[] { return new InstContMesUpdateUIFromDSP(nullptr, NetListItem::ampModelContainer, 4); }, {}},
      {[] { return new InstContMesDragStart(); }, {"trash shown"}},
      {[] { return new InstContMesDragEnd(); }, {"trash hidden"}},
  };
  Calls expected;
  // Posted from another thread, as the audio and device threads do.
  std::thread poster([&] {
    for (const Case& c : cases) controller->sendInstContMes(c.make());
  });
  poster.join();
  for (const Case& c : cases) expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  pumpPending();
  EXPECT_EQ(editor.calls(), expected);
  EXPECT_TRUE(editor.allOnMessageThread());
}

// The tuner posts a pitch for every block on the audio thread: while the
// message thread is busy, the pitches wait in one message, which shows the
// newest, and nothing is allocated.
TEST_F(ControllerMessages, TunerPitchesFromTheAudioThreadShowTheNewestWithoutAllocating) {
  controller->postTunerPitchDetect(55.0f);
  pumpPending();
  ASSERT_EQ(editor.calls(), Calls{"pitch 55"});

  long allocations = -1;
  std::thread audio([&] {
    allocation_counter::start();
    for (int block = 1; block <= 1000; ++block) controller->postTunerPitchDetect(static_cast<float>(block));
    allocations = allocation_counter::stop();
  });
  audio.join();
  EXPECT_EQ(allocations, 0);
  pumpPending();
  EXPECT_EQ(editor.calls(), (Calls{"pitch 55", "pitch 1000"}));

  // Handled, it is posted again for the next pitch.
  std::thread([&] { controller->postTunerPitchDetect(220.0f); }).join();
  pumpPending();
  EXPECT_EQ(editor.calls(), (Calls{"pitch 55", "pitch 1000", "pitch 220"}));
  EXPECT_TRUE(editor.allOnMessageThread());
}

TEST_F(ControllerMessages, AMessageForAnotherControllerIsIgnored) {
  RecordingEditor otherEditor;
  FakeOwner otherOwner;
  otherOwner.editor = &otherEditor;
  InstController other(&otherOwner);
  // Addressed to the other controller but handed to this one.
  auto addressed = [&](InstContMesBase* message) {
    const juce::Message::Ptr owned(message);
    message->setTarget(&other);
    controller->handleMessage(*message);
  };
  addressed(new InstContMesUpdateVU());
  addressed(new InstContMesBankPatchChg(1, 9));
  // A message of another family is no controller message either.
  struct Foreign : juce::Message {};
  controller->handleMessage(*juce::Message::Ptr(new Foreign()));
  pumpPending();
  EXPECT_TRUE(editor.calls().empty());
  EXPECT_TRUE(otherEditor.calls().empty());
  EXPECT_EQ(owner.patches.getCurrentBank(), 0);
  EXPECT_TRUE(owner.selectedPrograms().empty());
  // Its own message is handled.
  auto* own = new InstContMesUpdateVU();
  const juce::Message::Ptr owned(own);
  own->setTarget(controller.get());
  controller->handleMessage(*own);
  EXPECT_EQ(editor.calls(), Calls{"refresh vu"});
}

TEST_F(ControllerMessages, BankAndProgramChangeWorksWithoutAnEditorAndRefusesABadBank) {
  owner.editor = nullptr;
  owner.edited = true;
  for (int bank : {2, -1, 1000}) controller->sendInstContMes(new InstContMesBankPatchChg(bank, 5));
  pumpPending();
  EXPECT_EQ(owner.patches.getCurrentBank(), 0);
  EXPECT_TRUE(owner.selectedPrograms().empty());
  EXPECT_TRUE(owner.edited.load());
  EXPECT_EQ(owner.displayRefreshes.load(), 0);

  controller->sendInstContMes(new InstContMesBankPatchChg(1, 5));
  pumpPending();
  EXPECT_EQ(owner.patches.getCurrentBank(), 1);
  EXPECT_EQ(owner.selectedPrograms(), std::vector<int>{5});
  EXPECT_FALSE(owner.edited.load());
  EXPECT_EQ(owner.displayRefreshes.load(), 1);
}

TEST_F(ControllerMessages, ABankChangePostsTheRefreshesToAnOpenEditor) {
  controller->sendInstContMes(new InstContMesBankPatchChg(1, 0));
  pumpPending();
  EXPECT_EQ(editor.calls(), (Calls{"refresh all", "refresh patch list"}));
  controller->sendInstContMes(new InstContMesBankPatchChg(9, 0));
  pumpPending();
  EXPECT_EQ(editor.calls().size(), 2u);
}

// The records below would be reported by LeakSanitizer if a path lost them.
TEST_F(ControllerMessages, ALiveValueRecordIsFreedWithoutEditorAndWhenNeverDelivered) {
  owner.editor = nullptr;
  controller->sendInstContMes(new InstContMesRTMInfToAsgnUI(liveValue(0, true, 0, 64)));
  pumpPending();
  // Posted, then its controller goes before the message thread gets to it.
  controller->sendInstContMes(new InstContMesRTMInfToAsgnUI(liveValue(1, true, 0, 1)));
  controller.reset();
  pumpPending();
  // Sent after messages stopped: dropped at once.
  InstController stopped(&owner);
  stopped.stopMessages();
  stopped.sendInstContMes(new InstContMesRTMInfToAsgnUI(liveValue(1, false, 2, 0)));
  stopped.sendInstContMes(nullptr);
  EXPECT_TRUE(editor.calls().empty());
}

TEST_F(ControllerMessages, MessagesQueuedBeforeTheGateClosesAreNotHandled) {
  controller->sendInstContMes(new InstContMesUpdateVU());
  controller->sendInstContMes(new InstContMesBankPatchChg(1, 3));
  controller->stopMessages();
  pumpPending();
  EXPECT_TRUE(editor.calls().empty());
  EXPECT_TRUE(owner.selectedPrograms().empty());
}

// Hosts destroy instances on their own threads while the message thread may
// be handling the instance's messages; the sanitizers watch the overlap.
TEST_F(ControllerMessages, ControllersDestroyedOnAHostThreadWhileTheirMessagesAreHandled) {
  std::atomic<bool> finished{false};
  std::atomic<int> sent{0};
  std::thread host([&] {
    for (int round = 0; round < 30; ++round) {
      auto doomed = std::make_unique<InstController>(&owner);
      for (int i = 0; i < 20; ++i, ++sent) doomed->sendInstContMes(new InstContMesUpdateVU());
      std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
      doomed.reset();
    }
    finished = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return finished.load(); }, 30000));
  host.join();
  pumpPending();
  const std::size_t handled = editor.calls().size();
  EXPECT_LE(handled, static_cast<std::size_t>(sent.load()));
  pumpPending();
  EXPECT_EQ(editor.calls().size(), handled);
}

TEST_F(ControllerMessages, SynchronousMessagesRunOnTheMessageThreadBeforeTheSenderGoesOn) {
  controller->sendInstContMes(new InstContMesLayoutChg(InstContMesLayoutChg::narrow));
  EXPECT_EQ(editor.calls(), Calls{"layout 1"});
  // From another thread the sender waits while the message thread runs it.
  std::atomic<bool> returned{false};
  Calls seenOnReturn;
  std::thread sender([&] {
    controller->sendInstContMes(new InstContMesTabChg(InstContMesTabChg::tuner, 1));
    seenOnReturn = editor.calls();
    returned = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return returned.load(); }));
  sender.join();
  EXPECT_EQ(seenOnReturn, (Calls{"layout 1", "tab 1 select"}));
  EXPECT_TRUE(editor.allOnMessageThread());
  // Without an editor nothing happens, and the message is freed.
  owner.editor = nullptr;
  controller->sendInstContMes(new InstContMesTabChg(InstContMesTabChg::patch, 0));
  EXPECT_EQ(editor.calls().size(), 2u);
}

}  // namespace
}  // namespace yelt::test
