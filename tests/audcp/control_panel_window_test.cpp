// The main window's device list against a fake enumeration: what it lists,
// the page a start opens on, the rebuild on the private message and once
// for a burst of device notices, and the page frame following the list.
#include <gtest/gtest.h>

#include <cstring>

#include "audcp/control_panel_window.h"
#include "audcp/panel_settings.h"
#include "platform/user/device_change.h"
#include "tests/audcp/list_texts.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/juce_environment.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace audcp;
using audcp::test::texts;
using platform::ui::dispatch_pending;

// Zero-initialises the record so every field but ordinal and display_name reads as zero; the name
// copy is bounded by the full size of display_name.
device_enum_t record(int ordinal, const std::string& name) {
  device_enum_t r{};
  r.ordinal = ordinal;
  std::strncpy(r.display_name, name.c_str(), sizeof r.display_name);
  return r;
}

// Interfaces of `devices` physical devices, `interfaces` each.
std::vector<device_enum_t> machine_with(int devices, int interfaces = 1) {
  std::vector<device_enum_t> records;
  for (int d = 0; d < devices; ++d)
    for (int i = 0; i < interfaces; ++i) records.push_back(record(i, "M9v " + std::to_string(d) + "/" + std::to_string(i)));
  return records;
}

// Stands in for the device enumeration. A nonzero answer is returned as is, with items and count
// untouched. calls counts every invocation, failed ones included, so tests can tell when the
// window enumerated again.
struct FakeEnumeration {
  std::vector<device_enum_t> records;
  int answer = 0;
  int calls = 0;

  // The lambda captures this, so the fake must outlive any window holding the enumerator.
  device_enumerator enumerator() {
    return [this](device_enum_t* items, int* count) {
      ++calls;
      if (answer != 0) return answer;
      // Copies no more records than the capacity the caller passes in *count and writes back how
      // many were copied.
      const int n = std::min(*count, static_cast<int>(records.size()));
      std::copy_n(records.begin(), n, items);
      *count = n;
      return 0;
    };
  }
};

class MainWindow : public yelt::test::MachineTest {};

// Each row gives devices, interfaces per device and the device items expected after the ASIO item.
// Row {20, 2, 8} offers forty records yet lists only eight.
TEST_F(MainWindow, ListsTheAsioItemAndTheFirstInterfaceOfUpToEightDevices) {
  struct row {
    int devices, interfaces;
    std::size_t listed;
  };
  for (const auto& r : {row{0, 1, 0}, row{1, 1, 1}, row{8, 1, 8}, row{9, 1, 8}, row{2, 2, 2}, row{20, 2, 8}}) {
    SCOPED_TRACE(testing::Message() << r.devices << " devices of " << r.interfaces);
    FakeEnumeration fake{machine_with(r.devices, r.interfaces)};
    ControlPanelWindow window(fake.enumerator(), 0);
    window.refresh_device_list();
    const auto items = texts(window.device_list());
    // The list holds the ASIO item plus the listed devices, hence the + 1.
    ASSERT_EQ(items.size(), r.listed + 1);
    EXPECT_EQ(items[0], "ASIO Settings");
    // The ASIO item carries data 0 and each device item carries data 1.
    EXPECT_EQ(window.device_list().item(0)->data, 0);
    for (std::size_t i = 1; i < items.size(); ++i) {
      // Item i names interface 0 of device i - 1, so the "/1" records of the two-interface rows
      // are never listed.
      EXPECT_EQ(items[i], "M9v " + std::to_string(i - 1) + "/0");
      EXPECT_EQ(window.device_list().item(static_cast<int>(i))->data, 1);
    }
  }
}

// A nonzero answer leaves only the ASIO item. A window started on page 2 then falls back to
// selection 0, with the frame showing the ASIO page.
TEST_F(MainWindow, AFailedEnumerationLeavesOnlyTheAsioItem) {
  FakeEnumeration fake{machine_with(2)};
  fake.answer = 31;
  ControlPanelWindow window(fake.enumerator(), 2);
  window.refresh_device_list();
  EXPECT_EQ(texts(window.device_list()), std::vector<std::string>{"ASIO Settings"});
  EXPECT_EQ(window.device_list().selection(), 0);
  EXPECT_EQ(window.page_frame().text(), "ASIO Settings");
}

TEST_F(MainWindow, TheStartOpensOnTheStoredPageWithinTheListOrOnAsio) {
  struct row {
    std::optional<std::uint32_t> stored;
    bool asio;
    int page;
  };
  // Stored values with the top bit set, 0xFFFFFFFF and 0x80000000, give page 0, while 0x7FFFFFFF
  // is kept. A request for ASIO gives 0 even with page 3 stored.
  for (const auto& r : {row{std::nullopt, false, 0}, row{3, false, 3}, row{3, true, 0}, row{0xFFFFFFFF, false, 0},
                        row{0x80000000, false, 0}, row{0x7FFFFFFF, false, 0x7FFFFFFF}})
    EXPECT_EQ(starting_page(r.stored, r.asio), r.page) << (r.stored ? *r.stored : 0) << " " << r.asio;

  // One device gives a list of two items, so stored page 3 lies past the end and the start lands
  // on item 1, the last.
  FakeEnumeration fake{{record(0, "M9v on the desk")}};
  ControlPanelWindow window(fake.enumerator(), starting_page(3, false));
  window.refresh_device_list();
  EXPECT_EQ(window.device_list().selection(), 1);
  EXPECT_EQ(window.page_index(), 1);
  EXPECT_EQ(window.page_frame().text(), "M9v on the desk");

  // -asio counts only as a word of its own; glued to the program name, as in the last case, it is
  // not seen.
  EXPECT_TRUE(asks_for_asio("ylm9p3audcp -asio"));
  EXPECT_TRUE(asks_for_asio("ylm9p3audcp -x -asio"));
  EXPECT_FALSE(asks_for_asio("ylm9p3audcp"));
  EXPECT_FALSE(asks_for_asio("ylm9p3audcp-asio"));
}

TEST_F(MainWindow, APickedItemBecomesThePageAndThePrivateMessageRebuildsAtOnce) {
  FakeEnumeration fake{machine_with(2)};
  ControlPanelWindow window(fake.enumerator(), 0);
  window.refresh_device_list();
  window.device_list().user_choose(2);
  EXPECT_EQ(window.page_index(), 2);
  EXPECT_EQ(window.page_frame().text(), "M9v 1/0");

  // Dropping a record leaves the ASIO item and one device, so the open page 2 now lies past the
  // list.
  fake.records.pop_back();
  // With wparam 0 the rebuild happens inside send, as the second enumeration call shows.
  window.send({wm_control_panel, 0, 0});
  EXPECT_EQ(fake.calls, 2);
  EXPECT_EQ(window.device_list().item_count(), 2);
  EXPECT_EQ(window.page_index(), 1) << "the page beyond the list falls to its last item";
  window.send({wm_control_panel, 1, 1});  // the presence check: no rebuild
  EXPECT_EQ(fake.calls, 2);
}

// Notices at 0, 2000 and 4000 ms are each answered 1. The single rebuild comes at 5000 ms, five
// seconds after the first notice; the later notices do not push it back.
TEST_F(MainWindow, DeviceNoticesRebuildTheListOnceFiveSecondsAfterTheFirst) {
  yelt::test::ScopedVirtualClock clock;
  FakeEnumeration fake{machine_with(1)};
  ControlPanelWindow window(fake.enumerator(), 0);
  window.refresh_device_list();
  fake.records = machine_with(2);
  const auto notice = [&](std::uint64_t kind) {
    return window.send({platform::user::wm_devicechange, kind, 0});
  };
  EXPECT_EQ(notice(platform::user::dbt_devicearrival), 1);
  clock.advance_ms(2000);
  dispatch_pending();
  EXPECT_EQ(notice(platform::user::dbt_devicearrival), 1);
  EXPECT_EQ(notice(platform::user::dbt_devnodes_changed), 1);
  clock.advance_ms(2000);
  dispatch_pending();
  EXPECT_EQ(notice(platform::user::dbt_deviceremovecomplete), 1);
  EXPECT_EQ(fake.calls, 1);
  clock.advance_ms(1000);
  dispatch_pending();
  EXPECT_EQ(fake.calls, 2);
  // Three items: the ASIO item and the two devices now enumerated.
  EXPECT_EQ(window.device_list().item_count(), 3);
  clock.advance_ms(10000);
  dispatch_pending();
  EXPECT_EQ(fake.calls, 2);

  notice(platform::user::dbt_deviceremovecomplete);  // a later notice waits its own five seconds
  // One millisecond short of five seconds nothing runs; the next millisecond brings the rebuild.
  clock.advance_ms(4999);
  dispatch_pending();
  EXPECT_EQ(fake.calls, 2);
  clock.advance_ms(1);
  dispatch_pending();
  EXPECT_EQ(fake.calls, 3);
}

TEST_F(MainWindow, PositionsReadMinusTwentyWhenMissingAndAreUsedOnlyOnTheDesktop) {
  // A missing position reads as (-20, -20) and a missing page as nullopt. A stored page of
  // 0xFFFFFFFF reads back and still starts on page 0.
  EXPECT_EQ(stored_position("x", "y"), juce::Point<int>(-20, -20));
  EXPECT_EQ(read_panel_value("page"), std::nullopt);
  store_position("x", "y", {-5, 300});
  EXPECT_EQ(stored_position("x", "y"), juce::Point<int>(-5, 300));
  write_panel_value("page", 0xFFFFFFFF);
  EXPECT_EQ(starting_page(read_panel_value("page"), false), 0);

  const juce::Rectangle<int> desktop{0, 0, 1600, 1200};
  struct row {
    juce::Point<int> stored;
    bool used;
  };
  // The desktop's right and bottom edges are exclusive: (1599, 1199) is used, but (1600, 10) and
  // (10, -1) are not. The missing-position value (-20, -20) falls outside as well.
  for (const auto& r : {row{{-20, -20}, false}, row{{0, 0}, true}, row{{1599, 1199}, true}, row{{1600, 10}, false},
                        row{{10, -1}, false}, row{{200, 100}, true}})
    EXPECT_EQ(usable_position(r.stored, desktop).has_value(), r.used) << r.stored.toString();
}

}  // namespace
