// Controls built by an item from its description: the "Type" table with its
// extra values, steps from the bound module, and parameters the module does
// not have.

#include <gtest/gtest.h>

#include "plugin/core/graph/TypeLibFixed.h"
#include "plugin/core/panels/KeyCtrlBase.h"
#include "plugin/core/panels/Knob.h"
#include "plugin/core/panels/Lamps.h"
#include "plugin/core/panels/YSlider.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/panels/panels_test_support.h"

namespace {

using paneltest::DescribedPanels;

// Wraps control elements in the EfxType and Ctrls elements a description is read from.
std::string describe(const std::string& controls) { return "<EfxType><Ctrls>" + controls + "</Ctrls></EfxType>"; }

// Builds one Ctrl element with the given index and attributes, prm="1" unless others are given,
// its Type, a fixed Img and any extra child elements.
std::string control(int index, const std::string& type, const std::string& extra = "", const std::string& attributes = "prm=\"1\"") {
  return "<Ctrl index=\"" + std::to_string(index) + "\" " + attributes + "><Type>" + type + "</Type><Img>I</Img>" + extra + "</Ctrl>";
}

// What each Type name must build: its kind, its last frame, whether it takes input, and a check of
// its concrete class.
struct TypeRow {
  const char* type;
  CtrlBase::Kind kind;
  int maxFrame;
  bool enabled;
  bool (*isClass)(CtrlBase*);
};

template <class T>
bool is(CtrlBase* c) {
  // dynamic_cast to a pointer answers null for an object that is not a T, so the check fails on
  // the wrong control class.
  return dynamic_cast<T*>(c) != nullptr;
}

// Both passes count index up from 0 in the same order, so the second pass finds each row's
// controls at index and index + 100.
TEST_F(DescribedPanels, EveryTypeBuildsItsControlWithItsKindAndFrames) {
  const TypeRow rows[] = {
      {"Knob", CtrlBase::knob, 48, true, is<Knob>},
      {"Led", CtrlBase::led, 1, false, is<Led>},
      {"PushKey", CtrlBase::footSwitch, 1, true, is<FootSW>},
      {"Slider", CtrlBase::slider, 0, true, is<YSlider>},
      {"LedSlider", CtrlBase::slider, 1, true, is<YLedSlider>},
      {"ImgKey", CtrlBase::image, 0, true, is<ImgKey>},
      {"ImgPrm", CtrlBase::image, 0, false, is<ImgPrm>},
      {"LedT", CtrlBase::toggle, 1, false, is<ToggleLed>},
      {"Toggle", CtrlBase::toggle, 1, true, is<ToggleSW>},
      {"Tap", CtrlBase::tapKey, 1, true, is<YTap>},
      {"IncKey", CtrlBase::incrementKey, 1, true, is<IncKey>},
      {"NInputKey", CtrlBase::timeInput, 1, true, is<TimeInputBtn>},
  };
  std::string controls;
  int index = 0;
  // Each type is described twice, at i and at i + 100 with Max 7, and every type's Max 7 copy must
  // end at frame 6.
  for (const TypeRow& row : rows) {
    controls += control(index, row.type);
    controls += control(index + 100, row.type, "<Max>7</Max>");
    ++index;
  }
  controls += control(99, "knob");  // types compare exactly
  descriptions.descriptions["TestAllParams"] = describe(controls);
  TypeLib item("TestAllParams", &controller, true, true);
  index = 0;
  for (const TypeRow& row : rows) {
    std::unique_ptr<CtrlBase> built(item.createControl(index));
    ASSERT_NE(built, nullptr) << row.type;
    EXPECT_TRUE(row.isClass(built.get())) << row.type;
    EXPECT_EQ(built->getKind(), row.kind) << row.type;
    EXPECT_EQ(built->getMaxFrame(), row.maxFrame) << row.type;
    EXPECT_EQ(built->isEnabled(), row.enabled) << row.type;
    std::unique_ptr<CtrlBase> withMax(item.createControl(index + 100));
    EXPECT_EQ(withMax->getMaxFrame(), 6) << row.type << " with Max 7";
    ++index;
  }
  // Lowercase knob builds nothing, and index 42 was never described.
  EXPECT_EQ(item.createControl(99), nullptr);
  EXPECT_EQ(item.createControl(42), nullptr);
}

TEST_F(DescribedPanels, AControlTakesItsValuesFromTheModuleAndTheDescription) {
  descriptions.descriptions["TestAllParams"] = describe(
      control(0, "LedSlider",
              "<PosX>5</PosX><PosY>6</PosY><Width>16</Width><Height>110</Height><CenterX>8</CenterX><CenterY>9</CenterY>"
              "<DisableToolTip>1</DisableToolTip><SubCtrl>1</SubCtrl><SlHeight>10</SlHeight>"
              "<CollisionAreas><CollisionArea shape=\"Circle\"><Radius>4</Radius></CollisionArea>"
              "<CollisionArea shape=\"Rect\"><Rect><X>1</X><Y>2</Y><Width>3</Width><Height>4</Height></Rect></CollisionArea>"
              "</CollisionAreas>",
              "prm=\"2\" prm2=\"0\""));
  TypeLib item("TestAllParams", &controller, true, true);
  // Parameter 2 drives the slider and parameter 0 the lamp, per prm="2" prm2="0"; with 100 steps
  // the stored 40 is the value and the module's default becomes 25.
  item.setParamStep(2, 40, true);  // 100 steps
  item.setParamStep(0, 1, true);   // the switch
  item.setParamStep(2, 70, false);  // not stored: the control shows the stored step
  std::unique_ptr<CtrlBase> built(item.createControl(0));
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->getBounds(), juce::Rectangle<int>(5, 6, 16, 110));
  EXPECT_EQ(built->getSteps(), 100);
  EXPECT_EQ(built->getValue(), 40);
  EXPECT_EQ(built->getDefaultValue(), 25);  // the module's 0.25
  EXPECT_EQ(built->getParam2Index(), 0);
  EXPECT_EQ(built->getValue2(), 1);
  EXPECT_TRUE(built->isToolTipDisabled());
  EXPECT_TRUE(built->isSubCtrl());
  // The circle of radius 4 sits on the centre (5 + 8, 6 + 9), so a point 4 to its right is on its
  // edge; the rectangle at (1, 2) counts unshifted, and (10, 100), inside the bounds only, misses.
  EXPECT_TRUE(built->hitTest(5 + 8 + 4, 6 + 9));  // on the circle around the centre
  EXPECT_TRUE(built->hitTest(1, 2));              // the rectangle (no listener: origin 0)
  EXPECT_FALSE(built->hitTest(10, 100));          // inside the bounds only
}

TEST_F(DescribedPanels, ParametersTheModuleLacksGiveAControlWithoutSteps) {
  // 35, -1 and INT_MAX name no parameter the module has, so those controls have no steps and their
  // value, default and frame all read 0.
  const char* attributes[] = {"prm=\"35\"", "prm=\"-1\"", "prm=\"2147483647\"", "prm=\"1\" prm2=\"99\"", "prm=\"1\" prm2=\"-7\""};
  std::string controls;
  for (int i = 0; i < 5; ++i) controls += control(i, "LedSlider", "<Height>50</Height>", attributes[i]);
  descriptions.descriptions["TestAllParams"] = describe(controls);
  TypeLib item("TestAllParams", &controller, true, true);
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<CtrlBase> built(item.createControl(i));
    ASSERT_NE(built, nullptr) << attributes[i];
    EXPECT_EQ(built->getSteps(), 0) << attributes[i];
    EXPECT_EQ(built->getValue(), 0) << attributes[i];
    EXPECT_EQ(built->getDefaultValue(), 0) << attributes[i];
    EXPECT_EQ(built->shownFrame(), 0) << attributes[i];
  }
  // A missing second parameter, 99 or -7, leaves the main parameter's 10 steps and reads value2 as
  // 0.
  for (int i = 3; i < 5; ++i) {
    std::unique_ptr<CtrlBase> built(item.createControl(i));
    EXPECT_EQ(built->getSteps(), 10) << attributes[i];
    EXPECT_EQ(built->getValue2(), 0) << attributes[i];
  }
  // Without a module every parameter is missing.
  TypeLib missing("NoSuchType", &controller, true, false);
  descriptions.descriptions["NoSuchType"] = describe(control(0, "Knob"));
  // The description is registered after the item is made and is still used by createControl.
  std::unique_ptr<CtrlBase> unbound(missing.createControl(0));
  ASSERT_NE(unbound, nullptr);
  EXPECT_EQ(unbound->getSteps(), 0);
}

TEST_F(DescribedPanels, TheFixedStagesBuildTheirLevelControls) {
  descriptions.descriptions["outMaster"] = describe(control(0, "Knob", "", "prm=\"0\"") + control(2, "Slider", "", "prm=\"2\""));
  // The level control comes from Ctrl 0 and the output level control from Ctrl 2, bound to
  // parameter 2.
  TypeLibOutMaster master;
  std::unique_ptr<CtrlBase> level(master.createLevelControl());
  std::unique_ptr<CtrlBase> output(master.createOutputLevelControl());
  ASSERT_NE(level, nullptr);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(level->getKind(), CtrlBase::knob);
  EXPECT_EQ(output->getParamIndex(), 2);
  EXPECT_EQ(output->getValue(), 150);  // the module's 0.5 of 300 steps
  EXPECT_EQ(TypeLibInMaster().createLevelControl(), nullptr);  // no description
}

}  // namespace
