// Panels built from descriptions through fake resources: geometry from
// "Total", positioning, queries, gestures turned into parameter changes, the
// microphone's placement and the cabinet and container additions.

#include <thread>

#include <gtest/gtest.h>

#include "plugin/core/graph/NetList.h"
#include "plugin/core/panels/TypeUIAmpMdl.h"
#include "plugin/core/panels/TypeUICabi.h"
#include "plugin/core/panels/TypeUIMic.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/panels/panels_test_support.h"

namespace {

using namespace paneltest;

// Descriptions and solid images by name.
struct PictureResources : graphtest::FakeTypeResources {
  // Solid images keyed by type name and image name joined with a slash.
  std::map<std::string, juce::Image> images;
  juce::Image loadTypeImage(const std::string& typeName, const std::string& imageName) override {
    auto found = images.find(typeName + "/" + imageName);
    // An unknown name gives a default-constructed, empty juce::Image.
    return found == images.end() ? juce::Image() : found->second;
  }
  void addImage(const std::string& path, int width, int height, juce::Colour colour) {
    juce::Image image(juce::Image::ARGB, width, height, false);
    image.clear(image.getBounds(), colour);
    images[path] = image;
  }
};

class Panels : public DescribedPanels {
protected:
  Panels() { setProcessTypeResources(&pictures); }
  // An item of a kind with its own description; the panel is the item's.
  TypeUI* panelOf(NetListItem* item, const std::string& description) {
    pictures.descriptions[item->getTypeName()] = description;
    items.emplace_back(item);
    return static_cast<TypeUI*>(item->createTypeUI());
  }
  NetListItem* item(const std::string& type, int kind) {
    // The caller must hand the item to panelOf, which is what takes ownership.
    auto* made = new TypeLib(type, &controller, true, false);
    made->kind = kind;
    return made;
  }
  PictureResources pictures;
  // Declared after pictures, so the items are destroyed before the resources they were built from.
  std::vector<std::unique_ptr<NetListItem>> items;
};

// A 200 by 100 panel with two inputs and one output; the toggle watches step 4 of the knob's
// parameter 1 and hides its tooltip, and a disabled ImgPrm overlaps the toggle's corner.
const std::string kKnobAndToggle =
    "<EfxType><Total><Width>200</Width><Height>100</Height>"
    "<Inputs><Jack><PosX>4</PosX><PosY>30</PosY></Jack><Jack><PosX>4</PosX><PosY>60</PosY></Jack></Inputs>"
    "<Outputs><Jack><PosX>160</PosX><PosY>30</PosY></Jack></Outputs>"
    "<YeltArea><X>10</X><Y>11</Y><Width>12</Width><Height>13</Height></YeltArea></Total>"
    "<Ctrls><Ctrl index=\"0\" prm=\"1\"><Type>Knob</Type><PosX>40</PosX><PosY>20</PosY><Width>20</Width><Height>20</Height></Ctrl>"
    "<Ctrl index=\"1\" prm=\"1\"><Type>Toggle</Type><ParamOfIndex>4</ParamOfIndex>"
    "<PosX>50</PosX><PosY>30</PosY><Width>20</Width><Height>20</Height><DisableToolTip>1</DisableToolTip></Ctrl>"
    "<Ctrl index=\"2\" prm=\"1\"><Type>ImgPrm</Type><PosX>50</PosX><PosY>30</PosY><Width>5</Width><Height>5</Height></Ctrl>"
    "</Ctrls></EfxType>";

TEST_F(Panels, GeometryComesFromTotalAndMovesWithThePanel) {
  TypeUI* panel = panelOf(item("TestAllParams", NetListItem::effect), kKnobAndToggle);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 0, 200, 100));
  EXPECT_EQ(panel->getNumControls(), 3);
  // Jack rectangles are 34 by 78 from the jack position; hit rectangles grow 24 on each side, 40
  // above and 8 below, so (4, 30, 34, 78) becomes (-20, -10, 82, 126).
  EXPECT_EQ(panel->getInputJackRect(1), juce::Rectangle<int>(4, 60, 34, 78));
  EXPECT_EQ(panel->getInputJackHitRect(0), juce::Rectangle<int>(-20, -10, 82, 126));
  EXPECT_EQ(panel->getOutputJackHitRect(0), juce::Rectangle<int>(102, -10, 82, 126));
  EXPECT_EQ(panel->getOutputJackRect(1), std::nullopt);
  EXPECT_EQ(panel->getInputJackRect(-1), std::nullopt);
  EXPECT_EQ(panel->getMagnifyArea(), juce::Rectangle<int>(10, 11, 12, 13));
  // The span runs from the first input's x of 4 to 194, the output's 160 plus a jack width of 34,
  // over the panel's full height.
  EXPECT_EQ(panel->getJackSpan(), juce::Rectangle<int>(4, 0, 190, 100));

  panel->setPosition(300, 50);
  EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(300, 50, 200, 100));
  // Moving the panel carries its controls, (40, 20) plus (300, 50), and the jack span, but not the
  // jack rectangles.
  EXPECT_EQ(panel->getControl(0)->getBounds(), juce::Rectangle<int>(340, 70, 20, 20));
  EXPECT_EQ(panel->getJackSpan().getPosition(), juce::Point<int>(304, 50));
  EXPECT_EQ(panel->getInputJackRect(0), juce::Rectangle<int>(4, 30, 34, 78));  // stays panel-relative
  // The panel goes where its first input jack, at (4, 30), lands on x 100 and y 233, giving (96,
  // 203), and the toggle at (50, 30) follows to (146, 233).
  panel->placeOnSignalLine(100);
  EXPECT_EQ(panel->getBounds().getPosition(), juce::Point<int>(96, 233 - 30));
  EXPECT_EQ(panel->getControl(1)->getBounds().getPosition(), juce::Point<int>(146, 233));
}

TEST_F(Panels, WithoutTotalOrWithAZeroWidthThePanelTakesWhatItHas) {
  pictures.addImage("TestAmp/Back", 70, 40, juce::Colours::red);
  TypeUI* bare = panelOf(item("TestAllParams", NetListItem::effect),
                         "<EfxType><Ctrls><Ctrl prm=\"1\"><Type>Knob</Type></Ctrl></Ctrls></EfxType>");
  // Without Total the bounds stay empty, but the control is still built.
  EXPECT_EQ(bare->getBounds(), juce::Rectangle<int>());
  EXPECT_EQ(bare->getNumControls(), 1);
  EXPECT_EQ(bare->getInputJackRect(0), std::nullopt);
  bare->placeOnSignalLine(25);  // no input jack: the panel's corner
  EXPECT_EQ(bare->getBounds().getPosition(), juce::Point<int>(25, 233));

  TypeUI* zero = panelOf(item("TestAmp", NetListItem::amplifier),
                         "<EfxType><Total><Width>0</Width><Height>33</Height><BkgdImg><Img>Back</Img></BkgdImg></Total></EfxType>");
  // A width of 0 takes the background's 70 while the stated height of 33 is kept; with no
  // background either, the bounds stay empty.
  EXPECT_EQ(zero->getBounds(), juce::Rectangle<int>(0, 0, 70, 33));
  TypeUI* none = panelOf(item("TestCabi", NetListItem::effect), "<EfxType><Total><Width>0</Width></Total></EfxType>");
  EXPECT_EQ(none->getBounds(), juce::Rectangle<int>());  // no background either
}

TEST_F(Panels, FindsTheLastEnabledControlAndItsToolTip) {
  TypeUI* panel = panelOf(item("TestAllParams", NetListItem::effect), kKnobAndToggle);
  EXPECT_EQ(panel->findControlAt(52, 32), panel->getControl(1));  // the disabled picture above it is skipped
  // Only enabled controls count, the last one found winning, and (5, 5) touches none of them.
  EXPECT_EQ(panel->findControlAt(45, 25), panel->getControl(0));
  EXPECT_EQ(panel->findControlAt(5, 5), nullptr);
  std::string text;
  EXPECT_FALSE(panel->getToolTipText(nullptr, text));
  // The toggle's DisableToolTip gives no text; the knob's text is the item's full text for
  // parameter 1.
  EXPECT_FALSE(panel->getToolTipText(panel->getControl(1), text));
  ASSERT_TRUE(panel->getToolTipText(panel->getControl(0), text));
  EXPECT_EQ(text, panel->getItem().getParamFullText(1));
  EXPECT_EQ(text.rfind("Prm1 : ", 0), 0u);
}

TEST_F(Panels, AGestureSetsTheParameterMarksThePatchAndRefreshesTheOthers) {
  TypeUI* panel = panelOf(item("TestAllParams", NetListItem::effect), kKnobAndToggle);
  auto& item = static_cast<TypeLib&>(panel->getItem());
  CtrlBase& knob = *panel->getControl(0);
  CtrlBase& toggle = *panel->getControl(1);
  ASSERT_EQ(knob.getValue(), 2);  // 0.25 of 10 steps
  EXPECT_EQ(toggle.shownFrame(), 0);
  down(knob, 45, 100);
  drag(knob, 45, 70);  // 30 pixels of 150: 2 steps
  EXPECT_EQ(item.getParamStep(1, true), 4);
  // One drag updates the stored step, the effect's parameter through the parameter's toValue, the
  // patch-edited mark and every other control on parameter 1, so the toggle at ParamOfIndex 4 now
  // shows frame 1.
  EXPECT_EQ(item.getEffect()->getParameter(1), item.getPropLib(1)->toValue(4));
  EXPECT_EQ(controller.patchEditedMarks, 1);
  EXPECT_EQ(toggle.getValue(), 4);
  EXPECT_EQ(toggle.shownFrame(), 1);
  EXPECT_EQ(panel->getControl(2)->getValue(), 4);
  up(knob, 45, 70);

  item.setParamStep(1, 9, true);
  panel->refreshValues(0, false);  // not from the stored values: nothing
  EXPECT_EQ(knob.getValue(), 4);
  panel->refreshValues(0, true);
  EXPECT_EQ(knob.getValue(), 9);
  EXPECT_EQ(toggle.getValue(), 9);
}

TEST_F(Panels, TheDragImageIsTheThumbnailFittedAtSixtyPercent) {
  struct Fit {
    int width, height, expectedWidth, expectedHeight;
  };
  // Thumbnails are scaled to fit 128 by 128 keeping their proportions and are never enlarged: 300
  // by 60 becomes 128 by 25 (25.6 truncated), 1000 by 2 becomes 128 by 1, not 0, and 100 by 80
  // stays as it is.
  for (const Fit& fit : {Fit{300, 60, 128, 25}, Fit{50, 400, 16, 128}, Fit{100, 80, 100, 80}, Fit{1000, 2, 128, 1}}) {
    const std::string type = "Thumb" + std::to_string(fit.width);
    pictures.addImage(type + "/T", fit.width, fit.height, juce::Colour(10, 200, 30));
    TypeUI* panel = panelOf(item(type, NetListItem::effect), "<EfxType><Total><Thumb>T</Thumb></Total></EfxType>");
    const juce::Image drag = panel->createDragImage();
    ASSERT_TRUE(drag.isValid());
    EXPECT_EQ(drag.getWidth(), fit.expectedWidth);
    EXPECT_EQ(drag.getHeight(), fit.expectedHeight);
    const juce::Colour centre = drag.getPixelAt(drag.getWidth() / 2, drag.getHeight() / 2);
    // 153 is 60 percent of 255, so the picture's opacity is what is scaled, while its colour keeps
    // green near 200.
    EXPECT_NEAR(centre.getAlpha(), 153, 1);
    EXPECT_NEAR(centre.getGreen(), 200, 2);
  }
  // A description without a thumbnail gives an invalid drag image.
  EXPECT_FALSE(panelOf(item("NoThumb", NetListItem::effect), "<EfxType/>")->createDragImage().isValid());
}

TEST_F(Panels, TheMicrophoneSitsAcrossItsAreaByParameterTwo) {
  pictures.addImage("TestMic/MicBack", 30, 60, juce::Colours::grey);
  const std::string description = "<EfxType><Total><BkgdImg><Img>MicBack</Img></BkgdImg></Total></EfxType>";
  auto* mic = static_cast<TypeUIMic*>(panelOf(item("TestMic", NetListItem::microphone), description));
  ASSERT_EQ(mic->getPanelKind(), TypeUI::microphone);
  mic->setArea({20, 30, 200, 100});
  mic->setMargins(10, 30);
  auto& item = mic->getItem();
  ASSERT_EQ(item.getStepCount(2), 300);
  struct Place {
    int step, x;
  };
  // x = trunc(10 - 15 + 160 x step / 300 + 0.5)
  for (const Place& place : {Place{150, 75}, Place{0, -4}, Place{300, 155}, Place{1, -3}}) {
    item.setParamStep(2, place.step, true);
    mic->refreshValues(0, true);
    EXPECT_EQ(mic->getBounds().getPosition(), juce::Point<int>(place.x, 40)) << "step " << place.step;
  }

  // A microphone whose module is missing sits as for step 0.
  pictures.images["NoMic/MicBack"] = pictures.images["TestMic/MicBack"];
  // this->item names the fixture's method, since the local reference item declared above hides it.
  auto* orphan = static_cast<TypeUIMic*>(panelOf(this->item("NoMic", NetListItem::microphone), description));
  orphan->setArea({0, 0, 200, 100});
  orphan->setMargins(10, 30);
  orphan->refreshValues(0, true);
  EXPECT_EQ(orphan->getBounds().getX(), -4);
}

TEST_F(Panels, AMicrophoneMoveAskedForOnAnotherThreadIsPostedToTheMessageThread) {
  auto* mic = static_cast<TypeUIMic*>(panelOf(item("TestMic", NetListItem::microphone), "<EfxType/>"));
  mic->setArea({0, 0, 300, 0});
  mic->getItem().setParamStep(2, 300, true);
  // refreshValues on another thread does not move the panel there; the move waits on the message
  // queue until the dispatch loop runs.
  std::thread notifier([mic] { mic->refreshValues(0, false); });
  notifier.join();
  EXPECT_EQ(mic->getBounds().getX(), 0);
  juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
  // The full step 300 across an area 300 wide, with no margins set, gives x 300.
  EXPECT_EQ(mic->getBounds().getX(), 300);
}

TEST_F(Panels, CabinetAndContainerPanelsReadTheirParts) {
  pictures.addImage("TestCabi/Cab", 100, 90, juce::Colours::brown);
  auto* cabinet = static_cast<TypeUICabi*>(panelOf(
      item("TestCabi", NetListItem::cabinet),
      "<EfxType><Total><BkgdImg><Img>Cab</Img></BkgdImg><CabiInRoom><PosX>40</PosX><PosY>20</PosY></CabiInRoom>"
      "<CabiCenter><PosX>1</PosX><PosY>2</PosY><Width>3</Width><Height>4</Height></CabiCenter></Total></EfxType>"));
  EXPECT_EQ(cabinet->getPanelKind(), TypeUI::cabinet);
  // The room is 256 by 212, and the cabinet sits in it at CabiInRoom's position with the
  // background image's 100 by 90 size.
  EXPECT_EQ(cabinet->getRoom(), juce::Rectangle<int>(0, 0, 256, 212));
  EXPECT_EQ(cabinet->getCabinetInRoom(), juce::Rectangle<int>(40, 20, 100, 90));
  EXPECT_EQ(cabinet->getCabinetCentre(), juce::Rectangle<int>(1, 2, 3, 4));

  // A bare NetList made into a container; panelOf takes ownership of it like any other item.
  auto* container = new NetList(&controller);
  container->kind = NetListItem::ampModelContainer;
  auto* amp = static_cast<TypeUIAmpMdl*>(panelOf(
      container,
      "<EfxType><Total><Send><Jack><PosX>7</PosX><PosY>8</PosY></Jack></Send><Return><Jack><PosX>9</PosX><PosY>10</PosY></Jack></Return></Total>"
      "<Ctrls><Ctrl index=\"0\"><Img>Pic</Img><PosX>1</PosX><PosY>2</PosY><Width>3</Width><Height>4</Height></Ctrl></Ctrls></EfxType>"));
  EXPECT_EQ(amp->getPanelKind(), TypeUI::ampModelContainer);
  EXPECT_EQ(amp->getSendJack(), juce::Point<int>(7, 8));
  EXPECT_EQ(amp->getReturnJack(), juce::Point<int>(9, 10));
  // The amp rectangle comes from Ctrl 0's position and size.
  EXPECT_EQ(amp->getAmpRect(), juce::Rectangle<int>(1, 2, 3, 4));
  EXPECT_EQ(amp->getNumControls(), 0);  // a graph builds no controls
}

}  // namespace
