// Property dispatch: the table walk with its size and flag rules, and the
// round trip through device I/O control with Windows' buffered semantics.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/golden_bytes.h"
#include "tests/platform/ks/ks_fixture.h"

namespace {

using namespace ks;

// Writes exactly 4 bytes without checking the data length, which is safe only because the item
// below declares 4 as its minimum data size and the dispatcher rejects smaller buffers before
// calling the handler.
nt_status answer_7(ks_request& request, const ks_property*, void* data) {
  const std::uint32_t value = 7;
  std::memcpy(data, &value, 4);
  request.information = 4;
  return status_success;
}

const guid set_a = guid_from_text("11111111-2222-3333-4444-555555555555");

// One set with one item: id 1 is answered by answer_7, needs at least sizeof(ks_node_property)
// property bytes and 4 data bytes, and has no set handler (the trailing nullptr), so set requests
// and the access flags in basic support both follow from that slot.
const ks_automation_table table{{ks_property_set{
    set_a, {ks_property_item{1, answer_7, sizeof(ks_node_property), 4, nullptr}}}}};

// One row of the table walk: the header fields that go into the property, the lengths the request
// claims, and the status and information that ks_dispatch_property must leave.
struct dispatch_case {
  const char* name;
  guid set;
  std::uint32_t id;
  std::uint32_t flags;
  std::uint32_t property_length;
  std::uint32_t data_length;
  nt_status status;
  std::uint32_t information;
};

TEST(KsPropertyDispatch, AppliesTheItemsRules) {
  const dispatch_case cases[] = {
      {"get", set_a, 1, property_type_get, 32, 4, status_success, 4},
      {"unknown set", propsetid_audio, 1, property_type_get, 32, 4, status_not_found, 0},
      {"unknown item", set_a, 2, property_type_get, 32, 4, status_not_found, 0},
      {"property shorter than the item's minimum", set_a, 1, property_type_get, 24, 4, status_buffer_too_small, 0},
      {"property shorter than a property", set_a, 1, property_type_get, 20, 4, status_invalid_buffer_size, 0},
      {"size query", set_a, 1, property_type_get, 32, 0, status_buffer_overflow, 4},
      {"data too small", set_a, 1, property_type_get, 32, 2, status_buffer_too_small, 0},
      {"set without a set handler", set_a, 1, property_type_set, 32, 4, status_not_found, 0},
      {"basic support answers the access flags", set_a, 1, property_type_basicsupport, 32, 4, status_success, 4},
      {"no operation flag", set_a, 1, 0, 32, 4, status_invalid_parameter, 0},
  };
  for (const dispatch_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is at least a whole ks_property long, so the header copy below fits even when the
    // case claims fewer bytes (the 20-byte row); only input_length carries the short size to the
    // dispatcher.
    std::vector<std::uint8_t> property(std::max<std::uint32_t>(c.property_length, sizeof(ks_property)), 0);
    const ks_property header{c.set, c.id, c.flags};
    std::memcpy(property.data(), &header, sizeof(header));
    // Eight data bytes are always allocated, while output_length tells the dispatcher how many it
    // may use; the 0 row is the size query, answered with status_buffer_overflow and the item's
    // 4-byte minimum in information.
    std::vector<std::uint8_t> data(8, 0);
    ks_request request;
    request.input_length = c.property_length;
    request.output_length = c.data_length;
    EXPECT_EQ(ks_dispatch_property(&table, request, property.data(), data.data()), c.status);
    EXPECT_EQ(request.information, c.information);
  }
}

// Basic support of an item with values: the description names the size
// that the lists need; a buffer that holds them gets them all.
TEST(KsPropertyDispatch, BasicSupportDescribesSteppedValues) {
  static const ks_property_values volume = ks_stepped_long_values(-6553600, 0, 16384, 0);
  // The property minimum is sizeof(ks_property), so the bare header sent below, with input_length
  // set to its size, passes the size check.
  ks_property_item item{1, answer_7, sizeof(ks_property), 4, nullptr};
  item.values = &volume;
  const ks_automation_table with_values{{ks_property_set{set_a, {item}}}};
  // The 40-byte head of the description; its size field gives the whole 92 bytes that the head and
  // both members lists take.
  const std::vector<golden::field> description = {
      golden::number("access flags", 0, 4, property_type_get),
      golden::number("description size", 4, 4, 92),
      golden::number("type set, first half", 8, 8, 0x11CFBDEA97E99BA0),
      golden::number("type set, second half", 16, 8, 0x0000C104DB28D6A5),
      golden::number("type", 24, 4, 3),
      golden::number("members lists", 32, 4, 2)};
  std::vector<golden::field> whole = description;
  // The stepped range holds step 16384 from -6553600 (0xFF9C0000 as an unsigned word) to 0, and
  // the default list holds the single value 0, all as set by ks_stepped_long_values above.
  whole.insert(whole.end(), {golden::number("ranges: stepped", 40, 4, 2), golden::number("ranges: size", 44, 4, 16),
                             golden::number("ranges: count", 48, 4, 1), golden::number("step", 56, 4, 16384),
                             golden::number("minimum", 64, 4, 0xFF9C0000), golden::number("maximum", 68, 4, 0),
                             golden::number("defaults: values", 72, 4, 3), golden::number("defaults: size", 76, 4, 4),
                             golden::number("defaults: count", 80, 4, 1), golden::number("defaults: flag", 84, 4, 1),
                             golden::number("default", 88, 4, 0)});
  struct support_case {
    const char* name;
    std::uint32_t data_length;
    std::uint32_t information;
    std::vector<std::uint8_t> expected;
  };
  // 4 bytes get only the access flags; 91 bytes, one short of 92, get the 40-byte head but no
  // lists; 92 bytes get all of it, so information moves through 4, 40 and 92.
  for (const support_case& c : {support_case{"flags only", 4, 4, golden::expected_bytes(4, {description[0]})},
                                support_case{"description", 91, 40, golden::expected_bytes(40, description)},
                                support_case{"with the values", 92, 92, golden::expected_bytes(92, whole)}}) {
    SCOPED_TRACE(c.name);
    const ks_property header{set_a, 1, property_type_basicsupport};
    // The 0xEE fill makes any byte inside the reported length that the dispatcher left unwritten
    // differ from the expected layout; bytes past that length are cut off by the resize before the
    // comparison.
    std::vector<std::uint8_t> data(c.data_length, 0xEE);
    ks_request request;
    request.input_length = sizeof(header);
    request.output_length = c.data_length;
    ASSERT_EQ(ks_dispatch_property(&with_values, request, &header, data.data()), status_success);
    ASSERT_EQ(request.information, c.information);
    data.resize(c.information);
    EXPECT_EQ(data, c.expected);
  }
}

// Every test starts with the device plugged and the render filter open in client_, so each request
// goes through the whole device I/O control path.
class KsPropertyRoundTrip : public ks_test::KsMachineTest {
 protected:
  void SetUp() override {
    KsMachineTest::SetUp();
    plug();
    ASSERT_EQ(client_.open_filter(render_path()), 0u);
  }
  user::ks_client client_;
};

// status and reported are what the driver's echo item returns and puts in information; the other
// fields are what the caller should see: the call's result, whether bytes came back, the returned
// count and the last error.
struct round_trip_case {
  const char* name;
  nt_status status;
  std::uint32_t reported;
  bool succeeds;
  bool copied_back;
  std::uint32_t returned;
  std::uint32_t last_error;
};

TEST_F(KsPropertyRoundTrip, EachStatusReachesTheCallerAsWindowsDoes) {
  // Warning rows fail the call but still copy back the reported bytes and count; error rows,
  // including an unknown code and 0xFFFFFFFF, copy nothing and return 0. The 100-byte row comes
  // back as 8, the buffer's size.
  const round_trip_case cases[] = {
      {"success", status_success, 6, true, true, 6, 0},
      {"success reporting more than the buffer", status_success, 100, true, true, 8, 0},
      {"warning: busy", status_device_busy, 6, false, true, 6, 170},
      {"warning: nothing queued", common::status_nothing_queued, 2, false, true, 2, 1104},
      {"error: too small", status_buffer_too_small, 6, false, false, 0, 122},
      {"error: stored, reset needed", common::status_reset_needed, 6, false, false, 0, 288},
      {"error: not supported", status_not_supported, 6, false, false, 0, 50},
      {"error without a row", 0xC0000272, 6, false, false, 0, 317},
      {"device failure", 0xFFFFFFFF, 6, false, false, 0, 317},
  };
  for (const round_trip_case& c : cases) {
    SCOPED_TRACE(c.name);
    // echo_property carries the status and byte count the driver's echo_status handler hands back,
    // so each row picks the outcome from the caller's side.
    const ks_test::echo_property request{{ks_test::test_property_set, ks_test::echo_status_item, property_type_get},
                                         c.status, c.reported};
    std::uint8_t data[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    // 99 is not any row's expected count, so each row proves the call wrote returned, including
    // the 0 of the error rows.
    std::uint32_t returned = 99;
    const bool ok = user::device_io_control(client_.filter(), ioctl_ks_property, &request, sizeof(request), data,
                                            sizeof(data), &returned);
    EXPECT_EQ(ok, c.succeeds);
    EXPECT_EQ(returned, c.returned);
    if (!ok) {
      EXPECT_EQ(user::get_last_error(), c.last_error);
    }
    // The driver saw the caller's bytes and added 1 to each; they come back
    // only up to the count it reported, and never past the buffer.
    const std::uint32_t copied = c.copied_back ? std::min<std::uint32_t>(c.reported, sizeof(data)) : 0;
    for (std::uint32_t i = 0; i < sizeof(data); ++i) {
      const std::uint8_t original = static_cast<std::uint8_t>(10 * (i + 1));
      EXPECT_EQ(data[i], i < copied ? original + 1 : original) << "byte " << i;
    }
  }
}

TEST_F(KsPropertyRoundTrip, SizeRulesOfTheDriversItemHold) {
  // The padding puts room after the header, so the 24- and 32-byte lengths passed below stay
  // inside this object.
  struct {
    ks_property property;
    std::uint8_t padding[8];
  } request{{ks_test::test_property_set, ks_test::sized_item, property_type_get}, {}};
  std::uint8_t data[8] = {};
  std::uint32_t returned = 0;
  // The driver's sized item needs 32 property bytes and 8 data bytes; each shortfall comes back as
  // the same code, while a size query with no buffer gets a different code and returned set to the
  // 8 it needs.
  EXPECT_EQ(client_.property(&request, 24, data, 8, &returned), 122u) << "property below 32 bytes";
  EXPECT_EQ(client_.property(&request, 32, data, 4, &returned), 122u) << "data below 8 bytes";
  EXPECT_EQ(client_.property(&request, 32, nullptr, 0, &returned), 234u) << "size query";
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(client_.property(&request, 32, data, 8, &returned), 0u);
  // sized_get fills all 8 bytes with 0xAB, so the last byte proves the whole buffer came back.
  EXPECT_EQ(data[7], 0xAB);
}

TEST_F(KsPropertyRoundTrip, NodePropertiesReachTheNodeWithTheirChannel) {
  ks_node_property_audio_channel request{};
  // The topology flag sends the request to the node named by node_id rather than to the filter;
  // the driver's volume handlers then check that node and a channel of 0 or 1.
  request.node_property.property = {propsetid_audio, property_audio_volumelevel,
                                    property_type_set | property_type_topology};
  request.node_property.node_id = ks_test::volume_node;
  request.channel = 1;
  std::int32_t level = -6553600;
  ASSERT_EQ(client_.property(&request, sizeof(request), &level, 4, nullptr), 0u);

  request.node_property.property.flags = property_type_get | property_type_topology;
  std::int32_t read = 0;
  ASSERT_EQ(client_.property(&request, sizeof(request), &read, 4, nullptr), 0u);
  EXPECT_EQ(read, -6553600);
  request.channel = 0;
  ASSERT_EQ(client_.property(&request, sizeof(request), &read, 4, nullptr), 0u);
  // Only channel 1 was set, so channel 0 still reads its starting value of 0.
  EXPECT_EQ(read, 0);

  request.node_property.node_id = 5;  // no such node
  EXPECT_EQ(client_.property(&request, sizeof(request), &read, 4, nullptr), 87u);
  request.node_property.node_id = ks_test::volume_node;
  request.node_property.property.flags = property_type_get;  // without the topology flag: not a filter property
  // Without the topology flag the audio set is looked for in the filter's own table, which has no
  // such set, so the call fails.
  EXPECT_NE(client_.property(&request, sizeof(request), &read, 4, nullptr), 0u);
}

TEST_F(KsPropertyRoundTrip, PinPropertiesDescribeTheFiltersPins) {
  ks_property ctypes{propsetid_pin, property_pin_ctypes, property_type_get};
  std::uint32_t count = 0;
  // The render filter declares two pins, a streaming pin and a bridge pin.
  ASSERT_EQ(client_.property(&ctypes, sizeof(ctypes), &count, 4, nullptr), 0u);
  EXPECT_EQ(count, 2u);

  ks_p_pin pin{{propsetid_pin, property_pin_communication, property_type_get}, ks_test::render_bridge_pin, 0};
  std::uint32_t communication = 0;
  ASSERT_EQ(client_.property(&pin, sizeof(pin), &communication, 4, nullptr), 0u);
  EXPECT_EQ(communication, static_cast<std::uint32_t>(ks_pin_communication::bridge));

  pin.property.id = property_pin_cinstances;
  pin.pin_id = ks_test::render_pin;
  ks_pin_cinstances instances{};
  // The streaming pin allows one instance and none is open in this test, hence 1 and 0.
  ASSERT_EQ(client_.property(&pin, sizeof(pin), &instances, sizeof(instances), nullptr), 0u);
  EXPECT_EQ(instances.possible_count, 1u);
  EXPECT_EQ(instances.current_count, 0u);

  pin.property.id = property_pin_dataranges;
  std::uint32_t needed = 0;
  // A size query with no buffer reports the bytes the range list needs; the list is a
  // ks_multiple_item head followed by the ranges, here one audio range of at most 2 channels at
  // 48000.
  ASSERT_EQ(client_.property(&pin, sizeof(pin), nullptr, 0, &needed), 234u);
  std::vector<std::uint8_t> ranges(needed);
  ASSERT_EQ(client_.property(&pin, sizeof(pin), ranges.data(), needed, nullptr), 0u);
  ks_multiple_item list;
  std::memcpy(&list, ranges.data(), sizeof(list));
  EXPECT_EQ(list.count, 1u);
  ks_data_range_audio range;
  std::memcpy(&range, ranges.data() + sizeof(list), sizeof(range));
  EXPECT_EQ(range.maximum_channels, 2u);
  EXPECT_EQ(range.maximum_sample_frequency, 48000u);

  pin.pin_id = 9;
  // Pin 9 does not exist on this filter, so the call fails before any handler runs.
  EXPECT_EQ(client_.property(&pin, sizeof(pin), ranges.data(), needed, nullptr), 87u);
}

TEST_F(KsPropertyRoundTrip, IntersectionNegotiatesAFormat) {
  // The caller asks for up to 8 channels at exactly 24 bits and 44100 to 48000 samples per second;
  // the driver gives at most 2 channels, keeps 24 bits and always answers 48000.
  ks_data_range_audio wanted{{sizeof(ks_data_range_audio), 0, 0, 0, dataformat_type_audio, dataformat_subtype_pcm,
                              dataformat_specifier_waveformatex},
                             8, 24, 24, 44100, 48000};
  std::vector<std::uint8_t> format;
  ASSERT_EQ(client_.intersect(ks_test::render_pin, wanted, &format), 0u);
  ASSERT_EQ(format.size(), sizeof(ks_data_format_wave_format_extensible));
  ks_data_format_wave_format_extensible answer;
  std::memcpy(&answer, format.data(), sizeof(answer));
  EXPECT_EQ(answer.wave_format.format.channels, 2);
  EXPECT_EQ(answer.wave_format.format.samples_per_sec, 48000u);
  EXPECT_EQ(answer.wave_format.format.bits_per_sample, 24);

  wanted.minimum_sample_frequency = wanted.maximum_sample_frequency = 96000;
  // 96000 lies above the pin's 48000 maximum, so the driver's intersect handler finds no overlap
  // and the call fails.
  EXPECT_EQ(client_.intersect(ks_test::render_pin, wanted, &format), 317u) << "no matching range";
}

TEST_F(KsPropertyRoundTrip, OnlyPropertyRequestsAreUnderstood) {
  std::uint8_t data[4] = {};
  std::uint32_t returned = 5;
  ks_property request{ks_test::test_property_set, ks_test::echo_status_item, property_type_get};
  // Any other control code fails with returned set to 0 even though the request itself is valid.
  EXPECT_FALSE(user::device_io_control(client_.filter(), 0x2F0007, &request, sizeof(request), data, 4, &returned));
  EXPECT_EQ(returned, 0u);
  // A handle the machine never issued fails before any driver code, with the invalid-handle error.
  EXPECT_FALSE(user::device_io_control(0x1234, ioctl_ks_property, &request, sizeof(request), data, 4, &returned));
  EXPECT_EQ(user::get_last_error(), user::error_invalid_handle);
}

}  // namespace
