// Device groups: joins and releases with their answers, the token of a
// freed group, the members' status walk, and members leaving at the
// session's close and with their device.

#include <gtest/gtest.h>

#include "tests/usb/group_fixture.h"

namespace usb_test {
namespace {

using namespace common;

// A member that has `entries` status entries, each marked with its tag and number.
class status_device : public test_device {
 public:
  status_device(std::uint8_t tag, std::uint32_t entries) : tag_(tag), entries_(entries) {}
  std::vector<std::uint32_t> asked;  // the counts it was asked for

  nt_status get_group_status(std::uint32_t, std::uint32_t count, device_status_t* out,
                             std::uint32_t& written) override {
    asked.push_back(count);
    written = count == 0 ? entries_ : std::min(count, entries_);
    if (count != 0)
      for (std::uint32_t i = 0; i < written; ++i) out[i].data[0] = tag_, out[i].data[1] = static_cast<std::uint8_t>(i);
    return status_success;
  }

 private:
  std::uint8_t tag_;
  std::uint32_t entries_;
};

TEST_F(GroupTest, JoinsAndReleasesAnswerByMembership) {
  std::vector<std::unique_ptr<test_device>> others;
  for (int i = 0; i < 33; ++i) others.push_back(std::make_unique<test_device>());
  std::uint32_t token = 0;
  ASSERT_EQ(table.join(token, *others[0]), status_success);
  ASSERT_NE(token, 0u);

  std::uint32_t same = token;
  EXPECT_EQ(table.join(same, *others[0]), status_device_busy);
  for (int i = 1; i < 32; ++i) ASSERT_EQ(table.join(same, *others[i]), status_success) << i;
  EXPECT_EQ(table.join(same, *others[32]), status_insufficient_resources);
  EXPECT_EQ(table.release(token, *others[32]), status_invalid_parameter);  // not a member

  std::uint32_t unknown = token + 1;
  EXPECT_EQ(table.join(unknown, *others[1]), status_invalid_parameter);
  EXPECT_EQ(table.release(unknown, *others[1]), status_invalid_parameter);

  // A slot freed in the middle is taken again; the group ends with its last member.
  ASSERT_EQ(table.release(token, *others[5]), status_success);
  ASSERT_EQ(table.join(same, *others[32]), status_success);
  for (int i = 0; i < 33; ++i) {
    if (i == 5) continue;
    ASSERT_EQ(table.release(token, *others[i]), status_success) << i;
  }
  EXPECT_EQ(table.group_count(), 0u);

  // The freed group's token is refused everywhere, and a new group gets another.
  same = token;
  EXPECT_EQ(table.join(same, *others[0]), status_invalid_parameter);
  EXPECT_EQ(table.release(token, *others[0]), status_invalid_parameter);
  std::uint32_t written = 9;
  device_status_t entry{};
  EXPECT_EQ(table.status(token, 1, &entry, written), status_invalid_parameter);
  EXPECT_EQ(written, 0u);
  std::uint32_t next = 0;
  ASSERT_EQ(table.join(next, *others[0]), status_success);
  EXPECT_NE(next, token);
  ASSERT_EQ(table.release(next, *others[0]), status_success);
}

TEST_F(GroupTest, StatusAsksTheMembersInSlotOrderWithinTheCount) {
  status_device first(0xA1, 2), second(0xB2, 2), third(0xC3, 2);
  std::uint32_t token = 0;
  ASSERT_EQ(table.join(token, first), status_success);
  ASSERT_EQ(table.join(token, second), status_success);
  ASSERT_EQ(table.join(token, third), status_success);

  device_status_t entries[4] = {};
  std::uint32_t written = 0;
  ASSERT_EQ(table.status(token, 3, entries, written), status_success);
  EXPECT_EQ(written, 3u);
  const std::uint8_t expected[][2] = {{0xA1, 0}, {0xA1, 1}, {0xB2, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].data[0], expected[i][0]) << i;
    EXPECT_EQ(entries[i].data[1], expected[i][1]) << i;
  }
  EXPECT_EQ(entries[3].data[0], 0);  // never beyond the caller's count
  EXPECT_EQ(first.asked, std::vector<std::uint32_t>{3});
  EXPECT_EQ(second.asked, std::vector<std::uint32_t>{1});
  EXPECT_TRUE(third.asked.empty());

  // Count 0 asks every member for its count only.
  ASSERT_EQ(table.status(token, 0, nullptr, written), status_success);
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(third.asked, std::vector<std::uint32_t>{0});
  for (auto* d : {&first, &second, &third}) ASSERT_EQ(table.release(token, *d), status_success);
}

TEST_F(GroupTest, TheUsbDevicesStatusFailurePassesThroughUntouched) {
  member_device& d = add_device();
  const answer joined = join(*d.session, 0);
  ASSERT_EQ(joined.status, status_success);
  const std::uint32_t token = token_of(joined);

  std::vector<std::uint8_t> payload(sizeof(group_status_request) + 2 * sizeof(device_status_t), 0x5A);
  const group_status_request header{2, token};
  std::memcpy(payload.data(), &header, sizeof header);
  const answer a = d.session->send(ctrl_get_status, payload);
  EXPECT_EQ(a.status, status_unsuccessful);
  EXPECT_EQ(a.output, payload);
}

TEST_F(GroupTest, MembersLeaveAtTheSessionsCloseAndWithTheirDevice) {
  member_device& a = add_device();
  member_device& b = add_device();
  const std::uint32_t token = token_of(join(*a.session, 0));
  ASSERT_EQ(join(*b.session, token).status, status_success);
  // A second session of a device already in the group is refused, and holds no token.
  client again(*a.device, a.engine);
  EXPECT_EQ(join(again, token).status, status_device_busy);
  EXPECT_EQ(release(again, token).status, status_invalid_parameter);

  a.session.reset();
  EXPECT_EQ(table.group_count(), 1u);
  ASSERT_EQ(join(again, token).status, status_success);

  // A device that goes takes itself out of its groups.
  b.session->abandon();
  b.member.reset();
  ASSERT_EQ(table.group_count(), 1u);
  again.close();
  EXPECT_EQ(table.group_count(), 0u);
  EXPECT_EQ(join(*add_device().session, token).status, status_invalid_parameter);
}

}  // namespace
}  // namespace usb_test
