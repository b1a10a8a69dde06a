// Enumeration of compatible device interfaces: order, ordinals, skips,
// capacity and kinds.

#include <string>
#include <vector>

#include "tests/ruaudapi/api_fixture.h"

namespace ruaudapi_test {
namespace {

// Fixture whose SetUp plugs four devices in the order B, a foreign instance, A, then one with
// another vendor and product id, so that the tests can check sorting and skipping against the plug
// order.
class EnumerationTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    // A fresh machine for each test, reset in TearDown, keeps plugged devices and custom names
    // from one test out of the next.
    machine = std::make_unique<api_machine>();
    // Plugged in this order; the records come out sorted by serial.
    device_config b;
    b.instance_id = usb_instance("B");
    b.serial = "B-2/7";
    b.product = "P3.4e";
    // plug answers null when the device cannot be plugged; asserting here stops the test before it
    // runs against a partial set of devices.
    ASSERT_NE(machine->plug(b), nullptr);
    machine->plug_foreign("USB\\VID_1234&PID_5678\\FOREIGN");
    // Confirms that the foreign instance did get interface paths, so its absence from the records
    // comes from enumeration skipping it and not from a failed plug.
    ASSERT_FALSE(machine->paths_of("USB\\VID_1234&PID_5678\\FOREIGN").empty());
    device_config a;
    a.instance_id = usb_instance("A");
    a.serial = "A-1/3";
    ASSERT_NE(machine->plug(a), nullptr);
    device_config other;
    other.instance_id = usb_instance("OTHER");
    other.serial = "0-other";
    // These ids differ from the defaults the other configs keep, which makes this the unknown
    // identity that the first test expects to be left out.
    other.vendor_id = 0xabcd;
    other.product_id = 1;
    ASSERT_NE(machine->plug(other), nullptr);
  }
  void TearDown() override { machine.reset(); }

  // Passes a buffer one record larger than capacity, with count set to capacity; count comes back
  // as the number of records filled and the vector is cut to it. The extra record's ordinal of 77
  // must survive, so any write past the stated capacity fails the test. The call's own return code
  // goes to result when one is given.
  std::vector<device_enum_t> enumerate(int capacity, int kind_mask, int* result = nullptr) {
    std::vector<device_enum_t> items(static_cast<std::size_t>(capacity) + 1);
    items.back().ordinal = 77;  // beyond the capacity: never touched
    int count = capacity;
    char filter[] = "*";
    const int answer = enum_compatible_devices(common::client_id_string, filter, items.data(), &count, kind_mask);
    if (result) *result = answer;
    EXPECT_EQ(items.back().ordinal, 77);
    items.resize(static_cast<std::size_t>(count));
    return items;
  }

  std::unique_ptr<api_machine> machine;
};

TEST_F(EnumerationTest, EveryKindSortedBySerialWithAdjacentOrdinals) {
  int result = -1;
  // A mask of -1 sets every bit, so every kind of interface is accepted; 16 records leave room for
  // all of them.
  const auto items = enumerate(16, -1, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(items.size(), 4u);  // the foreign device and the unknown identity are skipped
  // Each compatible device yields two records that share its sort key and carry ordinals 0 and 1;
  // A's pair sorts before B's even though B was plugged first.
  const char* keys[] = {"A-1", "A-1", "B-2", "B-2"};
  const int ordinals[] = {0, 1, 0, 1};
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(std::string(items[i].sort_key), keys[i]) << i;
    EXPECT_EQ(items[i].ordinal, ordinals[i]) << i;
    EXPECT_EQ(std::string(items[i].hardware_id), common::supported_hardware_id);
  }
  EXPECT_EQ(std::string(items[0].display_name), "M9v");
  EXPECT_EQ(std::string(items[2].display_name), "P3.4e");

  // Each path opens the device it was listed for.
  for (const auto& item : items) {
    // Builds the implementation for the listed hardware id and opens it by the listed path; the
    // first three characters of the opened device's serial must equal the record's sort key, which
    // ties each path to its own device.
    device_ptr device(create_audio_device_impl(item.hardware_id));
    ASSERT_EQ(device->open(item.device_path, common::client_id_string, nullptr), 0);
    EXPECT_EQ(std::string(device->info().serial_number).substr(0, 3), std::string(item.sort_key));
  }
}

TEST_F(EnumerationTest, KindMaskSelectsAudioInterfaces) {
  const auto items = enumerate(16, static_cast<int>(common::engine_kind_audio));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::string(items[0].sort_key), "A-1");
  EXPECT_EQ(std::string(items[1].sort_key), "B-2");
  // With only the audio bit set, each device lists once, and that record has ordinal 0.
  for (const auto& item : items) EXPECT_EQ(item.ordinal, 0);
  // A mask bit that no interface has yields no records at all.
  EXPECT_TRUE(enumerate(16, 0x100).empty());
}

TEST_F(EnumerationTest, CapacityStopsTheSearch) {
  // Device B comes first in the system's list, so a capacity of 1 finds it
  // and never reaches A.
  const auto one = enumerate(1, -1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(std::string(one[0].sort_key), "B-2");
  EXPECT_EQ(one[0].ordinal, 0);
  // A capacity of 0 returns nothing, and the sentinel check inside enumerate still holds.
  EXPECT_TRUE(enumerate(0, -1).empty());
}

TEST_F(EnumerationTest, DisplayNameFollowsTheCustomName) {
  const auto before = enumerate(16, 1);
  ASSERT_EQ(before.size(), 2u);
  {
    usb_device_ptr device(create_usb_audio_device());
    // By the sort, the second record belongs to B-2, which is the device that gets renamed.
    ASSERT_EQ(device->open(before[1].device_path, common::client_id_string, nullptr), 0);
    char name[] = "Left rig";
    // The length 8 is the count of bytes in "Left rig" without its terminating null.
    ASSERT_EQ(device->set_device_parameter("custom_name", common::parameter_type_bytes, name, 8), 0);
  }
  // The block above has already ended the device object's life before the list is taken again.
  const auto after = enumerate(16, 1);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(std::string(after[1].display_name), "Left rig");
}

TEST_F(EnumerationTest, BadArgumentsAnswer160) {
  device_enum_t items[2] = {};
  char filter[] = "*";
  int count = 2;
  EXPECT_EQ(enum_compatible_devices(common::client_id_string, nullptr, items, &count, -1), ruapi_error_null_argument);
  EXPECT_EQ(enum_compatible_devices(common::client_id_string, filter, nullptr, &count, -1), ruapi_error_null_argument);
  EXPECT_EQ(enum_compatible_devices(common::client_id_string, filter, items, nullptr, -1), ruapi_error_null_argument);
  count = -1;
  // A negative count is refused with the same code as the null pointers, and count is left as it
  // was.
  EXPECT_EQ(enum_compatible_devices(common::client_id_string, filter, items, &count, -1), ruapi_error_null_argument);
  EXPECT_EQ(count, -1);
}

}  // namespace
}  // namespace ruaudapi_test
