// Two processors in one process share one hub: the first is active, the
// other follows bank and patch changes through events 4 and 5, command 66
// moves the hardware, a device change reopens the one link, and the last
// instance takes the hub with it while a new one brings it back.
#include <gtest/gtest.h>

#include "common/guid.h"
#include "platform/user/device_change.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/TypeResources.h"
#include "plugin/core/hub/MultiInstance.h"
#include "tests/plugin/controller/command_fixture.h"
#include "tests/plugin/controller/controller_fakes.h"

namespace commandtest {
namespace {

using namespace InstCommand;

class TwoInstances : public CommandTest {
protected:
  TwoInstances() {
    // The fixture's processor made the hub with the default link: start again.
    processor.reset();
    HubPartMakers makers = HubPartMakers::defaults();
    makers.deviceLink = [this](ListnerVendorIO&) {
      ++linksMade;
      auto made = std::make_unique<yelt::test::FakeVendorLink>();
      link = made.get();
      return made;
    };
    MultiInstance::setPartMakers(makers);
    first = std::make_unique<DspMain>();
    first->ensureInitialised();
    second = std::make_unique<DspMain>();
    second->ensureInitialised();
  }
  ~TwoInstances() override {
    second.reset();
    first.reset();
    MultiInstance::restoreDefaultPartMakers();
  }
  static int on(DspMain& instance, int number, int a = 0, int b = 0, void* data = nullptr) {
    return instance.getController()->dispatchCommand(number, a, b, 0, data);
  }
  static juce::StringArray banksOf(DspMain& instance) {
    juce::StringArray names;
    on(instance, getBankNames, 0, 0, &names);
    return names;
  }

  std::unique_ptr<DspMain> first, second;
  yelt::test::FakeVendorLink* link = nullptr;
  int linksMade = 0;
};

TEST_F(TwoInstances, ShareOneHubAndFollowEachOthersBanks) {
  EXPECT_EQ(on(*first, isActiveInstance), -1);
  EXPECT_EQ(on(*second, isActiveInstance), 0);
  EXPECT_EQ(linksMade, 1);

  // The editor of the first: an effect and an amplifier model, wired and
  // selected, stored into a new bank.
  juce::String octave("Octave"), container("AmpMdl"), amp("TestAmp");
  on(*first, initEditedPatch);
  ASSERT_EQ(on(*first, insertItem, 0, 0, &octave), -1);
  ASSERT_EQ(on(*first, insertItem, 2, 0, &container), -1);
  on(*first, selectItem, 1);
  on(*first, loadCombination, 1, 0, &amp);
  ASSERT_EQ(on(*first, createBank), -1);
  const juce::StringArray banks = banksOf(*first);
  ASSERT_EQ(banks.size(), 3);
  EXPECT_EQ(banksOf(*second), banks);  // event 5: the other rescanned
  const int newBank = on(*first, getCurrentBank);
  ASSERT_EQ(on(*first, storePatch, newBank, 4), -1);
  juce::String name("Shared");
  ASSERT_EQ(on(*first, renamePatch, 4, 0, &name), -1);
  // Event 4: the other lists the stored patch in that bank.
  ASSERT_EQ(on(*second, selectBankAndPatch, newBank, 0), -1);
  juce::StringArray names;
  on(*second, getPatchNames, 0, 0, &names);
  EXPECT_EQ(names[4], "Shared");

  // The second takes the hardware: only the first is told.
  EXPECT_EQ(on(*second, makeActiveInstance), -1);
  EXPECT_EQ(on(*second, isActiveInstance), -1);
  EXPECT_EQ(on(*first, isActiveInstance), 0);

  // An interface added and removed reopens the one link.
  constexpr common::guid category = common::guid_from_text("6994AD04-93EF-11D0-A3CC-00A0C9223196");
  platform::user::broadcast_device_change(true, category, "interface");
  platform::user::broadcast_device_change(false, category, "interface");
  ASSERT_TRUE(yelt::test::pumpUntil([&] { return link->opens.load() == 3; }));
  EXPECT_EQ(linksMade, 1);
  std::shared_ptr<VendorIO::VendorIOLink> handedOut;
  on(*first, getVendorIO, 0, 0, &handedOut);
  EXPECT_EQ(handedOut.get(), link);
}

TEST_F(TwoInstances, TheLastTakesTheHubAndANewOneBringsItBack) {
  MultiInstance* hub = MultiInstance::getInstanceIfCreated();
  ASSERT_NE(hub, nullptr);
  first.reset();
  EXPECT_EQ(MultiInstance::getInstanceIfCreated(), hub);
  EXPECT_EQ(on(*second, isActiveInstance), 0);  // none active until chosen
  second.reset();
  EXPECT_EQ(MultiInstance::getInstanceIfCreated(), nullptr);
  EXPECT_EQ(processDspLoader(), nullptr);
  EXPECT_EQ(juce::Logger::getCurrentLogger(), nullptr);

  auto third = std::make_unique<DspMain>();
  ASSERT_TRUE(third->ensureInitialised());
  EXPECT_NE(MultiInstance::getInstanceIfCreated(), nullptr);
  EXPECT_NE(processDspLoader(), nullptr);
  EXPECT_NE(juce::Logger::getCurrentLogger(), nullptr);
  EXPECT_EQ(linksMade, 2);
  EXPECT_EQ(on(*third, isActiveInstance), -1);
}

}  // namespace
}  // namespace commandtest
