// The standard controls' state and what they tell their parent.
#include <gtest/gtest.h>

#include "platform/ui/control.h"
#include "tests/platform/ui/message_recorder.h"
#include "tests/support/juce_environment.h"

namespace {

using namespace platform::ui;
using yelt::test::MessageRecorder;

// One wm_command as the parent saw it: the control id from the low word of wparam, the
// notification code from the high word, and the sender's handle from lparam.
struct command {
  std::uint32_t id, code;
  hwnd from;
  bool operator==(const command&) const = default;
};

// Takes and clears everything the parent recorded and flags any message that is not wm_command, so
// each call sees only what happened since the last take.
std::vector<command> commands(MessageRecorder& parent) {
  std::vector<command> out;
  for (const auto& r : parent.take()) {
    EXPECT_EQ(r.m.message, wm_command);
    out.push_back({low_word(r.m.wparam), high_word(r.m.wparam), static_cast<hwnd>(r.m.lparam)});
  }
  return out;
}

// One scroll notification: wm_hscroll or wm_vscroll, the scroll code from the low word of wparam
// and the position from the high word, which stays 0 for codes that carry none.
struct scroll {
  std::uint32_t message, code, position;
  bool operator==(const scroll&) const = default;
};

// Takes the parent's messages as scrolls and checks that each one's lparam is the handle given as
// from.
std::vector<scroll> scrolls(MessageRecorder& parent, hwnd from) {
  std::vector<scroll> out;
  for (const auto& r : parent.take()) {
    EXPECT_EQ(static_cast<hwnd>(r.m.lparam), from);
    out.push_back({r.m.message, low_word(r.m.wparam), high_word(r.m.wparam)});
  }
  return out;
}

TEST(UiControls, KindsCarryTheSystemClassNamesAndTabStops) {
  struct row {
    control_kind kind;
    const char* class_name;
    bool tab_stop;
  };
  const row rows[] = {
      {control_kind::group_box, "Button", false},       {control_kind::label, "Static", false},
      {control_kind::bitmap, "Static", false},          {control_kind::sunken_frame, "Static", false},
      {control_kind::list_view, "SysListView32", true}, {control_kind::drop_down_list, "ComboBox", true},
      {control_kind::slider, "msctls_trackbar32", true}, {control_kind::check_box, "Button", true},
      {control_kind::push_button, "Button", true},      {control_kind::radio_button, "Button", true},
      {control_kind::read_only_number, "Edit", false},  {control_kind::up_down, "msctls_updown32", true},
  };
  for (const auto& r : rows) {
    // Every kind is built the same way, with id 7 and the same text, so only the kind decides the
    // class name and the tab stop.
    control c(r.kind, 7, "text");
    EXPECT_EQ(c.class_name(), r.class_name);
    EXPECT_EQ(c.tab_stop(), r.tab_stop) << r.class_name;
    EXPECT_TRUE(c.visible());
    EXPECT_TRUE(c.enabled());
    // The handle a control reports maps back to that same control object.
    EXPECT_EQ(control_from_handle(c.handle()), &c);
  }
}

TEST(UiControls, ButtonsCheckThemselvesAndTellTheirParentClicked) {
  MessageRecorder parent;
  control push(control_kind::push_button, 101, "Reset/Apply");
  control box(control_kind::check_box, 102, "Lock Sample Rate");
  control a(control_kind::radio_button, 103, "a"), b(control_kind::radio_button, 104, "b");
  control other_group(control_kind::radio_button, 105, "c");
  // A group runs from a control marked as group start up to the next one, so a and b share a group
  // and other_group begins its own.
  a.set_group_start(true);
  other_group.set_group_start(true);
  for (auto* c : {&push, &box, &a, &b, &other_group}) parent.add_child(*c);
  // other_group is checked before any click, so its state after the radio clicks shows whether
  // they reached it.
  other_group.set_check(1);

  push.user_click();
  box.user_click();
  // A check box flips between 1 and 0 on each user click.
  EXPECT_EQ(box.check(), 1);
  box.user_click();
  EXPECT_EQ(box.check(), 0);
  a.user_click();
  b.user_click();
  // Clicking b clears a, which the click before had checked.
  EXPECT_EQ(a.check(), 0);
  EXPECT_EQ(b.check(), 1);
  EXPECT_EQ(other_group.check(), 1) << "a radio clears its own group only";
  // Every user click, the push button's and both check box clicks included, sends exactly one
  // bn_clicked carrying the control's id and handle, in click order.
  EXPECT_EQ(commands(parent), (std::vector<command>{{101, bn_clicked, push.handle()},
                                                    {102, bn_clicked, box.handle()},
                                                    {102, bn_clicked, box.handle()},
                                                    {103, bn_clicked, a.handle()},
                                                    {104, bn_clicked, b.handle()}}));

  box.set_enabled(false);
  // A disabled control ignores the user's click: no state change and no notification.
  box.user_click();
  box.set_check(1);  // the program's own change tells nothing
  EXPECT_EQ(box.check(), 1);
  EXPECT_TRUE(parent.take().empty());
}

TEST(UiControls, DropDownListTellsEveryChoiceButNotTheProgramsSelection) {
  MessageRecorder parent;
  control list(control_kind::drop_down_list, 101);
  parent.add_child(list);
  // add_item returns the new item's index and keeps its data value alongside the text.
  EXPECT_EQ(list.add_item("44100 Hz", 44100), 0);
  EXPECT_EQ(list.add_item("48000 Hz", 48000), 1);
  // A new list has no selection, which reads as -1.
  EXPECT_EQ(list.selection(), -1);
  list.set_selection(1);
  EXPECT_TRUE(parent.take().empty());

  list.user_choose(0);
  list.user_choose(0);  // the same item again: told, the page decides
  // Index 5 is past the two items, so it is ignored: neither the selection nor the parent hears of
  // it.
  list.user_choose(5);  // no such item
  EXPECT_EQ(list.selection(), 0);
  EXPECT_EQ(list.item(0)->data, 44100);
  EXPECT_EQ(list.item(2), nullptr);
  EXPECT_EQ(commands(parent), (std::vector<command>{{101, cbn_selchange, list.handle()},
                                                    {101, cbn_selchange, list.handle()}}));
  list.clear_items();
  EXPECT_EQ(list.item_count(), 0);
  // Clearing the items also drops the selection back to -1.
  EXPECT_EQ(list.selection(), -1);
}

TEST(UiControls, ListViewTellsEachItemWhoseStateMoved) {
  MessageRecorder parent;
  control list(control_kind::list_view, 100);
  parent.add_child(list);
  list.add_item("ASIO Settings", 0);
  list.add_item("M9v", 1);

  list.set_selection(0);  // the program's selection tells too, as the list view does
  list.user_choose(1);
  // Choosing the item already selected changes no state, so only three notifications come, not
  // four.
  list.user_choose(1);
  const auto got = parent.take();
  ASSERT_EQ(got.size(), 3u);
  constexpr auto chosen = lvis_selected | lvis_focused;
  struct change {
    int item;
    std::uint32_t new_state, old_state;
  };
  // Traced: set_selection(0) gives item 0 the selected and focused bits; user_choose(1) first
  // takes them from item 0, then gives them to item 1.
  const change want[] = {{0, chosen, 0}, {0, 0, chosen}, {1, chosen, 0}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].m.message, wm_notify);
    // Each notification's header names the list's handle, its id 100 and lvn_item_changed.
    EXPECT_EQ(got[i].change.header.from, list.handle());
    EXPECT_EQ(got[i].change.header.id, 100u);
    EXPECT_EQ(got[i].change.header.code, lvn_item_changed);
    EXPECT_EQ(got[i].change.item, want[i].item) << i;
    EXPECT_EQ(got[i].change.new_state, want[i].new_state) << i;
    EXPECT_EQ(got[i].change.old_state, want[i].old_state) << i;
  }
}

TEST(UiControls, SliderTellsTrackingWhileDraggedAndThePositionOnceReleased) {
  MessageRecorder parent;
  control slider(control_kind::slider, 101);
  parent.add_child(slider);
  slider.set_range(0, 38);
  // Positions are clamped to the range, so 50 becomes the top, 38.
  slider.set_position(50);
  EXPECT_EQ(slider.position(), 38);
  slider.set_position(8);
  // Neither the range nor the program's own positions notify the parent.
  EXPECT_TRUE(parent.take().empty());

  slider.user_drag_to(10);
  slider.user_drag_to(12);
  slider.user_release();
  slider.user_release();  // no drag in progress
  // Each drag step sends sb_thumb_track with its position; the first release sends
  // sb_thumb_position with the last position, 12, then sb_end_scroll, and the second release adds
  // nothing.
  EXPECT_EQ(scrolls(parent, slider.handle()), (std::vector<scroll>{{wm_hscroll, sb_thumb_track, 10},
                                                                   {wm_hscroll, sb_thumb_track, 12},
                                                                   {wm_hscroll, sb_thumb_position, 12},
                                                                   {wm_hscroll, sb_end_scroll, 0}}));
  slider.user_step(1);
  slider.user_page(-1);
  // From 12, a step of 1 reaches 13 and a page back takes 7, leaving 6; each such move sends its
  // code and then sb_end_scroll, neither with a position.
  EXPECT_EQ(slider.position(), 13 - 7);
  EXPECT_EQ(scrolls(parent, slider.handle()), (std::vector<scroll>{{wm_hscroll, sb_line_down, 0},
                                                                   {wm_hscroll, sb_end_scroll, 0},
                                                                   {wm_hscroll, sb_page_up, 0},
                                                                   {wm_hscroll, sb_end_scroll, 0}}));
}

TEST(UiControls, UpDownTakesThePrecedingNumberFieldAndStepsWithinItsRange) {
  MessageRecorder parent;
  control field(control_kind::read_only_number, 200, "2");
  // The field is 64 wide before the up-down is added.
  field.setBounds(6, 10, 64, 20);
  control arrows(control_kind::up_down, 201);
  parent.add_child(field);
  parent.add_child(arrows);
  // Added right after a number field, the up-down takes that field as its buddy.
  EXPECT_EQ(arrows.buddy(), field.handle());
  // The arrows take the field's last 16 pixels: the field shrinks to 48 wide, and the up-down sits
  // at x 6 + 48 = 54 with the field's height.
  EXPECT_EQ(field.getBounds(), juce::Rectangle<int>(6, 10, 48, 20));
  EXPECT_EQ(arrows.getBounds(), juce::Rectangle<int>(54, 10, 16, 20));

  arrows.set_range(0, 2);
  arrows.set_position(1);
  // The one step that moves, 1 to 2, tells sb_thumb_position with the new position and then
  // sb_end_scroll, both as wm_vscroll.
  arrows.user_step(1);
  arrows.user_step(1);  // at the top: nothing moves, nothing told
  EXPECT_EQ(arrows.position(), 2);
  EXPECT_EQ(scrolls(parent, arrows.handle()), (std::vector<scroll>{{wm_vscroll, sb_thumb_position, 2},
                                                                   {wm_vscroll, sb_end_scroll, 0}}));

  control lone(control_kind::up_down, 202);  // after another up-down: no field
  parent.add_child(lone);
  // No buddy reads as handle 0.
  EXPECT_EQ(lone.buddy(), 0u);
}

}  // namespace
