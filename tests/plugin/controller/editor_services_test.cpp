// What the hub keeps for the editor: the catalog's display names that
// command 69 answers, and the process's one tooltip window, made and deleted
// on the message thread with the hub.
#include <gtest/gtest.h>

#include <thread>

#include "plugin/core/controller/InstCommandRecords.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/foundation/QovJuce_CatalogXml.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/hub/MultiInstance.h"
#include "plugin/core/hub/QOVToolTip.h"
#include "tests/plugin/controller/controller_fakes.h"
#include "tests/plugin/plugin_fixture.h"

namespace yelt::test {
namespace {

// An index page first, then pages whose items count only up to "num".
constexpr const char* kCatalog = R"(<?xml version="1.0" encoding="UTF-8"?>
<catalog>text before the pages<book>
  <page page-index="0" category-index="4" thumbnail="true" num="3">
    <item><name>Index entry</name><grp-target>Octave</grp-target></item>
  </page>
  <page page-index="1" category-index="4" num="2">
    <item><name>Wah Pedal</name><grp-target>Wah</grp-target></item>
    <item><name>Octave Divider</name><grp-target>OCTAVE</grp-target></item>
    <item><name>Beyond the count</name><grp-target>Chorus</grp-target></item>
  </page>
  <page page-index="2" category-index="5" thumbnail="false" num="1">
    <item><name>Second Octave</name><grp-target>Octave</grp-target></item>
  </page>
</book></catalog>
)";

class EditorServices : public PluginTest {
protected:
  EditorServices() {
    const juce::File install(juce::String((machine_.root() / "catalog-install").string()));
    install.getChildFile("resources").createDirectory();
    install.getChildFile("resources").getChildFile(QovJuce_CatalogXml::fileName).replaceWithText(kCatalog);
    installPath_.value = install.getFullPathName();
    owner.assigner = &assigner;
  }
  ~EditorServices() override { MultiInstance::restoreDefaultPartMakers(); }

  BlankAssigner assigner;
  RecordingEditor editor;
  FakeOwner owner;
  InstController controller{&owner};
};

TEST_F(EditorServices, CatalogNamesComeFromTheFirstNormalPageItemOfTheType) {
  QovJuce_CatalogXml catalog;
  const struct {
    const char* type;
    const char* name;
  } cases[] = {
      {"Octave", "Octave Divider"},  // the index page is skipped, the first normal item wins
      {"octave", "Octave Divider"},  // compared in lower case
      {"Wah", "Wah Pedal"},
      {"Chorus", ""},                // past the page's count
      {"Flanger", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog.findCatalogName(c.type), c.name) << c.type;
  EXPECT_EQ(QovJuce_CatalogXml::findCatalogName(nullptr, "Octave"), "");
}

TEST_F(EditorServices, Command69AnswersOnlyWithAnOpenEditor) {
  CatalogNameQuery query{"Octave", "stale"};
  EXPECT_EQ(controller.dispatchPointerCommand(InstCommand::findCatalogName, &query), 0);
  EXPECT_EQ(query.name, "");
  owner.editor = &editor;
  query.name = "stale";
  EXPECT_EQ(controller.dispatchPointerCommand(InstCommand::findCatalogName, &query), -1);
  EXPECT_EQ(query.name, "Octave Divider");
  query = {"Flanger", "stale"};
  EXPECT_EQ(controller.dispatchPointerCommand(InstCommand::findCatalogName, &query), 0);
  EXPECT_EQ(query.name, "");
  // Off the message thread the editor is not asked.
  query = {"Octave", "stale"};
  int answer = 1;
  std::thread([&] { answer = controller.dispatchPointerCommand(InstCommand::findCatalogName, &query); }).join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(query.name, "");
}

TEST_F(EditorServices, TheTooltipSizesItsTextAndStaysHiddenWithoutOne) {
  QOVToolTip tip;
  EXPECT_TRUE(tip.isAlwaysOnTop());
  tip.setText("Gain 3.0 dB");
  const int oneLine = tip.getHeight();
  EXPECT_GT(tip.getWidth(), QOVToolTip::kExtraWidth);
  EXPECT_LT(tip.getWidth(), 400);
  EXPECT_LT(oneLine, 2 * 14 + QOVToolTip::kExtraHeight);
  // Longer than 400 pixels: balanced lines, none wider than the limit.
  const juce::String longText = juce::String::repeatedString("a rather long explanation of the control ", 4);
  tip.setText(longText);
  EXPECT_LE(tip.getWidth(), 400 + QOVToolTip::kExtraWidth);
  EXPECT_GE(tip.getHeight(), 2 * (oneLine - QOVToolTip::kExtraHeight) + QOVToolTip::kExtraHeight);
  EXPECT_EQ(tip.getText(), longText);
  tip.placeNear(100, 200);
  EXPECT_EQ(tip.getPosition(), juce::Point<int>(124, 224));

  tip.setText({});
  tip.showTip();
  EXPECT_FALSE(tip.isVisible());
  EXPECT_FALSE(tip.isOnDesktop());
  tip.hideTip();
  EXPECT_FALSE(tip.isVisible());
}

TEST_F(EditorServices, TheHubMakesAndDeletesTheTooltipOnTheMessageThread) {
  HubPartMakers makers = HubPartMakers::defaults();
  makers.deviceConnection = {};
  makers.deviceLink = [](ListnerVendorIO&) { return std::make_unique<FakeVendorLink>(); };
  MultiInstance::setPartMakers(makers);
  // Made by a thread that is not the message thread (an audio thread).
  std::thread([&] { controller.joinHub(); }).join();
  EXPECT_EQ(YLazySingleton<QOVToolTip>::getInstanceIfCreated(), nullptr);
  ASSERT_TRUE(pumpUntil([] { return YLazySingleton<QOVToolTip>::getInstanceIfCreated() != nullptr; }));
  std::thread([&] {
    controller.leaveHubRegistry();
    controller.releaseHub();
  }).join();
  EXPECT_EQ(MultiInstance::getInstanceIfCreated(), nullptr);
  ASSERT_TRUE(pumpUntil([] { return YLazySingleton<QOVToolTip>::getInstanceIfCreated() == nullptr; }));

  // On the message thread both happen at once.
  InstController again(&owner);
  again.joinHub();
  EXPECT_NE(YLazySingleton<QOVToolTip>::getInstanceIfCreated(), nullptr);
  again.leaveHubRegistry();
  again.releaseHub();
  EXPECT_EQ(YLazySingleton<QOVToolTip>::getInstanceIfCreated(), nullptr);
}

}  // namespace
}  // namespace yelt::test
