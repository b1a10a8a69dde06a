// Driver and device parameters through the parameter and descriptor
// requests, stored in the test machine's registry.

#include <gtest/gtest.h>

#include "platform/registry/nt_registry.h"
#include "tests/usb/device_fixture.h"
#include "usb/driver_globals.h"
#include "usb/parameter_registry.h"

namespace usb_test {
namespace {

using namespace common;
namespace reg = platform::registry;

// ParameterTest adds helpers that send parameter requests through the fixture's session and read
// or write the registry directly. Each test can then check both what the driver answers and what
// it actually stored.
class ParameterTest : public DeviceTest {
 protected:
  // get sends a zeroed data area of capacity bytes as the room for the answer. The reply is a
  // parameter_request header followed by the value's data.
  answer get(std::uint32_t op, const std::string& name, std::uint32_t capacity) {
    return session->send(ctrl_parameter, parameter_payload(op, name, 0, std::vector<std::uint8_t>(capacity)));
  }
  answer set(std::uint32_t op, const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& data) {
    return session->send(ctrl_parameter, parameter_payload(op, name, type, data));
  }
  // Writes a raw registry value behind the driver's back.
  void store(std::u16string_view path, std::u16string_view name, std::uint32_t type, std::vector<std::uint8_t> data) {
    reg::key_handle key = 0;
    ASSERT_EQ(reg::nt_open_key(key, reg::key_set_value, path), 0);
    reg::nt_set_value_key(key, name, type, data.data(), static_cast<std::uint32_t>(data.size()));
    reg::nt_close_key(key);
  }
  // stored returns the raw registry type and bytes through a partial-information query into a
  // 512-byte buffer. Any nonzero status, including a missing key or value, gives false.
  bool stored(std::u16string_view path, std::u16string_view name, std::uint32_t& type, std::vector<std::uint8_t>& data) {
    reg::key_handle key = 0;
    if (reg::nt_open_key(key, reg::key_query_value, path) != 0) return false;
    // alignas(8) lets the buffer be read in place as a key_value_partial_information_record.
    alignas(8) std::uint8_t buffer[512];
    std::uint32_t length = 0;
    const auto status =
        reg::nt_query_value_key(key, name, reg::key_value_partial_information, buffer, sizeof buffer, &length);
    reg::nt_close_key(key);
    if (status != 0) return false;
    const auto* record = reinterpret_cast<const reg::key_value_partial_information_record*>(buffer);
    type = record->type;
    data.assign(record->data, record->data + record->data_length);
    return true;
  }
};

// data_word reads the first four data bytes, which sit right after the parameter_request header in
// the output.
std::uint32_t data_word(const answer& a) {
  std::uint32_t value = 0;
  std::memcpy(&value, a.output.data() + sizeof(parameter_request), 4);
  return value;
}

TEST_F(ParameterTest, MissingKnownParameterAnswersItsDefault) {
  const answer a = get(parameter_op_get_device, "max_descriptors", 4);
  ASSERT_EQ(a.status, status_success);
  const auto header = record_of<parameter_request>(a);
  // A missing value answers its default typed as bytes, not as a number, with the default 3 as its
  // data.
  EXPECT_EQ(header.value_type, parameter_type_bytes);
  EXPECT_EQ(header.data_length, 4u);
  EXPECT_EQ(data_word(a), 3u);
  // returned is the 76-byte header plus the 4 bytes of data; the offset 76 is also where
  // TextIsStoredWide finds the data.
  EXPECT_EQ(a.returned, 80u);

  const answer driver = get(parameter_op_get_driver, "MIDI_TIMESTAMP_ST", 4);
  ASSERT_EQ(driver.status, status_success);
  EXPECT_EQ(data_word(driver), 1u);

  // An unknown name has no default to fall back on, so it reports not found.
  EXPECT_EQ(get(parameter_op_get_device, "no_such_value", 4).status, status_object_name_not_found);
}

TEST_F(ParameterTest, SetGetDeleteRoundTrip) {
  // The set answers status_reset_needed, yet the lines below show the value was written as a
  // reg_dword all the same.
  EXPECT_EQ(set(parameter_op_set_device, "def_sr", parameter_type_number, dword_bytes(48000)).status,
            status_reset_needed);
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(stored(device_key_path, u"def_sr", type, data));
  EXPECT_EQ(type, reg::reg_dword);
  EXPECT_EQ(data, dword_bytes(48000));

  answer a = get(parameter_op_get_device, "def_sr", 4);
  EXPECT_EQ(record_of<parameter_request>(a).value_type, parameter_type_number);
  EXPECT_EQ(data_word(a), 48000u);

  // A capacity below the stored length reports the length without the data.
  a = get(parameter_op_get_device, "def_sr", 2);
  ASSERT_EQ(a.status, status_success);
  EXPECT_EQ(record_of<parameter_request>(a).data_length, 4u);
  // 78 is the 76-byte header plus the 2 bytes of room, while data_length still reports the stored
  // 4.
  EXPECT_EQ(a.returned, 78u);

  EXPECT_EQ(set(parameter_op_delete_device, "def_sr", 0, {}).status, status_success);
  EXPECT_EQ(get(parameter_op_get_device, "def_sr", 4).status, status_object_name_not_found);
  // Deleting a value that is already absent still succeeds, so delete can be repeated.
  EXPECT_EQ(set(parameter_op_delete_device, "def_sr", 0, {}).status, status_success);  // already gone
}

// Three narrow bytes are stored as six: each character is followed by a zero byte, and the data
// starts at offset 76 of the answer.
TEST_F(ParameterTest, TextIsStoredWide) {
  const std::vector<std::uint8_t> abc{'a', 'b', 'c'};
  EXPECT_EQ(set(parameter_op_set_device, "custom_name", parameter_type_text, abc).status, status_success);
  const answer a = get(parameter_op_get_device, "custom_name", 16);
  ASSERT_EQ(a.status, status_success);
  EXPECT_EQ(record_of<parameter_request>(a).value_type, parameter_type_text);
  EXPECT_EQ(record_of<parameter_request>(a).data_length, 6u);
  const std::vector<std::uint8_t> wide(a.output.begin() + 76, a.output.begin() + 82);
  EXPECT_EQ(wide, (std::vector<std::uint8_t>{'a', 0, 'b', 0, 'c', 0}));
}

TEST_F(ParameterTest, LiveValuesTakeEffectAtOnce) {
  EXPECT_EQ(set(parameter_op_set_device, "isoch_packets_per_descriptor", parameter_type_number, dword_bytes(100)).status,
            status_success);
  // 100 is stored as written, but the live value is held to 40, the maximum the device descriptor
  // table gives this parameter. Reloading from the registry clamps it the same way.
  EXPECT_EQ(device->live_parameters().get(usb::usb_param_isoch_packets_per_descriptor), 40u);
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(stored(device_key_path, u"isoch_packets_per_descriptor", type, data));
  EXPECT_EQ(data, dword_bytes(100));
  device->load_parameters(255);
  EXPECT_EQ(device->live_parameters().get(usb::usb_param_isoch_packets_per_descriptor), 40u);

  EXPECT_EQ(set(parameter_op_set_device, "mute_wdm", parameter_type_number, dword_bytes(1)).status, status_success);
  EXPECT_EQ(device->live_parameters().get(usb::usb_param_mute_wdm), 1u);
  // Other names wait for the next load.
  EXPECT_EQ(set(parameter_op_set_device, "recording", parameter_type_number, dword_bytes(0)).status, status_success);
  // recording keeps its earlier live value of 1 until load_parameters reads the stored 0.
  EXPECT_EQ(device->live_parameters().get(usb::usb_param_recording), 1u);
  device->load_parameters(255);
  EXPECT_EQ(device->live_parameters().get(usb::usb_param_recording), 0u);
}

// Each row must fail with status_invalid_parameter and return no bytes. The rows cover protected
// service values, device-key values, numbers that are not exactly 4 bytes, a 1-byte live value,
// value type 3 and op 7.
TEST_F(ParameterTest, RefusedWrites) {
  struct row {
    const char* what;
    std::uint32_t op;
    std::string name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  } rows[] = {
      {"service start type", parameter_op_set_driver, "Start", parameter_type_number, dword_bytes(4)},
      {"service image path", parameter_op_set_driver, "ImagePath", parameter_type_text, {'x'}},
      {"delete of a system value", parameter_op_delete_driver, "ImagePath", 0, {}},
      {"device key value", parameter_op_delete_device, "UpperFilters", 0, {}},
      {"short number", parameter_op_set_device, "max_descriptors", parameter_type_number, {1, 0}},
      {"long number", parameter_op_set_device, "max_descriptors", parameter_type_number, {1, 0, 0, 0, 0}},
      {"short live value as bytes", parameter_op_set_device, "mute_asio", parameter_type_bytes, {1}},
      {"unknown type", parameter_op_set_device, "custom_name", 3, {1, 2, 3, 4}},
      {"unknown op", 7, "def_sr", parameter_type_number, dword_bytes(1)},
  };
  for (const auto& r : rows) {
    const answer a = set(r.op, r.name, r.type, r.data);
    EXPECT_EQ(a.status, status_invalid_parameter) << r.what;
    EXPECT_EQ(a.returned, 0u) << r.what;
  }
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  // None of the refused writes reached the registry or the live table: Start and max_descriptors
  // stay absent, and mute_asio stays 0.
  EXPECT_FALSE(stored(service_key_path, u"Start", type, data));
  EXPECT_FALSE(stored(device_key_path, u"max_descriptors", type, data));
  EXPECT_EQ(device->live_parameters().get(usb::usb_param_mute_asio), 0u);
}

TEST_F(ParameterTest, NameWithoutNulIsRefused) {
  // The name is 64 'n' characters. The request must be refused as invalid, not answered as not
  // found.
  auto payload = parameter_payload(parameter_op_get_device, std::string(64, 'n'), 0, dword_bytes(0));
  EXPECT_EQ(session->send(ctrl_parameter, payload).status, status_invalid_parameter);
}

TEST_F(ParameterTest, LoadingTakesOnlyWholeWordsAndClamps) {
  struct row {
    const char16_t* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    usb::usb_param target;
    std::uint32_t loaded;
  } rows[] = {
      {u"max_descriptors", reg::reg_dword, dword_bytes(1), usb::usb_param_max_descriptors, 2},
      {u"max_descriptors", reg::reg_dword, dword_bytes(11), usb::usb_param_max_descriptors, 10},
      {u"isoch_packets_per_descriptor", reg::reg_dword, dword_bytes(0), usb::usb_param_isoch_packets_per_descriptor, 1},
      {u"def_wave_ks_buffers", reg::reg_dword, dword_bytes(0), usb::usb_param_def_wave_ks_buffers, 2},
      {u"def_wave_ks_buffers", reg::reg_dword, dword_bytes(1000000), usb::usb_param_def_wave_ks_buffers, 32},
      {u"def_midi_ks_buffers", reg::reg_dword, dword_bytes(1), usb::usb_param_def_midi_ks_buffers, 2},
      {u"def_midi_ks_buffers", reg::reg_dword, dword_bytes(0xFFFFFFFF), usb::usb_param_def_midi_ks_buffers, 1024},
      {u"recording", reg::reg_binary, {0}, usb::usb_param_recording, 1},             // 1 byte: default
      {u"recording", reg::reg_binary, {0, 0, 0}, usb::usb_param_recording, 1},       // 3 bytes: default
      {u"recording", reg::reg_binary, {0, 0, 0, 0}, usb::usb_param_recording, 0},    // type not tested
      {u"mute_wdm", reg::reg_binary, {1, 0, 0, 0, 0}, usb::usb_param_mute_wdm, 0},  // 5 bytes: default
  };
  // Each row stores one raw value and reloads everything. Out-of-range numbers clamp:
  // max_descriptors 1 loads as 2 and 11 as 10; isoch 0 as 1; wave buffers 0 and 1000000 as 2 and
  // 32; MIDI buffers 1 and 0xFFFFFFFF as 2 and 1024. Binary data counts only at exactly 4 bytes.
  for (const auto& r : rows) {
    store(device_key_path, r.name, r.type, r.data);
    device->load_parameters(255);
    // The name is narrowed one character at a time, which keeps these ASCII names readable in the
    // failure message.
    EXPECT_EQ(device->live_parameters().get(r.target), r.loaded) << std::string(r.name, r.name + std::char_traits<char16_t>::length(r.name));
  }
}

TEST_F(ParameterTest, DriverTableLoadsOnlyFromAnOpenServiceKey) {
  // values is a local copy built from the driver table and loaded through its values array. It
  // starts at 7 so the test can see whether a load changed it.
  usb::driver_param_values values{usb::driver_param_table()};
  values.set(usb::driver_param_midi_timestamp_st, 7);
  // Without the service key nothing changes, not even back to the default.
  usb::the_driver().set_service_key_path({});
  // The nullptr argument is passed for both loads, so only the service key path differs between
  // them.
  usb::load_param_table(usb::driver_param_table(), values.values, 255, usb::param_key_kind::driver, nullptr);
  EXPECT_EQ(values.get(usb::driver_param_midi_timestamp_st), 7u);
  // With the key open, a missing value gives the default.
  usb::the_driver().set_service_key_path(std::u16string(service_key_path));
  usb::load_param_table(usb::driver_param_table(), values.values, 255, usb::param_key_kind::driver, nullptr);
  EXPECT_EQ(values.get(usb::driver_param_midi_timestamp_st), 1u);
}

TEST_F(ParameterTest, ValuesLongerThanTheReadBufferAreNotRead) {
  const std::vector<std::uint8_t> long_value(usb::parameter_max_data + 1, 0x5A);
  const std::vector<std::uint8_t> longest(usb::parameter_max_data, 0x5A);
  struct row {
    const char* name;
    const std::vector<std::uint8_t>& stored;
    nt_status status;
    std::uint32_t type, length;
  } rows[] = {
      {"max_descriptors", longest, status_success, parameter_type_bytes, usb::parameter_max_data},
      {"max_descriptors", long_value, status_success, parameter_type_bytes, 4},  // its default, 3
      {"custom_name", longest, status_success, parameter_type_bytes, usb::parameter_max_data},
      {"custom_name", long_value, status_object_name_not_found, 0, 0},
  };
  for (const auto& r : rows) {
    store(device_key_path, std::u16string(r.name, r.name + std::strlen(r.name)), reg::reg_binary, r.stored);
    const answer a = get(parameter_op_get_device, r.name, 200);
    EXPECT_EQ(a.status, r.status) << r.name << " " << r.stored.size();
    // A failed get returns no bytes at all.
    if (r.status != status_success) {
      EXPECT_EQ(a.returned, 0u);
      continue;
    }
    EXPECT_EQ(record_of<parameter_request>(a).value_type, r.type) << r.name << " " << r.stored.size();
    EXPECT_EQ(record_of<parameter_request>(a).data_length, r.length) << r.name << " " << r.stored.size();
    if (r.length == 4) {
      EXPECT_EQ(data_word(a), 3u);
    }
  }
}

TEST_F(ParameterTest, TextTooLongForACountedStringIsRefused) {
  // 32767 characters fit in a counted string's 0xFFFE bytes; one more does not.
  const std::vector<std::uint8_t> fits(32767, 'a');
  const std::vector<std::uint8_t> too_long(32768, 'a');
  EXPECT_EQ(set(parameter_op_set_device, "custom_name", parameter_type_text, fits).status, status_success);
  EXPECT_EQ(set(parameter_op_set_device, "custom_name", parameter_type_text, too_long).status,
            status_invalid_parameter);
  // The same length limit refuses text for a driver value.
  EXPECT_EQ(set(parameter_op_set_driver, "midi_level", parameter_type_text, too_long).status,
            status_invalid_parameter);
}

TEST_F(ParameterTest, LiveNamesMatchIgnoringCaseAsTheRegistryDoes) {
  struct row {
    const char* name;
    usb::usb_param target;
    std::uint32_t value, live;
  } rows[] = {
      {"MUTE_WDM", usb::usb_param_mute_wdm, 1, 1},
      {"Mute_Asio", usb::usb_param_mute_asio, 1, 1},
      {"Dynamic_Isoch_Buffer", usb::usb_param_dynamic_isoch_buffer, 0, 0},
      {"ISOCH_PACKETS_PER_DESCRIPTOR", usb::usb_param_isoch_packets_per_descriptor, 100, 40},
  };
  // Each spelling must reach the live table at once, with the isoch value still clamped from 100
  // to 40.
  for (const auto& r : rows) {
    EXPECT_EQ(set(parameter_op_set_device, r.name, parameter_type_number, dword_bytes(r.value)).status,
              status_success)
        << r.name;
    EXPECT_EQ(device->live_parameters().get(r.target), r.live) << r.name;
    // The 4-byte rule holds for every spelling.
    EXPECT_EQ(set(parameter_op_set_device, r.name, parameter_type_bytes, {1}).status, status_invalid_parameter)
        << r.name;
  }
  // The stored value and the live one are the same value.
  device->load_parameters(255);
  // Reloading keeps 1, so the value written under MUTE_WDM is the one the loader reads for
  // mute_wdm.
  EXPECT_EQ(device->live_parameters().get(usb::usb_param_mute_wdm), 1u);
  // Upper-case DEF_SR answers status_reset_needed just as def_sr does, so the reset check also
  // ignores case.
  EXPECT_EQ(set(parameter_op_set_device, "DEF_SR", parameter_type_number, dword_bytes(48000)).status,
            status_reset_needed);
}

// The driver kind has one descriptor, index 0, and the device kind has indices 0 to 4. Any index
// past the end, or kind 3, is invalid. The device ranges are 1 to 10 buffers, 1 to 40 packets and
// 2 to 32 wave buffers.
TEST_F(ParameterTest, Descriptors) {
  struct row {
    std::uint32_t kind, index;
    nt_status status;
    const char* name;
    const char* label;
    std::uint32_t widget;
    std::int32_t minimum, maximum;
  } rows[] = {
      {param_kind_driver, 0, status_success, "hidden", "dummy hidden parameter", 4, 0, 1},
      {param_kind_driver, 1, status_invalid_parameter, "", "", 0, 0, 0},
      {param_kind_device, 0, status_success, "max_descriptors", "number of stream buffers", 3, 1, 10},
      {param_kind_device, 1, status_success, "isoch_packets_per_descriptor", "stream buffer size", 3, 1, 40},
      {param_kind_device, 2, status_success, "def_wave_ks_buffers", "WinMM/DirectSound buffers", 3, 2, 32},
      {param_kind_device, 3, status_success, "dynamic_isoch_buffer", "Auto-adjust stream buffer", 2, 0, 1},
      {param_kind_device, 4, status_success, "hidden", "dummy hidden parameter", 4, 0, 1},
      {param_kind_device, 5, status_invalid_parameter, "", "", 0, 0, 0},
      {3, 0, status_invalid_parameter, "", "", 0, 0, 0},
  };
  for (const auto& r : rows) {
    param_descriptor_request request{r.kind, r.index, {}};
    const answer a = session->send_record(ctrl_param_descriptor, request);
    EXPECT_EQ(a.status, r.status) << r.kind << "/" << r.index;
    const auto& d = record_of<param_descriptor_request>(a).descriptor;
    // Refused requests are expected to come back with an empty name and label and zero numbers.
    EXPECT_EQ(copy_text_out(d.name), r.name);
    EXPECT_EQ(copy_text_out(d.label), r.label);
    EXPECT_EQ(d.widget, r.widget);
    EXPECT_EQ(d.minimum, r.minimum);
    EXPECT_EQ(d.maximum, r.maximum);
    // options[0] is 0 for every row, refused or not.
    EXPECT_EQ(d.options[0], 0);
  }
}

TEST_F(ParameterTest, DirectBufferSizeSetsPacketsPerTransfer) {
  struct row {
    std::int32_t frames, rate;
    std::uint32_t packets;
  } rows[] = {
      {256, 48000, 1}, {1024, 44100, 6}, {96000, 48000, 40}, {480, 48000, 3}, {-1, -1, 10}, {8, 48000, 1},
  };
  // Each call must set the packet count from the frames and rate. For example, 480 frames at 48000
  // Hz gives 3, 96000 frames gives the maximum 40, and -1 at -1 gives 10.
  for (const auto& r : rows) {
    ASSERT_EQ(device->set_direct_buffer_size(r.frames, r.rate, 1), status_success);
    EXPECT_EQ(device->live_parameters().get(usb::usb_param_isoch_packets_per_descriptor), r.packets) << r.frames << "@" << r.rate;
  }
  const auto before = device->live_parameters().get(usb::usb_param_isoch_packets_per_descriptor);
  const auto off = dword_bytes(0);
  // With dynamic_isoch_buffer turned off, a new direct buffer size is expected to leave the packet
  // count as it was.
  device->set_device_parameter("dynamic_isoch_buffer", parameter_type_number, off.data(), 4);
  device->set_direct_buffer_size(256, 48000, 1);
  EXPECT_EQ(device->live_parameters().get(usb::usb_param_isoch_packets_per_descriptor), before);
}

}  // namespace
}  // namespace usb_test
