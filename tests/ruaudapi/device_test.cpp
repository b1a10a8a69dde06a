// Device objects: the factory, open and close with the identity handshake,
// the request transport and the display name.

#include <climits>
#include <cstring>
#include <string>

#include "common/records.h"
#include "tests/ruaudapi/api_fixture.h"

namespace ruaudapi_test {
namespace {

using DeviceTest = ApiTest;

TEST_F(DeviceTest, FactoryChoosesTheClassByHardwareIdentity) {
  enum class kind { plain, usb, firewire };
  struct row {
    const char* id;
    kind made;
  };
  // The class is chosen by prefix, and case matters: "RURU-USBD" and "RURU-1394" make the USB and
  // FireWire classes. Lower-case or shortened prefixes, an empty id and a null id all get the
  // plain class.
  for (const row& r : {row{"RURU-USBD-0000f1e7-00000390", kind::usb}, row{"RURU-USBD", kind::usb},
                       row{"RURU-1394-00a0de-0001", kind::firewire}, row{"RURU-1394", kind::firewire},
                       row{"ruru-1394-x", kind::plain}, row{"RURU-139", kind::plain}, row{"ruru-usbd-x", kind::plain},
                       row{"RURU-USB", kind::plain}, row{"", kind::plain}, row{nullptr, kind::plain}}) {
    // Every id yields an object; none is refused.
    device_ptr device(create_audio_device_impl(r.id));
    ASSERT_NE(device, nullptr);
    const kind made = dynamic_cast<iUSBAudioDevice*>(device.get())    ? kind::usb
                      : dynamic_cast<i1394AudioDevice*>(device.get()) ? kind::firewire
                                                                      : kind::plain;
    EXPECT_EQ(made, r.made) << (r.id ? r.id : "null");
    EXPECT_FALSE(device->is_open());
  }
  // Destroying a null device returns without effect.
  destroy_audio_device(nullptr);
}

TEST_F(DeviceTest, OpenReadsIdentityAndCloseForgetsIt) {
  device_ptr device(create_audio_device());
  EXPECT_EQ(device->close(), 0);  // closed already: harmless
  ASSERT_EQ(device->open(paths[0].c_str(), common::client_id_string, nullptr), 0);
  EXPECT_EQ(std::string(device->get_path()), paths[0]);
  EXPECT_EQ(std::string(device->info().hardware_id), common::supported_hardware_id);
  EXPECT_EQ(std::string(device->info().serial_number), "SERIAL01/1");
  EXPECT_EQ(std::string(device->custom_name()), "M9v");

  EXPECT_EQ(device->close(), 0);
  EXPECT_FALSE(device->is_open());
  EXPECT_EQ(std::string(device->get_path()), "");
  // Close clears the identity read at open as well as the path.
  EXPECT_EQ(device->info().hardware_id[0], '\0');
  EXPECT_EQ(device->get_samplerate(), -1);  // every request: not open
  int returned = 7;
  std::uint32_t word = 0;
  // Bit 31 marks a get. Even a valid get is refused while the object is closed.
  EXPECT_EQ(device->ctrl(static_cast<int>(0x80000000u | common::ctrl_driver_info), &word, 4, returned),
            ruapi_error_not_open);
  // The returned count is zeroed on refusal: 7 becomes 0.
  EXPECT_EQ(returned, 0);

  // A closed object opens again.
  ASSERT_EQ(device->open(paths[1].c_str(), common::client_id_string, nullptr), 0);
  EXPECT_EQ(std::string(device->get_path()), paths[1]);
}

TEST_F(DeviceTest, SecondOpenAnswers6AndLeavesTheFirstIntact) {
  auto device = open_usb(0);
  ASSERT_TRUE(device->is_open());
  // A second open answers ruapi_error_already_open. The first path stays, and the first open still
  // serves requests.
  EXPECT_EQ(device->open(paths[1].c_str(), common::client_id_string, nullptr), ruapi_error_already_open);
  EXPECT_EQ(std::string(device->get_path()), paths[0]);
  driver_info info{};
  EXPECT_EQ(device->get_driver_info(&info), 0);
  EXPECT_EQ(std::string(info.file_name), "ylm9p3au.sys");
}

TEST_F(DeviceTest, OpenFailuresLeaveTheObjectClosed) {
  struct row {
    const char* path;
    const char* client;
    int expected;
  };
  const std::string bad_path = "\\\\?\\no#such#device";
  // A path that opens nothing gives cannot_open. An unknown client gives not_supported. A null
  // path or client gives null_argument.
  for (const row& r : {row{bad_path.c_str(), common::client_id_string, ruapi_error_cannot_open},
                       row{paths[0].c_str(), "someone else", ruapi_error_not_supported},
                       row{nullptr, common::client_id_string, ruapi_error_null_argument},
                       row{paths[0].c_str(), nullptr, ruapi_error_null_argument}}) {
    device_ptr device(create_audio_device());
    EXPECT_EQ(device->open(r.path, r.client, nullptr), r.expected);
    EXPECT_FALSE(device->is_open());
  }
  // The client identity is compared without regard to case.
  std::string lower = common::client_id_string;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  device_ptr device(create_audio_device());
  EXPECT_EQ(device->open(paths[0].c_str(), lower.c_str(), nullptr), 0);
}

TEST_F(DeviceTest, UnknownHardwareIdentityIsRefused) {
  device_config config;
  config.instance_id = usb_instance("OTHER");
  // The device plugs and enumerates, but its ids form a hardware identity that open does not
  // accept.
  config.vendor_id = 0xabcd;
  config.product_id = 1;
  ASSERT_NE(machine->plug(config), nullptr);
  const auto other = machine->paths_of(config.instance_id);
  ASSERT_FALSE(other.empty());
  device_ptr device(create_audio_device());
  EXPECT_EQ(device->open(other[0].c_str(), common::client_id_string, nullptr), ruapi_error_not_supported);
  EXPECT_FALSE(device->is_open());
}

TEST_F(DeviceTest, TransportRefusesBadCodesAndLengthsWithoutAKernelCall) {
  auto device = open_usb();
  std::uint8_t record[8] = {};
  int returned = 5;
  // The kernel's request count is taken first, so the test can show that none of the refusals
  // below reached the device.
  const int before = kernel_device->requests.load();
  // Neither bit 31 nor bit 30: refused before the kernel sees it.
  EXPECT_EQ(device->ctrl(common::ctrl_samplerate, record, sizeof record, returned), ruapi_error_invalid_parameter);
  EXPECT_EQ(device->ctrl(static_cast<int>(0x20000000u | common::ctrl_samplerate), record, 8, returned),
            ruapi_error_invalid_parameter);
  // Negative and very large lengths are refused by the library itself.
  for (int length : {-1, INT_MIN, INT_MAX, INT_MAX - 38})
    EXPECT_EQ(device->ctrl(static_cast<int>(0x80000000u | common::ctrl_samplerate), record, length, returned),
              ruapi_error_invalid_parameter)
        << length;
  EXPECT_EQ(device->ctrl(static_cast<int>(0x80000000u | common::ctrl_samplerate), nullptr, 8, returned),
            ruapi_error_invalid_parameter);
  // Each refusal zeroes returned: 5 becomes 0.
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(kernel_device->requests.load(), before);

  // A set flag (bit 30 alone) reaches the kernel, which takes only gets.
  EXPECT_EQ(device->ctrl(static_cast<int>(0x40000000u | common::ctrl_samplerate), record, 8, returned),
            ruapi_error_invalid_parameter);

  // A get: the record goes in and the answer comes back in the same buffer;
  // the top four bits of the code are not part of the request number.
  common::samplerate_request rate{common::samplerate_op_get, 0};
  // 0xF0000000 sets bit 31, which makes this a get. The top four bits are stripped, so the request
  // number is ctrl_samplerate.
  EXPECT_EQ(device->ctrl(static_cast<int>(0xF0000000u | common::ctrl_samplerate), &rate, sizeof rate, returned), 0);
  // The full 8-byte record comes back in the same buffer, with the device's 44100 rate.
  EXPECT_EQ(returned, 8);
  EXPECT_EQ(rate.value, 44100u);
}

TEST_F(DeviceTest, KernelStatusesArriveAsWin32Codes) {
  auto device = open_usb();
  int returned = 0;
  std::uint8_t short_record[279] = {};
  // A 279-byte record is too small for the kernel's device-info answer, and that status arrives as
  // ruapi_error_too_small.
  EXPECT_EQ(device->ctrl(static_cast<int>(0x80000000u | common::ctrl_device_info), short_record, 279, returned),
            ruapi_error_too_small);
  std::uint32_t word = 0;
  // An unknown request number arrives as a general failure.
  EXPECT_EQ(device->ctrl(static_cast<int>(0x80000000u | 999), &word, 4, returned), ruapi_error_general_failure);
}

TEST_F(DeviceTest, DisplayNameComesFromTheCustomNameOrTheProduct) {
  struct row {
    std::string stored;  // empty: none stored
    std::string expected;
  };
  const std::string long_name(80, 'x');
  const std::string full_name(64, 'y');
  // With nothing stored, the product name is shown. An 80-character name also falls back to "M9v".
  // A 64-character name is cut to its first 63 characters.
  for (const row& r : {row{"", "M9v"}, row{"Studio left", "Studio left"}, row{long_name, "M9v"},
                       row{full_name, std::string(63, 'y')}}) {
    auto writer = open_usb();
    // Each row starts with no stored name.
    writer->delete_device_parameter("custom_name");
    std::string stored = r.stored;
    if (!stored.empty()) {
      ASSERT_EQ(writer->set_device_parameter("custom_name", common::parameter_type_bytes, stored.data(),
                                             static_cast<int>(stored.size())),
                0);
    }
    // A separate object opened after the write, so the name it shows comes from what was stored,
    // not from the writer.
    auto reader = open_usb();
    EXPECT_EQ(std::string(reader->custom_name()), r.expected) << r.stored.size();
  }
}

}  // namespace
}  // namespace ruaudapi_test
