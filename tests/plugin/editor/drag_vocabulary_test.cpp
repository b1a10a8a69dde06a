// The drag components: where each one's drop on the trash goes, the assign
// drag binding a parameter through a real assigner reached by command 67,
// the catalog item's start state, and the sections' half-size drag image.
#include <gtest/gtest.h>

#include "plugin/core/assigner/Assigner.h"
#include "plugin/editor/AssignerDropComponent.h"
#include "plugin/editor/DnDSectionContent.h"
#include "plugin/editor/QovDragStart.h"
#include "plugin/editor/QovJuce_TypeIcon.h"
#include "tests/plugin/assigner/assigner_fakes.h"
#include "tests/plugin/juce_environment.h"

namespace {

// Each hook appends its own word, so the string records exactly which hooks ran and in what order;
// a component that reaches no owner leaves it empty.
struct Owners : DnDContentOwner, DnDFloorOwner {
  void removeDraggedContent() override { calls += "content "; }
  void removeHitPanel() override { calls += "panel "; }
  void disconnectHitJack() override { calls += "jack "; }
  std::string calls;
};

TEST(DragComponents, ADropOnTheTrashReachesTheRightOwnerOrNothing) {
  Owners owners;
  juce::Component table;
  DnDCompAmpContent amp(owners);
  DnDCompCabContent cab(owners);
  DnDCompFloorContentEfx efx(owners);
  DnDCompFloorContentJack jack(owners);
  DnDCompTable cell(table);
  AssignerDropComponent assign(&table, 2, 1, nullptr);
  QovJuce_TypeIcon icon(0, nullptr);
  Qov_DragAndDropComponent plain;
  // The amp and cab contents remove the dragged content, the floor effect removes the hit panel
  // and the floor jack disconnects. The table cell, assign drop, type icon and plain base
  // component reach no owner at all.
  const struct {
    Qov_DragAndDropComponent* component;
    const char* calls;
  } cases[] = {{&amp, "content "}, {&cab, "content "}, {&efx, "panel "}, {&jack, "jack "},
               {&cell, ""},        {&assign, ""},       {&icon, ""},       {&plain, ""}};
  for (const auto& c : cases) {
    // Cleared before each drop, so every case sees only the calls its own component made.
    owners.calls.clear();
    c.component->droppedOnTrash();
    EXPECT_EQ(owners.calls, c.calls);
  }
}

// The scripted assigner controller, answering command 67 with the assigner.
class AssignerController : public InstCommandDispatcher {
 public:
  // Only getAssigner is answered here: it writes the current assigner through data, read as a
  // ControlEventAssigner** out-parameter, and fails while that pointer is null. Every other
  // command goes to the fake controller.
  int dispatchCommand(int command, int a, int b, int c, void* data) override {
    if (command != InstCommand::getAssigner) return commands.dispatchCommand(command, a, b, c, data);
    *static_cast<ControlEventAssigner**>(data) = assigner;
    return assigner ? InstCommand::kSuccess : InstCommand::kFailure;
  }
  assigner_test::FakeAssignerController commands;
  // Left null until the test sets it, so a drop can first be tried against a controller that hands
  // out no assigner.
  ControlEventAssigner* assigner = nullptr;
};

TEST(AssignerDrop, BindsTheDroppedOnParameterToItsControllerSlotAndUnit) {
  constexpr int H621 = 1, kSwitch3 = 4, kPedal = 0;
  AssignerController controller;
  Assigner assigner(controller.commands, controller.commands.poster());
  NetListItem* item = controller.commands.place(2, 5, 40);
  juce::Component row;

  // Built while getAssigner still fails, so assignTo has to return false.
  AssignerDropComponent unassigned(&row, kSwitch3, 3, &controller, H621);
  EXPECT_FALSE(unassigned.assignTo(item, 4, false)) << "no assigner handed out";

  controller.assigner = &assigner;
  AssignerDropComponent drop(&row, kSwitch3, 3, &controller, H621);
  EXPECT_EQ(drop.getSourceComponent(), &row);
  ASSERT_TRUE(drop.assignTo(item, 4, false));
  // A unit's infos form one flat array indexed controller * kSlots + slot, so switch 4, slot 3 is
  // entry 4 * kSlots + 3.
  const AssignInfo info = assigner.getAssignInfos(H621)[static_cast<std::size_t>(kSwitch3 * Assigner::kSlots + 3)];
  EXPECT_EQ(info.param, 4);
  EXPECT_EQ(info.chainPos, 2);
  EXPECT_EQ(info.kind, 768);
  EXPECT_EQ(info.names[0], "Param 4");

  // The same item and parameter with the tap flag set is refused on the pedal controller.
  AssignerDropComponent pedal(&row, kPedal, 1, &controller, H621);
  EXPECT_FALSE(pedal.assignTo(item, 4, true)) << "a pedal cannot tap";
  // Without the unit argument assignTo fails. getMachine reports the third constructor argument,
  // 2.
  AssignerDropComponent unknownUnit(&row, kSwitch3, 2, &controller);
  EXPECT_EQ(unknownUnit.getMachine(), 2);
  EXPECT_FALSE(unknownUnit.assignTo(item, 5, false)) << "no unit identified";
}

TEST(CatalogItem, StartsWithoutCategoryAndShowsNoDropUntilATargetSaysSo) {
  QovJuce_TypeIcon icon(7, nullptr);
  // A new icon starts with cursor kind 5 and category 99.
  EXPECT_EQ(icon.getCursorKind(), 5);
  EXPECT_EQ(icon.getCategory(), 99);
  const struct {
    int set, reported;
  } categories[] = {{0, 0}, {10, 10}, {11, 99}, {-1, 99}, {4, 4}};
  for (const auto& c : categories) {
    icon.setCategory(c.set);
    EXPECT_EQ(icon.getCategory(), c.reported) << c.set;
  }
  // Info exists for 0 and 2 and differs between them; 3 and -1 have none.
  ASSERT_NE(icon.getInfo(0), nullptr);
  EXPECT_NE(icon.getInfo(0), icon.getInfo(2));
  EXPECT_EQ(icon.getInfo(3), nullptr);
  EXPECT_EQ(icon.getInfo(-1), nullptr);
}

TEST(SectionDragImage, HalfTheViewWithSixTenthsOfItsAlpha) {
  // 554 x 208 halves to 277 x 104. The alpha of 153 is six tenths of 255, and red stays 200 within
  // rounding.
  juce::Image view(juce::Image::RGB, 554, 208, true);
  view.clear(view.getBounds(), juce::Colour(200, 100, 50));
  const juce::Image image = makeSectionDragImage(view);
  ASSERT_TRUE(image.isValid());
  EXPECT_EQ(image.getFormat(), juce::Image::ARGB);
  EXPECT_EQ(image.getWidth(), 277);
  EXPECT_EQ(image.getHeight(), 104);
  const juce::Colour middle = image.getPixelAt(138, 52);
  EXPECT_NEAR(middle.getAlpha(), 153, 1);
  EXPECT_NEAR(middle.getRed(), 200, 2);
  // An invalid view yields an invalid image instead of a scaled one.
  EXPECT_FALSE(makeSectionDragImage({}).isValid());
}

}  // namespace
