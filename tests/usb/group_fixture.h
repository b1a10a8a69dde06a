#pragma once
// Started test devices whose group requests go to the real group workers
// over a table of the test's own, each with a session.

#include <memory>
#include <vector>

#include "tests/support/machine_fixture.h"
#include "tests/usb/test_device.h"
#include "usb/device_groups.h"

namespace usb_test {

class GroupTest : public yelt::test::MachineTest {
 protected:
  struct member_device {
    std::unique_ptr<test_device> device;
    std::shared_ptr<fake_engine> engine;
    std::unique_ptr<usb::device_group_member> member;
    std::unique_ptr<client> session;
  };

  void SetUp() override {
    create_parameter_keys();
    devices.reserve(8);  // members are held by reference
  }
  void TearDown() override {
    for (auto& d : devices) d.session.reset();  // sessions leave their groups first
    devices.clear();
  }

  member_device& add_device(std::unique_ptr<test_device> device = std::make_unique<test_device>()) {
    member_device d;
    d.device = std::move(device);
    d.engine = wave_out_engine();
    d.device->add_engine(d.engine);
    EXPECT_EQ(d.device->start(), common::status_success);
    d.member = std::make_unique<usb::device_group_member>(*d.device, table);
    fake_workers& fake = d.device->workers_fake;
    d.device->set_workers({&fake, &fake, d.member.get(), &fake});
    d.session = std::make_unique<client>(*d.device, d.engine);
    devices.push_back(std::move(d));
    return devices.back();
  }

  usb::DeviceGroupTable table;
  std::vector<member_device> devices;
};

// Group requests of a session.
inline answer join(client& c, std::uint32_t token) {
  return c.send_record(common::ctrl_join, common::group_token_request{token});
}
inline answer release(client& c, std::uint32_t token) {
  return c.send_record(common::ctrl_release, common::group_token_request{token});
}
inline std::uint32_t token_of(const answer& a) { return record_of<common::group_token_request>(a).token; }

}  // namespace usb_test
