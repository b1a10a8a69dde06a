// Joins, status walks and releases of one group from sessions of two
// devices at once: a release on one device may free the group while the
// other device's request is looking it up.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/usb/group_fixture.h"

namespace usb_test {
namespace {

using namespace common;

TEST_F(GroupTest, TwoDevicesJoinAndReleaseAtOnce) {
  member_device& a = add_device();
  member_device& b = add_device();
  std::atomic<std::uint32_t> shared{0};
  std::atomic<int> unexpected{0}, joined_existing{0}, ready{0};

  // Both start together and go on until each has joined the other's group
  // at least once (bounded).
  auto run = [&](client& c) {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int round = 0; round < 20000 && (round < 400 || joined_existing.load() == 0); ++round) {
      const std::uint32_t seen = shared.load();
      const answer j = join(c, seen);
      if (j.status != status_success) {
        // The group was freed between the load and the join.
        if (seen == 0 || j.status != status_invalid_parameter) ++unexpected;
        std::uint32_t stale = seen;
        shared.compare_exchange_strong(stale, 0);
        continue;
      }
      const std::uint32_t token = token_of(j);
      if (seen == 0) shared.store(token);
      else ++joined_existing;
      std::vector<std::uint8_t> status(sizeof(group_status_request) + sizeof(device_status_t));
      const group_status_request header{1, token};
      std::memcpy(status.data(), &header, sizeof header);
      if (c.send(ctrl_get_status, status).status != status_unsuccessful) ++unexpected;
      if (release(c, token).status != status_success) ++unexpected;
      std::uint32_t expected = token;
      if (round % 3 == 0) shared.compare_exchange_strong(expected, 0);
    }
  };
  std::thread first([&] { run(*a.session); });
  std::thread second([&] { run(*b.session); });
  first.join();
  second.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_GT(joined_existing.load(), 0);
  EXPECT_EQ(table.group_count(), 0u);
}

}  // namespace
}  // namespace usb_test
