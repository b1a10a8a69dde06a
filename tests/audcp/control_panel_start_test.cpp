// The control panel as its own program under the test's display: it
// refuses a machine that is not set up, shows one main window of its title,
// and a second start raises the first window and ends with 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "audcp/panel_settings.h"
#include "common/product_identity.h"
#include "platform/user/window_controls.h"
#include "platform/user/window_table.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/piped_program.h"
#include "tests/support/reference_picture.h"
#include "tests/support/window_driver.h"
#include "tests/support/x11_window_state.h"
#include "tests/support/x_display.h"

namespace {

namespace driver = yelt::test::window_driver;
const std::string panel_program = std::string(YELT_SYSTEM_DIR) + "/ylm9p3audcp";
// A sanitized panel on a loaded two-core machine takes tens of seconds to
// show its window or to end.
constexpr int kStartLimitSeconds = 60;

bool hidden(unsigned long window) {
  const auto states = yelt::test::netWmStates(window);
  return std::find(states.begin(), states.end(), "_NET_WM_STATE_HIDDEN") != states.end();
}

// The X server's state changes in another program: looked at again until
// it holds, for up to thirty seconds (a loaded machine's window manager and
// a sanitized panel are slow).
template <typename Holds>
bool within_seconds(Holds holds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!holds() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return holds();
}

TEST(ControlPanelStart, RefusesAMachineThatIsNotSetUp) {
  const auto bare = std::filesystem::temp_directory_path() / ("audcp-bare-" + std::to_string(getpid()));
  std::filesystem::create_directories(bare);
  yelt::test::piped_program panel({panel_program}, {"YELT_MACHINE_ROOT=" + bare.string()});
  EXPECT_EQ(panel.wait_for_exit(std::chrono::seconds(kStartLimitSeconds)), 2);
  EXPECT_NE(panel.output().find("machine init"), std::string::npos) << panel.output();
  std::filesystem::remove_all(bare);
}

TEST(ControlPanelStart, ASecondStartRaisesTheFirstWindowAndEndsWithZero) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  yelt::test::ScopedMachine machine;
  yelt::test::piped_program first({panel_program});
  const auto window = driver::find_window(common::control_panel_title, kStartLimitSeconds);
  ASSERT_NE(window, 0u) << first.output();
  const auto geometry = driver::geometry(window);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 213 + 288 + 12);
  EXPECT_EQ(geometry->height, 6 + 162 + 12 + 60 + 12) << "the about frame below";
  EXPECT_EQ(driver::title(window), common::control_panel_title);

  // The about frame's logo, against the committed artwork.
  // Shot again until the logo's probe pixel (#2a7fd4 at 46,46) shows: the first frames may come before the paint.
  std::optional<yelt::test::rgb_image> shot;
  within_seconds([&] {
    shot = driver::screenshot(window);
    return shot && shot->at(18 + 46, 186 + 46) == std::array<std::uint8_t, 3>{0x2a, 0x7f, 0xd4};
  });
  ASSERT_TRUE(shot);
  const auto logo = juce::ImageFileFormat::loadFrom(juce::File(YELT_AUDCP_ARTWORK "/logo.png"));
  ASSERT_TRUE(logo.isValid());
  juce::Image shown(juce::Image::RGB, logo.getWidth(), logo.getHeight(), false);
  for (int y = 0; y < logo.getHeight(); ++y)
    for (int x = 0; x < logo.getWidth(); ++x) {
      const auto p = shot->at(18 + x, 186 + y);
      shown.setPixelAt(x, y, juce::Colour(p[0], p[1], p[2]));
    }
  yelt::test::ReferencePicture expected(logo.getWidth(), logo.getHeight());
  expected.draw(logo, 0, 0);
  EXPECT_TRUE(yelt::test::matchesReference(shown, expected));

  driver::minimise(window);
  ASSERT_TRUE(within_seconds([&] { return hidden(window); }));
  yelt::test::piped_program second({panel_program});
  EXPECT_EQ(second.wait_for_exit(std::chrono::seconds(kStartLimitSeconds)), 0) << second.output();
  EXPECT_TRUE(within_seconds([&] { return !hidden(window) && driver::viewable(window); }));
  EXPECT_EQ(platform::user::list_windows().size(), 1u);
  EXPECT_NE(platform::user::find_window(common::control_panel_title, common::control_panel_title), 0u);
}

TEST(ControlPanelStart, TwoPanelsStartedTogetherLeaveOneWindow) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  yelt::test::ScopedMachine machine;
  yelt::test::piped_program a({panel_program}), b({panel_program});
  ASSERT_NE(driver::find_window(common::control_panel_title, kStartLimitSeconds), 0u);
  // One of the two ends with 0 and leaves the other's window alone; which
  // one, and how long its start takes on a loaded machine, is not known.
  ASSERT_TRUE(yelt::test::eventually([&] { return a.output_closed() || b.output_closed(); }, std::chrono::seconds(60)))
      << a.output() << b.output();
  auto& ended = a.output_closed() ? a : b;
  auto& kept = a.output_closed() ? b : a;
  EXPECT_EQ(ended.wait_for_exit(std::chrono::seconds(kStartLimitSeconds)), 0) << ended.output();
  EXPECT_FALSE(kept.output_closed()) << kept.output();
  EXPECT_EQ(platform::user::list_windows().size(), 1u);
}

void close_panel() {
  const auto window = platform::user::find_window(common::control_panel_title, common::control_panel_title);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(platform::user::post_message(window, 0x0010, 0, 0));
}

TEST(ControlPanelStart, ClosingStoresThePageAndAStoredPageBeforeTheListOpensOnAsio) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  yelt::test::ScopedMachine machine;
  audcp::write_panel_value("page", 0xFFFFFFFF);
  yelt::test::piped_program panel({panel_program});
  ASSERT_NE(driver::find_window(common::control_panel_title, kStartLimitSeconds), 0u) << panel.output();
  // The loop answers once the panel listed the devices, after its window
  // showed: on a loaded machine that takes longer than one query waits.
  std::optional<std::vector<platform::user::control_state>> shown;
  ASSERT_TRUE(yelt::test::eventually(
      [&] {
        shown = platform::user::query_window_controls(
            platform::user::find_window(common::control_panel_title, common::control_panel_title), 10000);
        return shown.has_value();
      },
      std::chrono::seconds(60)));
  ASSERT_GE(shown->size(), 2u);
  EXPECT_EQ((*shown)[0].text, "ASIO Settings") << "the list's chosen item";
  EXPECT_EQ((*shown)[0].selection, 0);
  EXPECT_EQ((*shown)[1].text, "ASIO Settings") << "the page frame's title";
  EXPECT_TRUE(std::any_of(shown->begin(), shown->end(), [](const auto& c) { return c.text == "Lock Sample Rate"; }))
      << "the ASIO page";
  close_panel();
  ASSERT_EQ(panel.wait_for_exit(std::chrono::seconds(kStartLimitSeconds)), 0) << panel.output();
  EXPECT_EQ(audcp::read_panel_value("page"), 0u);
}

}  // namespace

namespace {

TEST(ControlPanelStart, TheStoredPositionPlacesTheWindowAndClosingStoresItWithoutDrift) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  yelt::test::ScopedMachine machine;
  audcp::store_position("x", "y", {140, 90});
  std::optional<yelt::test::window_geometry> first;
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    yelt::test::piped_program panel({panel_program});
    const auto window = driver::find_window(common::control_panel_title, kStartLimitSeconds);
    ASSERT_NE(window, 0u) << panel.output();
    // The stored point is the frame's corner: the inside lies within the
    // frame below and right of it. The panel may move its window after the
    // window manager framed it; closed only once it stands there, since
    // closing stores where it stands.
    std::optional<std::array<int, 2>> corner;
    ASSERT_TRUE(within_seconds([&] {
      corner = yelt::test::frameCorner(window);
      return corner == std::array<int, 2>{140, 90};
    })) << (corner ? std::to_string((*corner)[0]) + "," + std::to_string((*corner)[1]) : "not framed") << panel.output();
    const auto g = driver::geometry(window);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->x >= 140 && g->x < 160 && g->y >= 90 && g->y < 160) << g->x << "," << g->y;
    if (!first) first = g;
    EXPECT_EQ(g->x, first->x);
    EXPECT_EQ(g->y, first->y);
    close_panel();
    ASSERT_EQ(panel.wait_for_exit(std::chrono::seconds(kStartLimitSeconds)), 0) << panel.output();
    EXPECT_EQ(audcp::stored_position("x", "y"), juce::Point<int>(140, 90));
  }
}

}  // namespace
