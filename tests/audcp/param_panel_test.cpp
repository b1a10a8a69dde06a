// Parameter items, widgets and panels against a fake source: the choice
// arithmetic, descriptors that cannot be shown safely, names read within
// their fields, widget heights, "Restore Defaults", refused writes, and the
// device window's groups.
#include <gtest/gtest.h>

#include "audcp/advanced_windows.h"
#include "audcp/param_panel.h"
#include "tests/audcp/fake_panel_device.h"
#include "tests/support/juce_environment.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace audcp;
using audcp::test::descriptor;
using audcp::test::FakeDevice;
using platform::ui::control;
using platform::ui::control_kind;

// Widget codes and value kinds in the order descriptor() takes them. A range value steps from
// minimum to maximum; a bits value lists the set bits of minimum.
constexpr std::uint32_t combo = 0, radio = 1, check = 2, spin = 3, hidden = 4;
constexpr std::uint32_t range = 0, bits = 1;

class ParamTest : public yelt::test::MachineTest {
 protected:
  FakeDevice device;
  // The source reads the fake's device group, so the tests fill device.device.
  DeviceParamSource source{device};
};

TEST_F(ParamTest, ChoicesOfRangesAndAllowedBits) {
  struct row {
    ru_param_descriptor d;
    std::int64_t count;
    std::vector<std::pair<std::uint32_t, std::int64_t>> stored_to_choice;
    std::int64_t last_value;
  };
  // Range choices number (maximum - minimum) / step + 1, and a stored value in range maps to
  // (value - minimum) / step. With 1..10 step 2 the choices are 1, 3, 5, 7, 9, and a stored 10
  // falls to choice 4. Bits choices are the set bits of minimum in order, 0x16 giving 0x2, 0x4,
  // 0x10; a value with two bits or an absent bit maps to -1.
  const std::vector<row> rows{
      {descriptor("r", spin, 2, 10), 9, {{2, 0}, {10, 8}, {12, -1}, {1, -1}, {0xFFFFFFFF, -1}}, 10},
      {descriptor("r", spin, 1, 10, 2), 5, {{1, 0}, {4, 1}, {5, 2}, {9, 4}, {10, 4}, {11, -1}}, 9},
      {descriptor("r", combo, -3, 3, 3), 3, {{static_cast<std::uint32_t>(-3), 0}, {0, 1}, {3, 2}}, 3},
      {descriptor("b", combo, 0x16, 0, 0, bits), 3, {{0x2, 0}, {0x4, 1}, {0x10, 2}, {0x6, -1}, {0x8, -1}, {0, -1}}, 0x10},
      {descriptor("def_sr", combo, 0x6, 0, 0, bits), 2, {{44100, 0}, {48000, 1}, {0x4, -1}, {32000, -1}, {96000, -1}}, 48000},
  };
  for (const auto& r : rows) {
    ParamItem item(source, r.d);
    SCOPED_TRACE(item.name() + " " + std::to_string(r.d.minimum));
    ASSERT_TRUE(item.shown());
    EXPECT_EQ(item.choice_count(), r.count);
    // The last choice's value is the top of the stepped range or the last bit; def_sr yields a
    // rate instead of a bit.
    EXPECT_EQ(item.choice_value(r.count - 1), r.last_value);
    for (const auto& [stored, choice] : r.stored_to_choice) EXPECT_EQ(item.choice_of(stored), choice) << stored;
  }
}

TEST_F(ParamTest, DefSrStoresTheRateOfTheChosenBit) {
  // For def_sr the chosen bit is written as its rate, 0x4 as 48000, and read back from the rate. A
  // stored raw bit mask matches no choice.
  device.device.descriptors = {descriptor("def_sr", combo, 0x6, 0, 0, bits)};
  ParamItem item(source, device.device.descriptors[0]);
  EXPECT_EQ(item.write_choice(1), 0);
  EXPECT_EQ(device.device.values["def_sr"], 48000u);
  EXPECT_EQ(item.value_text(), "48000");
  std::int64_t choice = 7;
  EXPECT_EQ(item.read_choice(choice), 0);
  EXPECT_EQ(choice, 1);
  device.device.values["def_sr"] = 0x6;
  EXPECT_EQ(item.read_choice(choice), 0);
  EXPECT_EQ(choice, -1) << "two bits at once";
  device.device.values.clear();
  choice = 7;
  // The fake answers 2 for the missing value, and read_choice passes that answer on.
  EXPECT_EQ(item.read_choice(choice), 2);
  EXPECT_EQ(choice, 7) << "a failed read leaves the choice";
}

TEST_F(ParamTest, DescriptorsThatCannotBeShownSafelyAreNot) {
  struct row {
    ru_param_descriptor d;
    bool shown;
  };
  // Hidden: a step of zero or less, a maximum below the minimum, a combo of 1,000,001 choices or a
  // radio group of 257, the full int32 range in steps of 1, a bits value with no bits, a value
  // kind other than range or bits, and widget codes 4 and 99. A combo of exactly 256 choices still
  // shows, and a spin box of a million does too.
  const std::vector<row> rows{
      {descriptor("step 0", spin, 0, 10, 0), false},
      {descriptor("step -1", spin, 0, 10, -1), false},
      {descriptor("upside down", spin, 10, 0), false},
      {descriptor("huge list", combo, 0, 1'000'000), false},
      {descriptor("huge radio", radio, 0, 256), false},
      {descriptor("256 listed", combo, 1, 256), true},
      {descriptor("huge spin", spin, 0, 1'000'000), true},
      {descriptor("whole range", spin, INT32_MIN, INT32_MAX), false},
      {descriptor("whole range stepped", spin, INT32_MIN, INT32_MAX, 2), true},
      {descriptor("no bits", combo, 0, 0, 0, bits), false},
      {descriptor("all bits", combo, -1, 0, 0, bits), true},
      {descriptor("kind 2", combo, 0, 1, 1, 2), false},
      {descriptor("kind 4", hidden, 0, 1), false},
      {descriptor("kind 99", 99, 0, 1), false},
  };
  for (const auto& r : rows) {
    ParamItem item(source, r.d);
    EXPECT_EQ(item.shown(), r.shown) << item.name();
    // ParamWidget::make gives no widget for each item that is not shown here.
    EXPECT_EQ(ParamWidget::make(item) != nullptr, r.shown) << item.name();
  }
  ParamItem whole(source, descriptor("whole range stepped", spin, INT32_MIN, INT32_MAX, 2));
  // Step 2 over the full range gives 2^32 / 2 = 0x80000000 choices. The last value is INT32_MIN +
  // 2 * 0x7FFFFFFF = INT32_MAX - 1, and INT32_MAX rounds down to that last choice, 0x7FFFFFFF.
  EXPECT_EQ(whole.choice_count(), 0x80000000LL);
  EXPECT_EQ(whole.choice_value(whole.choice_count() - 1), INT32_MAX - 1);
  EXPECT_EQ(whole.choice_of(static_cast<std::uint32_t>(INT32_MAX)), 0x7FFFFFFF);
}

TEST_F(ParamTest, TextsAreReadWithinTheirFieldsAndChoicesWithoutNamesShowTheirOwnValue) {
  ru_param_descriptor d = descriptor("", combo, 5, 7);
  // Name and label fields filled to the last byte with no terminator still read as exactly 64 and
  // 32 characters.
  std::memset(d.name, 'n', sizeof d.name);
  std::memset(d.label, 'l', sizeof d.label);
  // Option names are NUL-separated; eight bytes copy both names and the closing NUL.
  std::memcpy(d.options, "one\0two", 8);
  ParamItem named(source, d);
  EXPECT_EQ(named.name(), std::string(64, 'n'));
  EXPECT_EQ(named.label(), std::string(32, 'l'));
  EXPECT_EQ(named.choice_name(0), "one");
  EXPECT_EQ(named.choice_name(1), "two");
  // Choice 2 of 5..7 has value 7, shown as digits since only two names exist.
  EXPECT_EQ(named.choice_name(2), "7") << "a choice past the names";

  std::memset(d.options, 'o', sizeof d.options);  // no terminator at all
  // 256 'o's with no terminator read as one name the full width of options.
  EXPECT_EQ(ParamItem(source, d).choice_name(0), std::string(256, 'o'));

  ParamItem plain(source, descriptor("plain", radio, 10, 30, 10));
  EXPECT_EQ(plain.choice_name(0), "10");
  EXPECT_EQ(plain.choice_name(2), "30");
  // def_sr names its choices as rates: bits 0x4 and 0x20 of 0x24 give 48000 Hz and 96000 Hz.
  ParamItem rate(source, descriptor("def_sr", combo, 0x24, 0, 0, bits));
  EXPECT_EQ(rate.choice_name(0), "48000 Hz");
  EXPECT_EQ(rate.choice_name(1), "96000 Hz");
}

// Collects the direct children of one control kind, in child order.
std::vector<const control*> controls_of(platform::ui::window& w, control_kind kind) {
  std::vector<const control*> out;
  for (auto* child : w.getChildren())
    if (auto* c = dynamic_cast<const control*>(child); c != nullptr && c->kind() == kind) out.push_back(c);
  return out;
}

TEST_F(ParamTest, APanelStacksItsWidgetsAndSkipsThoseItCannotShow) {
  device.device.descriptors = {
      descriptor("combo", combo, 0, 2),     descriptor("hidden", hidden, 0, 1),
      descriptor("radio", radio, 0, 2),     descriptor("check", check, 0, 1),
      descriptor("spin", spin, 2, 10),      descriptor("broken", spin, 0, 10, 0),
  };
  // Hidden and broken have no stored value and get no widget.
  device.device.values = {{"combo", 2}, {"radio", 1}, {"check", 1}, {"spin", 5}};
  ParamPanel panel(source);
  platform::ui::window owner("Owner", "");
  panel.create("Device Settings", &owner, "Device Settings", window_style::child, {14, 16, 252, 1});
  // Four widgets, because the hidden descriptor and the one with step 0 are skipped.
  EXPECT_EQ(panel.widget_count(), 4);
  // Heights stack from a top offset of 2: combo 33, a radio group of three choices at 19 each plus
  // 38, check box 24, spin 33, summing to 187. The panel is that plus 51, 238, and the restore
  // button sits 18 below the widgets at x 252 - 132 = 120.
  const int widgets = 2 + 33 + (19 * 3 + 38) + 24 + 33;
  EXPECT_EQ(panel.window()->getHeight(), widgets + 51);
  EXPECT_EQ(panel.restore_button().getBounds(), juce::Rectangle<int>(252 - 132, widgets + 18, 120, 21));

  auto& w = *panel.window();
  EXPECT_EQ(controls_of(w, control_kind::drop_down_list)[0]->selection(), 2);
  const auto buttons = controls_of(w, control_kind::radio_button);
  ASSERT_EQ(buttons.size(), 3u);
  // The first radio button is indented to x 24, placed 25 below its group's top at 35, and is 48
  // narrower than the panel's inner width, 192.
  EXPECT_EQ(buttons[0]->getBounds(), juce::Rectangle<int>(6 + 18, 2 + 33 + 25, 252 - 12 - 48, 20));
  EXPECT_EQ(buttons[1]->check(), 1);
  EXPECT_EQ(controls_of(w, control_kind::check_box)[0]->check(), 1);
  // Position counts steps from the minimum, so stored 5 in 2..10 is position 3, while the number
  // beside it shows the value itself.
  EXPECT_EQ(controls_of(w, control_kind::up_down)[0]->position(), 3);
  EXPECT_EQ(controls_of(w, control_kind::read_only_number)[0]->text(), "5");

  panel.restore_button().user_click();
  // Restore removes every descriptor's value in descriptor order, those without a widget included.
  EXPECT_EQ(device.device.removed,
            (std::vector<std::string>{"combo", "hidden", "radio", "check", "spin", "broken"}));
  EXPECT_EQ(controls_of(w, control_kind::up_down)[0]->position(), 3) << "a failed read keeps the position";
}

TEST_F(ParamTest, AWidgetShowsTheStoredValueAgainWhenAWriteFails) {
  device.device.descriptors = {descriptor("combo", combo, 0, 2), descriptor("radio", radio, 0, 2),
                               descriptor("check", check, 0, 1), descriptor("spin", spin, 2, 10)};
  device.device.values = {{"combo", 1}, {"radio", 1}, {"check", 0}, {"spin", 5}};
  ParamPanel panel(source);
  platform::ui::window owner("Owner", "");
  panel.create("Device Settings", &owner, "Device Settings", window_style::child, {14, 16, 252, 1});
  auto& w = *panel.window();
  auto* list = const_cast<control*>(controls_of(w, control_kind::drop_down_list)[0]);
  auto* second = const_cast<control*>(controls_of(w, control_kind::radio_button)[2]);
  auto* box = const_cast<control*>(controls_of(w, control_kind::check_box)[0]);
  auto* arrows = const_cast<control*>(controls_of(w, control_kind::up_down)[0]);
  ASSERT_EQ(arrows->position(), 3);

  // Every write is now refused, so each widget goes back to the value still stored.
  device.device.set_answer = 5;
  list->user_choose(2);
  second->user_click();
  box->user_click();
  arrows->user_step(1);
  EXPECT_EQ(list->selection(), 1);
  EXPECT_EQ(second->check(), 0);
  // The click on the third radio button is undone by checking the second again, the stored 1.
  EXPECT_EQ(controls_of(w, control_kind::radio_button)[1]->check(), 1);
  EXPECT_EQ(box->check(), 0);
  EXPECT_EQ(arrows->position(), 3);
  EXPECT_EQ(controls_of(w, control_kind::read_only_number)[0]->text(), "5");

  device.device.set_answer = ruapi_error_reset_needed;  // stored; the reset is left to the device page
  // With ruapi_error_reset_needed the fake stores the value, so the widgets keep the new choices
  // and the spin value moves from 5 to 6.
  list->user_choose(2);
  arrows->user_step(1);
  EXPECT_EQ(list->selection(), 2);
  EXPECT_EQ(device.device.values["combo"], 2u);
  EXPECT_EQ(device.device.values["spin"], 6u);
  EXPECT_EQ(controls_of(w, control_kind::read_only_number)[0]->text(), "6");
  EXPECT_EQ(device.resets, 0);
}

TEST_F(ParamTest, TheRestoreButtonIsNeverReadAsAWidget) {
  device.device.descriptors = {descriptor("check", check, 0, 1)};
  ParamPanel panel(source);
  platform::ui::window owner("Owner", "");
  panel.create("P", &owner, "P", window_style::child, {0, 0, 252, 1});
  auto& button = panel.restore_button();
  // A notification as if from a control of the panel with no widget.
  button.set_user_data(&device);
  // wm_command from the button's handle with its user data set; the panel leaves every value
  // untouched since the button is no widget.
  panel.window()->send({platform::ui::wm_command, platform::ui::make_wparam(0, 0), button.handle()});
  EXPECT_TRUE(device.device.values.empty());
}

TEST_F(ParamTest, TheDeviceWindowShowsOnlyGroupsWithWidgets) {
  // Only hidden descriptors in the driver group, so that panel has no widget and is not shown.
  device.driver.descriptors = {descriptor("a", hidden, 0, 1), descriptor("b", hidden, 0, 1)};
  device.device.descriptors = {descriptor("stream buffer size", spin, 1, 8)};
  DeviceAdvancedWindow advanced(device);
  advanced.prepare("Advanced Settings - M9v");
  EXPECT_FALSE(advanced.driver_panel().window()->visible());
  EXPECT_TRUE(advanced.device_panel().window()->visible());
  EXPECT_EQ(advanced.device_panel().window()->getPosition(), juce::Point<int>(14, 16)) << "takes the driver's place";
  const auto frames = controls_of(*advanced.window(), control_kind::group_box);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->text(), "Device Settings");
  // The window is sized to its one frame plus 12.
  EXPECT_EQ(advanced.window()->getWidth(), frames[0]->getRight() + 12);

  device.driver.descriptors = {descriptor("a", check, 0, 1), descriptor("b", radio, 0, 3)};
  DeviceAdvancedWindow both(device);
  both.prepare("Advanced Settings - M9v");
  EXPECT_TRUE(both.driver_panel().window()->visible());
  EXPECT_EQ(both.driver_panel().window()->getHeight(), both.device_panel().window()->getHeight()) << "the taller's";
  // With both groups shown, the device panel sits to the right of the driver panel.
  EXPECT_GT(both.device_panel().window()->getX(), both.driver_panel().window()->getRight());
}

}  // namespace
