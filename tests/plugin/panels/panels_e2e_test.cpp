// Panels of the installed test types, bound to their real modules, drawn
// headless: every panel matches a picture composed from its archive's own
// images, gestures change the modules' parameters, a redraw repaints only
// what changed, the microphone moves and the amplifier picture shows.

#include <cstdio>

#include <gtest/gtest.h>

#include "plugin/core/graph/NetList.h"
#include "plugin/core/panels/TypeUIAmpMdl.h"
#include "plugin/core/panels/TypeUIMic.h"
#include "plugin/core/panels/YSlider.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/panels/panels_test_support.h"

namespace {

using namespace paneltest;

// Colour laid over the whole canvas before a redraw, so any pixel that still shows it was not
// touched by the redraw.
const juce::Colour kMarker(255, 0, 255);

// Builds panels of installed types and keeps their items alive. It also composes a reference
// picture from each control's archive images, so a test can compare it with what the panel draws
// itself.
class InstalledPanelsE2E : public InstalledPanels {
protected:
  TypeUI& panelOf(const std::string& type, int kind) {
    // The "AmpMdl" name gets a NetList item and every other name a TypeLib of that type. The kind
    // is set on the item before its panel is created.
    NetListItem* item = type == "AmpMdl" ? static_cast<NetListItem*>(new NetList(&controller))
                                         : new TypeLib(type, &controller, true, true);
    item->kind = kind;
    items.emplace_back(item);
    auto* panel = static_cast<TypeUI*>(item->createTypeUI());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void and this helper returns a reference.
    EXPECT_NE(panel, nullptr) << type;
    return *panel;
  }
  juce::Image picture(const std::string& type, const std::string& name) { return resources.loadTypeImage(type, name); }
  juce::Image framePicture(const std::string& type, const CtrlBase& control, std::int64_t frame) {
    char number[24];
    // The frame number is zero-padded to at least two digits and appended to the image name: frame
    // 7 gives "…07" and frame 123 gives "…123". 24 chars hold any 64-bit value.
    std::snprintf(number, sizeof number, "%02lld", static_cast<long long>(frame));
    return picture(type, control.getImageName() + number);
  }
  // Where a control's picture goes and which picture it is.
  std::pair<juce::Point<int>, juce::Image> expectedPicture(const std::string& type, const CtrlBase& control) {
    const juce::Rectangle<int> r = control.getBounds();
    // A slider draws one knob image rather than a frame, except an LED slider, whose frame follows
    // getValue2. The knob sits travel - knobOffset pixels below the control's top; travel 60 with
    // offset 12 puts it 48 pixels down.
    if (const auto* slider = dynamic_cast<const YSlider*>(&control)) {
      const bool lamp = dynamic_cast<const YLedSlider*>(&control) != nullptr;
      const juce::Image knob = lamp ? framePicture(type, control, control.getValue2()) : picture(type, control.getImageName());
      return {{r.getX(), r.getY() + static_cast<int>(slider->travel() - slider->knobOffset())}, knob};
    }
    // Every other control draws the frame it reports as shown, at its top-left corner.
    return {r.getPosition(), framePicture(type, control, control.shownFrame())};
  }
  // The background, then every control's current picture.
  juce::Image reference(const std::string& type, TypeUI& panel) {
    juce::Image image(juce::Image::ARGB, panel.getBounds().getWidth(), panel.getBounds().getHeight(), true);
    juce::Graphics g(image);
    // Shifts panel coordinates so the panel's corner lands at (0, 0). Without it, a panel moved to
    // (100, 50) would draw outside the image.
    g.setOrigin(-panel.getBounds().getPosition());
    g.drawImageAt(panel.getItem().getBackgroundImage(), panel.getBounds().getX(), panel.getBounds().getY());
    for (int i = 0; i < panel.getNumControls(); ++i) {
      auto [at, image] = expectedPicture(type, *panel.getControl(i));
      // A control whose picture can't be loaded is skipped, which leaves the background showing
      // there.
      if (image.isValid()) g.drawImageAt(image, at.x, at.y);
    }
    return image;
  }
  // Uses the same size and origin as reference, but lets the panel draw itself, so the two images
  // line up pixel for pixel.
  static juce::Image render(TypeUI& panel) {
    juce::Image image(juce::Image::ARGB, panel.getBounds().getWidth(), panel.getBounds().getHeight(), true);
    juce::Graphics g(image);
    g.setOrigin(-panel.getBounds().getPosition());
    panel.drawAll(g);
    return image;
  }
  // Owns the items panelOf creates, so they live until the fixture ends.
  std::vector<std::unique_ptr<NetListItem>> items;
};

// An installed type name, the item kind to create it with, and the number of controls its panel
// must have.
struct InstalledType {
  const char* type;
  int kind;
  int controls;
};

const InstalledType kTypes[] = {
    {"Octave", NetListItem::effect, 4},         {"TestAllParams", NetListItem::effect, 17}, {"TestAmp", NetListItem::amplifier, 1},
    {"TestCabi", NetListItem::cabinet, 1},      {"TestMic", NetListItem::microphone, 1},    {"VUMeter", NetListItem::effect, 2},
    {"AmpMdl", NetListItem::ampModelContainer, 0},
};

TEST_F(InstalledPanelsE2E, EveryInstalledTypeDrawsTheArchivesPictures) {
  for (const InstalledType& t : kTypes) {
    TypeUI& panel = panelOf(t.type, t.kind);
    ASSERT_EQ(panel.getNumControls(), t.controls) << t.type;
    ASSERT_FALSE(panel.getBounds().isEmpty()) << t.type;
    const juce::Image drawn = render(panel);
    // A difference of up to 2 per pixel leaves room for rounding between the two ways of
    // compositing.
    EXPECT_LE(largestDifference(drawn, reference(t.type, panel)), 2) << t.type;
    // A probe inside each control's picture shows its frame.
    for (int i = 0; i < panel.getNumControls(); ++i) {
      const CtrlBase& control = *panel.getControl(i);
      auto [at, image] = expectedPicture(t.type, control);
      if (!image.isValid()) continue;
      EXPECT_EQ(pixel(drawn, at.x + 1, at.y + 1), image.getPixelAt(1, 1)) << t.type << " control " << i;
      // The frame the control last painted must equal the one its current value calls for.
      EXPECT_EQ(control.getDrawnFrame(), control.shownFrame()) << t.type << " control " << i;
    }
  }
}

TEST_F(InstalledPanelsE2E, AKnobDragChangesTheModuleAndShowsItsNewFrame) {
  TypeUI& panel = panelOf("Octave", NetListItem::effect);
  auto& item = static_cast<TypeLib&>(panel.getItem());
  // Moving the panel checks that gestures and drawing both use panel coordinates; render then puts
  // the knob at its bounds minus (100, 50).
  panel.setPosition(100, 50);
  CtrlBase& knob = *panel.getControl(1);
  item.setParamStep(1, 100, true);
  // The step is set on the module, and refreshValues pulls it into the controls before the drag.
  panel.refreshValues(0, true);
  const int before = knob.getValue();
  ASSERT_EQ(before, 100);
  const juce::Point<int> centre = centreOf(knob);
  ASSERT_EQ(panel.findControlAt(centre.x, centre.y), &knob);
  down(knob, centre.x, centre.y);
  drag(knob, centre.x, centre.y - 15);  // 300 steps over 150 pixels: 30 steps
  up(knob, centre.x, centre.y - 15);
  EXPECT_EQ(knob.getValue(), before + 30);
  EXPECT_EQ(item.getParamStep(1, false), before + 30);  // read back from the module
  EXPECT_EQ(item.getParamStep(1, true), before + 30);
  // One drag makes exactly one edited-patch mark.
  EXPECT_EQ(controller.patchEditedMarks, 1);
  const juce::Image drawn = render(panel);
  // The knob strip's frame follows 48 * step / 300 with integer division: step 130 gives 6240 /
  // 300 = frame 20.
  const juce::Image frame = framePicture("Octave", knob, 48 * (before + 30) / 300);
  EXPECT_EQ(pixel(drawn, knob.getBounds().getX() - 100 + 2, knob.getBounds().getY() - 50 + 2), frame.getPixelAt(2, 2));
  EXPECT_LE(largestDifference(drawn, reference("Octave", panel)), 2);
}

TEST_F(InstalledPanelsE2E, GesturesReachTheOtherControlsOfTheirParameter) {
  TypeUI& panel = panelOf("TestAllParams", NetListItem::effect);
  auto& item = static_cast<TypeLib&>(panel.getItem());
  CtrlBase& toggle = *panel.getControl(1);   // prm 0, selects step 1
  CtrlBase& lamp = *panel.getControl(9);     // prm 0, lit at step 1
  CtrlBase& ledSlider = *panel.getControl(6);  // second parameter 0
  ASSERT_EQ(item.getParamStep(0, true), 1);  // the module's default 1.0
  item.setParamStep(0, 0, true);
  // Step 0 darkens the lamp and zeroes the LED slider's second value, so the click below has
  // something to change.
  panel.refreshValues(0, true);
  EXPECT_EQ(lamp.shownFrame(), 0);
  EXPECT_EQ(ledSlider.getValue2(), 0);
  click(toggle, centreOf(toggle).x, centreOf(toggle).y);
  EXPECT_EQ(item.getEffect()->getParameter(0), 1.0f);
  EXPECT_EQ(item.getCurrentValue(3), item.getPropLib(0)->toValue(1));  // its parameter rule
  // The lamp and the LED slider follow the click with no refreshValues call in between.
  EXPECT_EQ(lamp.shownFrame(), 1);
  EXPECT_EQ(ledSlider.getValue2(), 1);

  CtrlBase& inc = *panel.getControl(11);  // prm 1, +1
  const int step = item.getParamStep(1, true);
  click(inc, centreOf(inc).x, centreOf(inc).y);
  EXPECT_EQ(item.getParamStep(1, false), step + 1);
  // Every control bound to parameter 1 shows the new step after the single click.
  for (int i : {0, 2, 3, 7, 8}) EXPECT_EQ(panel.getControl(i)->getValue(), step + 1) << "control " << i;
  // Two gestures in this test, so two marks.
  EXPECT_EQ(controller.patchEditedMarks, 2);
  EXPECT_LE(largestDifference(render(panel), reference("TestAllParams", panel)), 2);
}

// The redraw through a graphics context, and into an image of either
// format (an opaque one takes the knobs' pictures row by row).
struct RedrawTarget {
  // Label shown by SCOPED_TRACE when an assertion fails.
  const char* name;
  juce::Image::PixelFormat format;
  // True takes the image overload of redrawChangedControls, false the one drawing through a
  // Graphics.
  bool intoImage;
};
constexpr RedrawTarget kRedrawTargets[] = {
    {"graphics", juce::Image::ARGB, false}, {"image with alpha", juce::Image::ARGB, true}, {"opaque image", juce::Image::RGB, true}};

void redrawInto(TypeUI& panel, juce::Image& canvas, const RedrawTarget& target) {
  if (target.intoImage) {
    panel.redrawChangedControls(canvas);
  } else {
    juce::Graphics g(canvas);
    panel.redrawChangedControls(g);
  }
}

TEST_F(InstalledPanelsE2E, ARedrawPaintsOnlyTheChangedControlsAndTheirOverlaps) {
  TypeUI& panel = panelOf("TestAllParams", NetListItem::effect);
  auto& item = static_cast<TypeLib&>(panel.getItem());
  panel.setPosition(30, 40);
  for (const RedrawTarget& target : kRedrawTargets) {
    SCOPED_TRACE(target.name);
    item.setParamStep(1, 0, true);
    // Resets to step 0 and draws everything, so every control is current before the marker goes
    // down.
    panel.refreshValues(0, true);
    juce::Image canvas(target.format, 500, 400, true);
    {
      juce::Graphics g(canvas);
      panel.drawAll(g);
    }
    canvas.clear(canvas.getBounds(), kMarker);
    item.setParamStep(1, 1, true);  // lamp 2 lights, lamp 3 (over it) stays dark
    panel.refreshValues(0, true);
    std::vector<int> changed;
    // needsRedraw picks out the controls the change to step 1 dirtied.
    for (int i = 0; i < panel.getNumControls(); ++i)
      if (panel.getControl(i)->needsRedraw()) changed.push_back(i);
    EXPECT_EQ(changed, (std::vector<int>{0, 2, 7, 8}));
    // Knobs alone on the background draw it with their frame; the lamps that
    // overlap draw over the background the panel puts back.
    EXPECT_TRUE(panel.getControl(0)->drawsBackdrop());
    EXPECT_FALSE(panel.getControl(2)->drawsBackdrop());
    redrawInto(panel, canvas, target);
    const CtrlBase& lamp2 = *panel.getControl(2);
    const CtrlBase& lamp3 = *panel.getControl(3);
    const juce::Image lit = framePicture("TestAllParams", lamp2, 1);
    const juce::Image dark = framePicture("TestAllParams", lamp3, 0);
    for (int y = 0; y < canvas.getHeight(); ++y) {
      for (int x = 0; x < canvas.getWidth(); ++x) {
        // Pictures carry a border of another colour: compare pixel for pixel.
        const auto inside = [x, y](const CtrlBase& c, const juce::Image& image) {
          return image.getPixelAt(x - c.getBounds().getX(), y - c.getBounds().getY());
        };
        juce::Colour expected = kMarker;
        for (int i : changed) {
          const CtrlBase& c = *panel.getControl(i);
          // Changed controls are checked in index order, so where two overlap, the later one's
          // picture is the one expected.
          if (c.getBounds().contains(x, y)) expected = inside(c, framePicture("TestAllParams", c, c.shownFrame()));
        }
        // Lamp 3 didn't change, yet where it overlaps lamp 2 it is drawn over the lit lamp, so its
        // dark frame is expected there.
        if (lamp2.getBounds().contains(x, y) && lamp3.getBounds().contains(x, y)) expected = inside(lamp3, dark);
        // ASSERT ends the scan at the first wrong pixel instead of reporting up to 500 × 400 =
        // 200,000 failures.
        ASSERT_EQ(canvas.getPixelAt(x, y), expected) << "at " << x << ", " << y;
      }
    }
    EXPECT_EQ(pixel(canvas, lamp2.getBounds().getX() + 2, lamp2.getBounds().getY() + 2), lit.getPixelAt(2, 2));
    // After the redraw, every control's dirty flag is cleared.
    for (int i = 0; i < panel.getNumControls(); ++i) EXPECT_FALSE(panel.getControl(i)->needsRedraw()) << i;
  }
}

TEST_F(InstalledPanelsE2E, TheMicrophoneMovesAcrossItsAreaWithParameterTwo) {
  auto& mic = static_cast<TypeUIMic&>(panelOf("TestMic", NetListItem::microphone));
  // A 240 × 150 area with 20-pixel margins, so the microphone's range is known.
  mic.setArea({0, 0, 240, 150});
  mic.setMargins(20, 20);
  NetListItem& item = mic.getItem();
  // Starts below any x the microphone can take.
  int previous = -1000;
  for (int step : {0, 75, 150, 225, 300}) {
    item.setParamStep(2, step, true);
    mic.refreshValues(0, true);
    EXPECT_GT(mic.getBounds().getX(), previous) << step;
    // Only x moves; the bottom stays on the area's bottom edge at 150.
    EXPECT_EQ(mic.getBounds().getBottom(), 150);
    previous = mic.getBounds().getX();
  }
  item.setParamStep(2, 150, true);
  mic.refreshValues(0, true);
  // Step 150 of 300 is half way, which puts the centre at 240 / 2 = 120.
  EXPECT_NEAR(mic.getBounds().getCentreX(), 120, 1);  // the middle between the margins
}

TEST_F(InstalledPanelsE2E, TheAmplifierPictureShowsOnceTheContainerIsActive) {
  auto& container = static_cast<TypeUIAmpMdl&>(panelOf("AmpMdl", NetListItem::ampModelContainer));
  const juce::Image ampPicture = picture("AmpMdl", "AmpPic");
  ASSERT_TRUE(ampPicture.isValid());
  container.setPosition(10, 20);
  for (const RedrawTarget& target : kRedrawTargets) {
    SCOPED_TRACE(target.name);
    container.getItem().active = false;
    juce::Image canvas(target.format, 400, 300, true);
    {
      juce::Graphics g(canvas);
      container.drawAll(g);
    }
    // getAmpRect is relative to the panel, so it is shifted by the (10, 20) position to get canvas
    // coordinates.
    const juce::Rectangle<int> amp = container.getAmpRect().translated(10, 20);
    // The background image is read relative to the panel, hence the subtraction.
    const juce::Colour background = container.getBackgroundImage().getPixelAt(amp.getX() - 10, amp.getY() - 20);
    EXPECT_EQ(pixel(canvas, amp.getX(), amp.getY()), background);
    canvas.clear(canvas.getBounds(), kMarker);
    for (bool active : {true, false}) {
      container.getItem().active = active;
      redrawInto(container, canvas, target);
      EXPECT_EQ(pixel(canvas, amp.getCentreX(), amp.getCentreY()), active ? ampPicture.getPixelAt(amp.getWidth() / 2, amp.getHeight() / 2) : background);
      // The pixels just left of the rectangle and at its exclusive bottom-right corner keep the
      // marker, so the redraw stays inside the amplifier rectangle.
      EXPECT_EQ(pixel(canvas, amp.getX() - 1, amp.getY()), kMarker);
      EXPECT_EQ(pixel(canvas, amp.getRight(), amp.getBottom()), kMarker);
    }
  }
}

// Records what fillChain and buildChain hand to add. Each addRef is balanced by a release when the
// recorder is destroyed.
struct RecordingChain : FxChainBuilder {
  std::vector<ItemPanel*> panels;
  std::vector<NetListItem*> items;
  std::vector<FxState> states;
  int inputNode = -1;
  ~RecordingChain() override {
    for (NetListItem* item : items) item->release();
  }
  void add(ItemPanel* panel, NetListItem* item, const FxState& state) override {
    item->addRef();
    panels.push_back(panel);
    items.push_back(item);
    states.push_back(state);
  }
  // Only the node of the input routing is kept.
  void setInputRouting(std::int32_t node, std::int32_t, std::int32_t) override { inputNode = node; }
};

TEST_F(InstalledPanelsE2E, ChainViewsHoldTheItemsRealPanels) {
  NetList graph(&controller, "Chain");
  ASSERT_TRUE(graph.insertItem(0, new TypeLib("Octave", &controller, true, true)));
  ASSERT_TRUE(graph.insertItem(1, new TypeLib("TestAllParams", &controller, true, true)));
  RecordingChain view;
  graph.fillChain(view);
  ASSERT_EQ(view.panels.size(), 2u);
  auto* first = dynamic_cast<TypeUI*>(view.panels[0]);
  auto* second = dynamic_cast<TypeUI*>(view.panels[1]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(&first->getItem(), graph.getItem(0));
  EXPECT_TRUE(first->isSeriesLink());
  EXPECT_FALSE(second->isSeriesLink());  // the last item
  EXPECT_EQ(first->getDestinationNode(0), 2);
  EXPECT_EQ(second->getDestinationNode(0), 101);
  EXPECT_EQ(view.inputNode, 1);

  RecordingChain rebuilt;
  EXPECT_TRUE(graph.buildChain(&rebuilt));
  // buildChain hands over the same panel objects that fillChain gave.
  EXPECT_EQ(rebuilt.panels, view.panels);
  ASSERT_TRUE(graph.insertItem(2, new TypeLib("TestAmp", &controller, true, true)));  // no panel yet
  RecordingChain partial;
  // With an item that has no panel, buildChain returns false but still adds the two panels it has.
  EXPECT_FALSE(graph.buildChain(&partial));
  EXPECT_EQ(partial.panels.size(), 2u);
}

}  // namespace
