// The instance hub: what the first registration brings up and the last
// release takes down, in order; the registry and the active instance; the
// instance events as controllers handle them; and, threaded, controllers
// coming and going while the device thread delivers hardware events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/user/device_change.h"
#include "platform/user/window_table.h"
#include "plugin/core/controller/ExternalCtrl.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/SettingsFiles.h"
#include "plugin/core/foundation/Win32NotificationWindow.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/graph/TypeResources.h"
#include "plugin/core/hub/MultiInstance.h"
#include "tests/plugin/controller/controller_fakes.h"
#include "tests/plugin/plugin_fixture.h"

namespace yelt::test {
namespace {

using Calls = std::vector<std::string>;

// Records when the hub makes and deletes its later parts.
struct PartLog {
  std::mutex lock;
  Calls entries;
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> guard(lock);
    entries.push_back(entry);
  }
};

struct LoggedPart : HubPart {
  LoggedPart(PartLog& log, std::string name) : log(log), name(std::move(name)) { log.add("make " + this->name); }
  ~LoggedPart() override { log.add("delete " + name); }
  PartLog& log;
  std::string name;
};

std::unique_ptr<FakeVendorLink> loggedLink(PartLog& log, int model) {
  log.add("make device link");
  return std::make_unique<FakeVendorLink>(model, [&log](const char* entry) { log.add(entry); });
}

// One instance as the hub sees it: its controller with the stand-in
// assigner and, when asked, an editor.
struct Instance {
  explicit Instance(bool withEditor = false) {
    owner.assigner = &assigner;
    if (withEditor) owner.editor = &editor;
  }
  BlankAssigner assigner;
  RecordingEditor editor;
  FakeOwner owner;
  InstController controller{&owner};
};

class InstanceHub : public PluginTest {
protected:
  InstanceHub() { MultiInstance::setPartMakers({}); }
  ~InstanceHub() override { MultiInstance::restoreDefaultPartMakers(); }
};

TEST_F(InstanceHub, TheFirstInstanceBringsUpTheSharedObjectsAndTheLastTakesThemDown) {
  PartLog log;
  MultiInstance::setPartMakers({
      [&](MultiInstance&) { return std::make_unique<LoggedPart>(log, "device connection"); },
      [&](MultiInstance&) { return std::make_unique<LoggedPart>(log, "tooltip"); },
      [&](ListnerVendorIO&) { return loggedLink(log, 0); },
  });
  setSharedSampleRate(96000.0);
  setSharedBlockSize(512);
  ASSERT_EQ(processDspLoader(), nullptr);
  for (int round = 0; round < 2; ++round) {
    auto first = std::make_unique<Instance>();
    first->controller.joinHub();
    MultiInstance* hub = MultiInstance::getInstanceIfCreated();
    ASSERT_NE(hub, nullptr);
    EXPECT_NE(processDspLoader(), nullptr);
    EXPECT_EQ(processDspLoader(), hub->loader());
    EXPECT_NE(processTypeResources(), nullptr);
    EXPECT_NE(YLazySingleton<InstanceData>::getInstanceIfCreated(), nullptr);
    EXPECT_NE(YLazySingleton<GlobalData>::getInstanceIfCreated(), nullptr);
    EXPECT_EQ(sharedSampleRate(), 44100.0);
    EXPECT_EQ(sharedBlockSize(), 0);
    EXPECT_TRUE(userSetting().getChildFile("ErrLog.log").existsAsFile());
    EXPECT_NE(juce::Logger::getCurrentLogger(), nullptr);
    // The catalog's images stay cached while the hub lives.
    ASSERT_NE(YLazySingleton<FlyWeight>::getInstanceIfCreated(), nullptr);
    EXPECT_EQ(YLazySingleton<FlyWeight>::getInstanceIfCreated()->acquire(MultiInstance::kCatalogGroup), 2);
    YLazySingleton<FlyWeight>::getInstanceIfCreated()->release(MultiInstance::kCatalogGroup);

    auto second = std::make_unique<Instance>();
    second->controller.joinHub();
    EXPECT_EQ(MultiInstance::getInstanceIfCreated(), hub);
    setSharedBlockSize(64);
    first.reset();
    EXPECT_EQ(MultiInstance::getInstanceIfCreated(), hub);
    EXPECT_EQ(sharedBlockSize(), 64);
    // Out of the registry, still holding: the modules stay.
    second->controller.leaveHubRegistry();
    EXPECT_EQ(MultiInstance::registeredCount(), 0);
    EXPECT_NE(processDspLoader(), nullptr);
    second.reset();

    EXPECT_EQ(MultiInstance::getInstanceIfCreated(), nullptr);
    EXPECT_EQ(processDspLoader(), nullptr);
    EXPECT_EQ(processTypeResources(), nullptr);
    EXPECT_EQ(YLazySingleton<InstanceData>::getInstanceIfCreated(), nullptr);
    EXPECT_EQ(YLazySingleton<GlobalData>::getInstanceIfCreated(), nullptr);
    EXPECT_EQ(YLazySingleton<FlyWeight>::getInstanceIfCreated(), nullptr);
    EXPECT_EQ(juce::Logger::getCurrentLogger(), nullptr);
  }
  // The watcher goes first: no device change reopens the link being closed.
  EXPECT_EQ(log.entries, (Calls{"make device connection", "make tooltip", "make device link",
                                "delete device connection", "delete device link", "delete tooltip",
                                "make device connection", "make tooltip", "make device link",
                                "delete device connection", "delete device link", "delete tooltip"}));
}

TEST_F(InstanceHub, TheFirstIsActiveAndDestroyingTheActiveLeavesNone) {
  Instance a, b, c;
  for (Instance* instance : {&b, &a, &c}) instance->controller.joinHub();
  b.controller.joinHub();  // no duplicate
  EXPECT_EQ(MultiInstance::registeredCount(), 3);
  EXPECT_TRUE(MultiInstance::isActiveInstance(&b.controller));
  EXPECT_FALSE(MultiInstance::isActiveInstance(&a.controller));
  b.controller.leaveHubRegistry();
  for (Instance* instance : {&a, &b, &c}) EXPECT_FALSE(MultiInstance::isActiveInstance(&instance->controller));
  // A hardware event then reaches nobody.
  MultiInstance::getInstanceIfCreated()->onDeviceEvent({5, 0, 127});
  for (Instance* instance : {&a, &b, &c}) EXPECT_EQ(instance->assigner.receivedEventCount(), 0);
  // Making one active tells the other registered ones.
  MultiInstance::broadcastInstanceEvent(InstanceEvent::activeChanged, &c.controller);
  EXPECT_TRUE(MultiInstance::isActiveInstance(&c.controller));
  EXPECT_EQ(a.assigner.droppedConnections(), 1);
  EXPECT_EQ(b.assigner.droppedConnections(), 0);
  EXPECT_EQ(c.assigner.droppedConnections(), 0);
  // One that left the registry cannot be made active.
  MultiInstance::broadcastInstanceEvent(InstanceEvent::activeChanged, &b.controller);
  EXPECT_TRUE(MultiInstance::isActiveInstance(&c.controller));
}

TEST_F(InstanceHub, EventsReachTheirReceiversAndTheControllersHandleThem) {
  PartLog log;
  MultiInstance::setPartMakers({{}, {}, [&](ListnerVendorIO&) { return loggedLink(log, 2); }});
  Instance active(true), other(true), third;
  for (Instance* instance : {&active, &other, &third}) instance->controller.joinHub();
  MultiInstance* hub = MultiInstance::getInstanceIfCreated();
  ASSERT_NE(hub, nullptr);

  hub->onDeviceEvent({2, 3, 127});
  EXPECT_EQ(active.assigner.receivedEventCount(), 1);
  ASSERT_EQ(active.assigner.receivedEvents().size(), 1u);
  EXPECT_EQ(active.assigner.receivedEvents()[0].event, (ControlEvent{2, 3, 127}));
  EXPECT_EQ(active.assigner.receivedEvents()[0].source, ControlSource::hardware);
  EXPECT_EQ(other.assigner.receivedEventCount(), 0);

  hub->onDeviceIdentified();
  for (Instance* instance : {&active, &other, &third}) EXPECT_EQ(instance->assigner.machineModel(), 'I');

  MultiInstance::broadcastInstanceEvent(InstanceEvent::patchListChanged, &active.controller);
  pumpPending();
  EXPECT_TRUE(active.editor.calls().empty());
  EXPECT_EQ(other.editor.calls(), (Calls{"refresh assigner", "refresh patch list"}));

  MultiInstance::broadcastInstanceEvent(InstanceEvent::activeChanged, &other.controller);
  pumpPending();
  EXPECT_EQ(active.editor.calls(), Calls{"assigner buttons"});
  EXPECT_EQ(active.assigner.droppedConnections(), 1);
  EXPECT_EQ(third.assigner.droppedConnections(), 1);
  EXPECT_EQ(other.assigner.droppedConnections(), 0);
  // Unknown types reach nobody.
  MultiInstance::broadcastInstanceEvent(2, &other.controller);
  MultiInstance::broadcastInstanceEvent(7, &other.controller);
  EXPECT_TRUE(MultiInstance::isActiveInstance(&other.controller));
  EXPECT_EQ(active.editor.calls(), Calls{"assigner buttons"});
}

TEST_F(InstanceHub, ABankFolderEventFollowsTheSavedFolderOrKeepsTheBank) {
  const juce::File home(juce::String(machine_.home().string()));
  const juce::File first = home.getChildFile("first"), second = home.getChildFile("second");
  first.createDirectory();
  second.createDirectory();
  Instance active, follower(true);
  active.controller.joinHub();
  follower.controller.joinHub();
  PatchManager& patches = follower.owner.patches;
  ASSERT_TRUE(patches.setBankFolder(first.getFullPathName()));
  ASSERT_TRUE(patches.createBank());
  ASSERT_TRUE(patches.createBank());
  ASSERT_TRUE(patches.storeBankFolder());
  ASSERT_EQ(patches.getCurrentBank(), 1);

  // The saved folder is the follower's own: the bank stays.
  MultiInstance::broadcastInstanceEvent(InstanceEvent::bankFolderChanged, &active.controller);
  EXPECT_EQ(patches.getCurrentBank(), 1);
  EXPECT_EQ(follower.owner.firstProgramLoads.load(), 0);
  EXPECT_FALSE(follower.owner.edited.load());

  // Another instance saved another folder.
  PatchManager elsewhere;
  ASSERT_TRUE(elsewhere.setBankFolder(second.getFullPathName()));
  ASSERT_TRUE(elsewhere.createBank());
  ASSERT_TRUE(elsewhere.storeBankFolder());
  MultiInstance::broadcastInstanceEvent(InstanceEvent::bankFolderChanged, &active.controller);
  EXPECT_EQ(patches.getBankFolder(), second.getFullPathName());
  EXPECT_EQ(patches.getCurrentBank(), 0);
  EXPECT_EQ(follower.owner.firstProgramLoads.load(), 1);
  EXPECT_TRUE(follower.owner.edited.load());
  pumpPending();
  EXPECT_EQ(follower.editor.calls(), (Calls{"refresh assigner", "refresh patch list", "refresh patch list"}));
  // The active instance made the change and is not told.
  EXPECT_EQ(active.owner.firstProgramLoads.load(), 0);
}

// A device link whose library thread delivers hardware events until it is
// closed, as the real one does.
struct BusyDeviceLink : FakeVendorLink {
  explicit BusyDeviceLink(ListnerVendorIO& hub) : hub(hub) {}
  ~BusyDeviceLink() override { close(); }
  bool open() override {
    FakeVendorLink::open();
    stop = false;
    thread = std::thread([this] {
      for (int value = 0; !stop.load(); value = (value + 1) % 128) {
        {
          std::lock_guard<std::mutex> device(deviceLock);
          hub.event = {5, 0, value};
          hub.onDeviceEvent();
        }
        // A waiting thread gets the hub's lock in between, as at a real
        // device's pace (an unfair lock could starve it otherwise).
        if (pace.count() > 0)
          std::this_thread::sleep_for(pace);
        else
          std::this_thread::yield();
      }
    });
    return true;
  }
  // As the real one: closing waits for the callback thread.
  void close() override {
    stop = true;
    if (thread.joinable()) thread.join();
    FakeVendorLink::close();
  }
  ListnerVendorIO& hub;
  std::chrono::microseconds pace{0};
  std::mutex deviceLock;
  std::atomic<bool> stop{false};
  std::thread thread;
};

TEST_F(InstanceHub, InstancesComeAndGoWhileTheDeviceThreadDeliversEvents) {
  MultiInstance::setPartMakers({{}, {}, [](ListnerVendorIO& hub) { return std::make_unique<BusyDeviceLink>(hub); }});
  std::atomic<int> lateEvents{0};
  auto churn = [&] {
    for (int i = 0; i < 20; ++i) {
      Instance instance;
      instance.controller.joinHub();
      MultiInstance::broadcastInstanceEvent(InstanceEvent::activeChanged, &instance.controller);
      std::this_thread::yield();
      instance.controller.leaveHubRegistry();
      const int seen = instance.assigner.receivedEventCount();
      std::this_thread::yield();
      if (instance.assigner.receivedEventCount() != seen) ++lateEvents;
    }
  };
  std::thread a(churn), b(churn), c(churn);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(lateEvents.load(), 0);
  EXPECT_EQ(MultiInstance::getInstanceIfCreated(), nullptr);
  EXPECT_EQ(processDspLoader(), nullptr);
}

// What the assigner does with a hardware event: lights an LED through the
// link that command 68 hands out and sets a parameter step (command 70; the
// step changes every 64 events, so messages 12 stay few).
struct StepAssigner : BlankAssigner {
  void onControlEvent(const ControlEvent& event, ControlSource source) override {
    BlankAssigner::onControlEvent(event, source);
    std::shared_ptr<VendorIO::VendorIOLink> link;
    if (controller->dispatchPointerCommand(InstCommand::getVendorIO, &link) == -1) link->setLed(0x007F);
    ExternalCtrl step{ExternalCtrl::parameter, target.load(), 0, event.value / 64, false, false};
    controller->dispatchPointerCommand(InstCommand::applyExternalCtrl, &step);
    ++handled;
  }
  InstController* controller = nullptr;
  std::atomic<TypeLib*> target{nullptr};
  std::atomic<int> handled{0};
};

// The message thread closes the link (device changes) and the hub goes
// while the device thread, under its device lock and inside a broadcast, is
// in commands 68 and 70 with the editor open: neither command may wait for
// the hub's life lock or for the message thread, since the threads holding
// those wait for the device thread.
TEST_F(InstanceHub, HardwareCommandsNeverWaitForTheThreadsThatCloseTheLink) {
  MultiInstance::setPartMakers({{}, {}, [](ListnerVendorIO& hub) {
                                  auto link = std::make_unique<BusyDeviceLink>(hub);
                                  link->pace = std::chrono::microseconds(50);
                                  return link;
                                }});
  StepAssigner assigner;
  RecordingEditor editor;
  FakeOwner owner;
  owner.assigner = &assigner;
  owner.editor = &editor;
  auto controller = std::make_unique<InstController>(&owner);
  assigner.controller = controller.get();
  controller->setEditorOpen(true);
  controller->joinHub();
  MultiInstance* hub = MultiInstance::getInstanceIfCreated();
  ASSERT_NE(hub, nullptr);
  TypeLib* target = new TypeLib("TestAllParams", nullptr, true, false);
  target->addRef();
  assigner.target = target;
  for (int change = 0; change < 8; ++change) {
    const int before = assigner.handled.load();
    ASSERT_TRUE(pumpUntil([&] { return assigner.handled.load() > before; }, 30000));
    hub->onDeviceChanged();
  }
  // Off the message thread the open editor heard of the steps through
  // message 12 only.
  ASSERT_TRUE(pumpUntil([&] { return !editor.calls().empty(); }, 30000));
  // The target goes before the modules; the next close waits out any use.
  assigner.target = nullptr;
  hub->onDeviceChanged();
  target->release();
  const int before = assigner.handled.load();
  ASSERT_TRUE(pumpUntil([&] { return assigner.handled.load() > before; }, 30000));
  // The last hold goes while the controller is still the active one.
  controller->releaseHub();
  EXPECT_EQ(MultiInstance::getInstanceIfCreated(), nullptr);
  controller.reset();
  pumpPending();
}

// A device arrival or removal closes and reopens the one link object that
// command 68 handed out; other window messages change nothing.
TEST_F(InstanceHub, ADeviceChangeReopensTheOneLink) {
  FakeVendorLink* made = nullptr;
  int links = 0;
  HubPartMakers makers = HubPartMakers::defaults();
  makers.deviceLink = [&](ListnerVendorIO&) {
    ++links;
    auto link = std::make_unique<FakeVendorLink>();
    made = link.get();
    return link;
  };
  MultiInstance::setPartMakers(makers);
  Instance first, second;
  first.controller.joinHub();
  second.controller.joinHub();
  std::shared_ptr<VendorIO::VendorIOLink> handedOut;
  ASSERT_EQ(second.controller.dispatchPointerCommand(InstCommand::getVendorIO, &handedOut), -1);
  ASSERT_EQ(handedOut.get(), made);
  EXPECT_EQ(made->opens.load(), 1);

  const auto window = platform::user::find_window(Win32NotificationWindow::kClassName, "");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(platform::user::post_message(window, 0x0010, 0, 0));
  // An interface added and removed, as the machine's host tells every window.
  constexpr common::guid category = common::guid_from_text("6994AD04-93EF-11D0-A3CC-00A0C9223196");
  platform::user::broadcast_device_change(true, category, "interface");
  ASSERT_TRUE(pumpUntil([&] { return made->opens.load() == 2; }));
  platform::user::broadcast_device_change(false, category, "interface");
  ASSERT_TRUE(pumpUntil([&] { return made->opens.load() == 3; }));
  pumpPending();
  EXPECT_EQ(made->opens.load(), 3);
  EXPECT_EQ(made->closes.load(), 2);
  EXPECT_TRUE(made->isOpen());
  EXPECT_EQ(links, 1);
  std::shared_ptr<VendorIO::VendorIOLink> after;
  first.controller.dispatchPointerCommand(InstCommand::getVendorIO, &after);
  EXPECT_EQ(after, handedOut);
}

// Command 68 hands out a share of the link: a holder may use it on its own
// thread while the last instance takes the hub down, and after. The hub
// closes the link as it goes; the holder's last release deletes it.
TEST_F(InstanceHub, AHeldDeviceLinkOutlivesTheHubClosed) {
  std::atomic<bool> linkDeleted{false};
  HubPartMakers makers;
  makers.deviceLink = [&](ListnerVendorIO&) {
    return std::make_unique<FakeVendorLink>(2, [&](const char* entry) {
      if (std::string(entry) == "delete device link") linkDeleted = true;
    });
  };
  MultiInstance::setPartMakers(makers);
  auto instance = std::make_unique<Instance>();
  instance->controller.joinHub();
  std::shared_ptr<VendorIO::VendorIOLink> held;
  ASSERT_EQ(instance->controller.dispatchPointerCommand(InstCommand::getVendorIO, &held), -1);
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(held->isOpen());

  std::atomic<bool> stop{false};
  std::atomic<int> uses{0};
  std::thread holder([&, link = held] {
    while (!stop.load()) {
      link->setLed(0x017F);
      if (link->deviceState().model == 2) ++uses;
    }
  });
  const auto usedMore = [&](int count) {
    const int from = uses.load();
    while (uses.load() < from + count) std::this_thread::yield();
  };
  usedMore(100);
  instance.reset();  // the last instance: the hub goes
  EXPECT_EQ(MultiInstance::getInstanceIfCreated(), nullptr);
  EXPECT_EQ(MultiInstance::getVendorIO(), nullptr);
  usedMore(100);
  stop = true;
  holder.join();

  auto& link = static_cast<FakeVendorLink&>(*held);
  EXPECT_FALSE(link.isOpen());
  EXPECT_EQ(link.closes.load(), 1);
  EXPECT_EQ(link.lastLed.load(), 0x017F);
  EXPECT_FALSE(linkDeleted.load());
  held.reset();
  EXPECT_TRUE(linkDeleted.load());
}

// The notification window is made, served and removed on the message thread
// whichever thread makes and deletes the hub (an audio thread often does).
TEST_F(InstanceHub, TheNotificationWindowLivesOnTheMessageThread) {
  HubPartMakers makers = HubPartMakers::defaults();
  makers.deviceLink = [](ListnerVendorIO&) { return std::make_unique<FakeVendorLink>(); };
  MultiInstance::setPartMakers(makers);
  auto instance = std::make_unique<Instance>();
  std::thread([&] { instance->controller.joinHub(); }).join();
  EXPECT_EQ(Win32NotificationWindow::windowHandle(), 0u);  // not made on the audio thread
  ASSERT_TRUE(pumpUntil([] { return Win32NotificationWindow::windowHandle() != 0; }));
  EXPECT_EQ(platform::user::find_window(Win32NotificationWindow::kClassName, ""), Win32NotificationWindow::windowHandle());
  std::thread([&] { instance.reset(); }).join();
  EXPECT_EQ(MultiInstance::getInstanceIfCreated(), nullptr);
  ASSERT_TRUE(pumpUntil([] { return Win32NotificationWindow::windowHandle() == 0; }));
  EXPECT_EQ(platform::user::find_window(Win32NotificationWindow::kClassName, ""), 0u);
}

TEST_F(InstanceHub, Command66MakesTheSenderActiveAndTellsTheOthers) {
  Instance first, second, third;
  for (Instance* instance : {&first, &second, &third}) instance->controller.joinHub();
  EXPECT_EQ(first.controller.dispatchCommand(InstCommand::isActiveInstance, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(second.controller.dispatchCommand(InstCommand::makeActiveInstance, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(second.controller.dispatchCommand(InstCommand::isActiveInstance, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(first.controller.dispatchCommand(InstCommand::isActiveInstance, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(first.assigner.droppedConnections(), 1);
  EXPECT_EQ(third.assigner.droppedConnections(), 1);
  EXPECT_EQ(second.assigner.droppedConnections(), 0);
}

}  // namespace
}  // namespace yelt::test
