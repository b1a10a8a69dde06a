// Tab between the controls of a window, the arrow keys in a radio group and
// Enter on the buttons.
#include <gtest/gtest.h>

#include "platform/ui/control.h"
#include "platform/ui/navigation.h"
#include "tests/platform/ui/message_recorder.h"
#include "tests/support/juce_environment.h"

namespace {

using namespace platform::ui;
using yelt::test::MessageRecorder;

// A window like the panel's: a list, a page with controls of its own, and a
// button after it.
struct panel {
  MessageRecorder root;
  control list{control_kind::list_view, 1};
  control label{control_kind::label, 2, "Latency:"};
  MessageRecorder page;
  control rate{control_kind::drop_down_list, 10};
  control hidden{control_kind::push_button, 11};
  control off{control_kind::check_box, 12};
  control r0{control_kind::radio_button, 13}, r1{control_kind::radio_button, 14}, r2{control_kind::radio_button, 15};
  control after{control_kind::push_button, 3};

  panel() {
    r0.set_group_start(true);
    after.set_group_start(true);
    root.add_child(list);
    root.add_child(label);
    root.add_child(page);
    for (auto* c : {&rate, &hidden, &off, &r0, &r1, &r2}) page.add_child(*c);
    root.add_child(after);
    page.setVisible(true);
    hidden.set_visible(false);
    off.set_enabled(false);
    r1.set_check(1);
  }

  std::vector<window*> tab_order(nav_key key, int steps) {
    std::vector<window*> seen;
    for (int i = 0; i < steps; ++i) {
      EXPECT_TRUE(navigate(root, key));
      seen.push_back(root.focused_control());
    }
    return seen;
  }
};

TEST(UiNavigation, TabVisitsUsableStopsInOrderAndAGroupOnceAtItsCheckedButton) {
  panel p;
  EXPECT_EQ(p.tab_order(nav_key::tab, 5), (std::vector<window*>{&p.list, &p.rate, &p.r1, &p.after, &p.list}));
  EXPECT_EQ(p.tab_order(nav_key::back_tab, 2), (std::vector<window*>{&p.after, &p.r1}));
  p.r1.set_check(0);  // no button checked: the group's first
  p.list.take_focus();
  EXPECT_EQ(p.tab_order(nav_key::tab, 2), (std::vector<window*>{&p.rate, &p.r0}));
}

TEST(UiNavigation, ArrowsMoveWithinTheRadioGroupCheckingAndTelling) {
  panel p;
  p.r2.set_enabled(false);
  p.r1.take_focus();
  EXPECT_TRUE(navigate(p.root, nav_key::next));  // r2 is disabled: wraps to r0
  EXPECT_EQ(p.root.focused_control(), &p.r0);
  EXPECT_EQ(p.r0.check(), 1);
  EXPECT_EQ(p.r1.check(), 0);
  ASSERT_EQ(p.page.messages.size(), 1u);
  EXPECT_EQ(p.page.messages[0].m.wparam, make_wparam(13, bn_clicked));

  p.rate.take_focus();  // not a radio button: arrows are the control's own
  EXPECT_FALSE(navigate(p.root, nav_key::next));
  EXPECT_EQ(p.root.focused_control(), &p.rate);
}

TEST(UiNavigation, EnterPressesTheFocusedButtonElseTheDefaultOne) {
  panel p;
  p.hidden.set_visible(true);
  p.after.set_default_button(true);
  const auto clicked = [&](MessageRecorder& parent, std::uint32_t id) {
    const bool seen = !parent.messages.empty() && parent.messages.back().m.wparam == make_wparam(id, bn_clicked);
    parent.messages.clear();
    return seen;
  };

  p.rate.take_focus();  // not a button: the default one
  EXPECT_TRUE(navigate(p.root, nav_key::enter));
  EXPECT_TRUE(clicked(p.root, 3));
  p.hidden.take_focus();  // another push button: itself
  EXPECT_TRUE(navigate(p.root, nav_key::enter));
  EXPECT_TRUE(clicked(p.page, 11));
  EXPECT_TRUE(p.root.messages.empty());

  p.list.take_focus();
  p.after.set_enabled(false);  // a disabled default presses nothing
  EXPECT_FALSE(navigate(p.root, nav_key::enter));
  p.after.set_enabled(true);
  p.after.set_default_button(false);
  EXPECT_FALSE(navigate(p.root, nav_key::enter));
  EXPECT_TRUE(p.root.messages.empty());
  EXPECT_TRUE(p.page.messages.empty());
}

}  // namespace
