// The editor's views of a patch's chain with the real effect panels: the
// panels library installed, the test types' archives and the image cache.
#include <gtest/gtest.h>

#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/graph/PluginTypeResources.h"
#include "plugin/core/panels/TypeUI.h"
#include "plugin/core/panels/TypeUIAmpMdl.h"
#include "plugin/core/panels/TypeUIFactory.h"
#include "plugin/core/patch/Patch.h"
#include "tests/plugin/patch/patch_test_support.h"

namespace {

class ChainPanels : public patchtest::PatchTest {
protected:
  // Before any test inserts an item, this sets the process's type resources, creates the FlyWeight
  // singleton and installs the panels library's factory, so inserted items can build their panels.
  ChainPanels() {
    setProcessTypeResources(&typeResources);
    YLazySingleton<FlyWeight>::getInstance();
    TypeUIFactory::install();
    patch.setBlockSize(64);
  }
  // Undoes the constructor's globals by clearing the panel factory and the type resources pointer,
  // so no later test sees this fixture's resources.
  ~ChainPanels() override {
    NetListItem::setPanelFactory(nullptr);
    setProcessTypeResources(nullptr);
  }
  // Each insert or replace call gets a fresh heap item of the named test type.
  static TypeLib* item(const char* name) { return new TypeLib(name, nullptr, true, true); }

  PluginTypeResources typeResources;
  Patch patch{nullptr};
};

TEST_F(ChainPanels, TheTopLevelViewHoldsEachItemsPanelWithItsRouting) {
  // Chain: container, TestAllParams, TestAmp in series.
  ASSERT_TRUE(patch.insertChainItem(1, item("TestAllParams")));
  ASSERT_TRUE(patch.insertChainItem(2, item("TestAmp")));
  FxChain view;
  patch.fillFxChainTopLevel(view);
  // The container is at index 0, and its panel is an amplifier-model panel (TypeUIAmpMdl); the two
  // inserted items follow.
  ASSERT_EQ(view.size(), 3);
  EXPECT_TRUE(view.isChanged());
  EXPECT_NE(dynamic_cast<TypeUIAmpMdl*>(view.getTypeUI(0)), nullptr);
  auto* allParams = dynamic_cast<TypeUI*>(view.getTypeUI(1));
  ASSERT_NE(allParams, nullptr);
  EXPECT_EQ(view.getTypeUI(1), patch.getChain().getItem(1)->getPanel());
  EXPECT_TRUE(allParams->isSeriesLink());
  // Series routing shows in the states: item 1 feeds node 3, and item 2 feeds the output node.
  EXPECT_EQ(view.getState(1)->dstNode[0], 3);
  EXPECT_EQ(view.getState(2)->dstNode[0], NetList::kOutputNode);
  EXPECT_EQ(view.getInputRouting(), (FxChain::InputRouting{1, 0, 0}));

  // A second fill with nothing changed in between reports itself unchanged, yet still equals the
  // first view.
  FxChain same;
  patch.fillFxChainTopLevel(same);
  EXPECT_FALSE(same.isChanged());
  EXPECT_TRUE(same.equals(view));
  // A wire past TestAllParams: the routing differs and the series mark goes.
  ASSERT_TRUE(patch.connectJacks({1, 0, false}, {3, 0, true}));
  FxChain rewired;
  patch.fillFxChainTopLevel(rewired);
  EXPECT_TRUE(rewired.isChanged());
  EXPECT_FALSE(rewired.equals(view));
  EXPECT_FALSE(dynamic_cast<TypeUI*>(rewired.getTypeUI(0))->isSeriesLink());
  // The panel object is the same one after rewiring, and it is the one the item itself holds.
  EXPECT_EQ(rewired.getTypeUI(1), view.getTypeUI(1)) << "an item keeps its panel";
}

TEST_F(ChainPanels, TheRecursiveViewListsThePartsOfContainers) {
  patch.replaceAmpModelPart(Patch::ampPart, item("TestAmp"));
  patch.replaceAmpModelPart(Patch::micPart, item("TestMic"));
  ASSERT_TRUE(patch.insertChainItem(1, item("TestAllParams")));
  FxChain topLevel;
  patch.fillFxChainTopLevel(topLevel);  // builds the chain's panels
  FxChain view;
  patch.fillFxChain(view);
  EXPECT_EQ(view.size(), 0) << "the parts have no panels until the amplifier section builds them";
  TypeLib* amp = patch.getAmpModelPart(Patch::ampPart);
  TypeLib* mic = patch.getAmpModelPart(Patch::micPart);
  // Creating the two parts' panels here is what makes the parts appear in the recursive view.
  amp->createTypeUI();
  mic->createTypeUI();
  patch.fillFxChain(view);
  // The container's parts come first, amp then mic, then TestAllParams with the very panel the
  // top-level fill built.
  ASSERT_EQ(view.size(), 3);
  EXPECT_EQ(view.getItem(0), amp);
  EXPECT_EQ(view.getItem(1), mic);
  EXPECT_EQ(view.getTypeUI(2), topLevel.getTypeUI(1));
  // Releasing the two parts returned above leaves the recursive view as it was: a fresh fill still
  // equals it.
  amp->release();
  mic->release();
  FxChain again;
  patch.fillFxChain(again);
  EXPECT_TRUE(again.equals(view));
}

}  // namespace
