// The driver's filters on the simulated machine: wave pins intersected,
// created, run and stopped from user mode, the pin states against the
// engine's sharing rule, and the node properties.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/ks/ks_guid.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "platform/user/ks_client.h"
#include "tests/usb/usb_machine.h"

namespace usb_test {
namespace {

using common::win32_code_of;

// Each test starts on a plugged device whose hardware has initialised, so its filters are already
// published.
class FilterPins : public UsbMachineTest {
 protected:
  void SetUp() override {
    UsbMachineTest::SetUp();
    plug();
    ASSERT_NE(device(), nullptr);
    ASSERT_TRUE(device()->hardware_initialised());
  }
};

TEST_F(FilterPins, WaveFiltersArePublishedFromTheParse) {
  EXPECT_FALSE(filter_path("WAVEOUT01").empty());
  EXPECT_FALSE(filter_path("WAVEIN01").empty());
  user::ks_client client;
  ASSERT_EQ(client.open_filter(filter_path("WAVEOUT01")), 0u);
  std::vector<std::uint8_t> format;
  // The result is a data-format header followed by an extensible wave format, which the copy below
  // reads past the header.
  ASSERT_EQ(client.intersect(0, pcm_range(16, 32, 44100), &format), 0u);
  ASSERT_EQ(format.size(), 104u);
  ks::wave_format_extensible wave;
  // The engine here runs at 44100 Hz with 32-bit containers holding 24 valid bits in stereo.
  std::memcpy(&wave, format.data() + sizeof(ks::ks_data_format), sizeof wave);
  EXPECT_EQ(wave.format.samples_per_sec, 44100u);
  EXPECT_EQ(wave.format.bits_per_sample, 32);
  EXPECT_EQ(wave.valid_bits_per_sample, 24);
  EXPECT_EQ(wave.format.channels, 2);
  // Nothing at a rate the engine does not run.
  EXPECT_NE(client.intersect(0, pcm_range(16, 32, 48000), &format), 0u);
}

TEST_F(FilterPins, PinRunsAndASecondPinIsRefusedAtAcquire) {
  const std::uint32_t no_sharing = 0;
  // Sharing is switched off through the device parameter, then the parameters are reloaded so the
  // engine sees it.
  ASSERT_EQ(device()->set_device_parameter("device_sharing", common::parameter_type_number,
                                           reinterpret_cast<const std::uint8_t*>(&no_sharing), 4),
            0u);
  device()->load_parameters(255);  // read at start, as a reset would
  user::ks_client first, second, third;
  const std::string path = filter_path("WAVEOUT01");
  ASSERT_EQ(first.open_filter(path), 0u);
  const auto format = user::ks_pcm_format(2, 44100, 32, 24);
  ASSERT_EQ(first.open_pin(0, format), 0u);
  // One instance per streaming pin of a filter.
  ks::ks_p_pin instances{{ks::propsetid_pin, ks::property_pin_cinstances, ks::property_type_get}, 0, 0};
  ks::ks_pin_cinstances count{};
  std::uint32_t returned = 0;
  ASSERT_EQ(first.property(&instances, sizeof instances, &count, sizeof count, &returned), 0u);
  // One pin may exist on the streaming pin and it is in use.
  EXPECT_EQ(count.possible_count, 1u);
  EXPECT_EQ(count.current_count, 1u);
  ASSERT_EQ(first.set_state(ks::ks_state::acquire), 0u);
  ASSERT_EQ(first.set_state(ks::ks_state::pause), 0u);
  ASSERT_EQ(first.set_state(ks::ks_state::run), 0u);
  std::uint64_t token = 0;
  // 441 frames of 2 channels by 4 bytes, which is 10 ms at 44100 Hz.
  std::vector<std::uint8_t> frame(441 * 8, 0x11);
  ASSERT_EQ(first.push(frame, &token), 0u);
  EXPECT_EQ(first.wait(token, 2000, nullptr), 0u);

  // Without sharing a second pin is refused when it acquires.
  ASSERT_EQ(second.open_filter(path), 0u);
  ASSERT_EQ(second.open_pin(0, format), 0u);
  // Opening the second pin works; only its acquire is refused, with the device-busy status mapped
  // to its Win32 code.
  EXPECT_EQ(second.set_state(ks::ks_state::acquire), win32_code_of(common::status_device_busy));
  // A format the engine does not carry cannot be set.
  ASSERT_EQ(third.open_filter(path), 0u);
  EXPECT_NE(third.open_pin(0, user::ks_pcm_format(2, 48000, 32, 24)), 0u);
  EXPECT_NE(third.open_pin(0, user::ks_pcm_format(2, 44100, 16, 16)), 0u);

  ASSERT_EQ(first.set_state(ks::ks_state::stop), 0u);
  // The stream went with the stop: now the second pin acquires.
  EXPECT_EQ(second.set_state(ks::ks_state::acquire), 0u);
}

// The topology flag is added so the node id is read; channel and the remaining fields stay zero.
ks::ks_node_property_audio_channel node_request(std::uint32_t id, std::uint32_t node, std::uint32_t flags) {
  ks::ks_node_property_audio_channel request{};
  request.node_property.property.set = ks::propsetid_audio;
  request.node_property.property.id = id;
  request.node_property.property.flags = flags | ks::property_type_topology;
  request.node_property.node_id = node;
  return request;
}

TEST_F(FilterPins, NodeAndPinProperties) {
  user::ks_client client;
  ASSERT_EQ(client.open_filter(filter_path("WAVEOUT01")), 0u);
  // The value is filled with a pattern so that the 0 read back for CPU resources shows the driver
  // wrote it.
  std::uint32_t value = 0x5A5A5A5A, returned = 0;
  auto volume = node_request(ks::property_audio_volumelevel, 4, ks::property_type_get);
  EXPECT_EQ(client.property(&volume, sizeof volume, &value, sizeof value, &returned),
            win32_code_of(common::status_unsuccessful));
  auto cpu = node_request(ks::property_audio_cpu_resources, 0, ks::property_type_get);
  value = 0x5A5A5A5A;
  // The request is sent at the size of a bare node property, without the channel field.
  EXPECT_EQ(client.property(&cpu, sizeof(ks::ks_node_property), &value, sizeof value, &returned), 0u);
  EXPECT_EQ(value, 0u);

  ASSERT_EQ(client.open_pin(0, user::ks_pcm_format(2, 44100, 32, 24)), 0u);
  ks::ks_property position{ks::propsetid_audio, ks::property_audio_position, ks::property_type_set};
  // Position is set and read back on the open pin, and both offsets must come back as set.
  ks::ks_audio_position set{1234, 5678}, got{};
  EXPECT_EQ(client.property(&position, sizeof position, &set, sizeof set, &returned, true), 0u);
  position.flags = ks::property_type_get;
  EXPECT_EQ(client.property(&position, sizeof position, &got, sizeof got, &returned, true), 0u);
  EXPECT_EQ(got.play_offset, 1234u);
  EXPECT_EQ(got.write_offset, 5678u);
}

// A wave output pin sets the application's end-of-stream event once the
// driver has taken the last frame of the stream.
TEST_F(FilterPins, WavePinsSignalTheEndOfTheStream) {
  namespace obj = platform::objects;
  user::handle event = 0;
  // A manual-reset event, created unsignalled, so it stays signalled once the driver sets it.
  ASSERT_EQ(obj::create_event("", obj::event_reset::manual, false, event), 0u);
  user::ks_client client;
  ASSERT_EQ(client.open_filter(filter_path("WAVEOUT01")), 0u);
  ASSERT_EQ(client.open_pin(0, user::ks_pcm_format(2, 44100, 32, 24)), 0u);
  ASSERT_EQ(client.enable_end_of_stream_event(event), 0u);
  ASSERT_EQ(client.set_state(ks::ks_state::run), 0u);
  const std::vector<std::uint8_t> frame(441 * 8, 0x11);
  std::uint64_t first = 0, last = 0;
  // A nonzero wait result shows the event is not yet set before any frame is pushed.
  EXPECT_NE(obj::wait_one(event, 0), 0u);
  ASSERT_EQ(client.push(frame, &first), 0u);
  // Only the second frame carries the end-of-stream flag, so the event must wait for that frame.
  ASSERT_EQ(client.push(frame, &last, ks::stream_header_optionsf_endofstream), 0u);
  ASSERT_EQ(client.wait(first, 2000, nullptr), 0u);
  ASSERT_EQ(client.wait(last, 2000, nullptr), 0u);
  EXPECT_EQ(obj::wait_one(event, 0), 0u);
  platform::close_handle(event);
}

// Basic support of the mute and volume nodes (wave out: 3 and 4, wave in:
// 0 and 1) tells their stepped ranges and defaults.
TEST_F(FilterPins, MuteAndVolumeNodesDescribeTheirSteppedRanges) {
  struct range_case {
    const char* filter;
    std::uint32_t node;
    std::uint32_t id;
    std::int32_t minimum;
    std::int32_t maximum;
    std::uint32_t step;
  };
  for (const range_case& c : {range_case{"WAVEOUT01", 3, ks::property_audio_mute, 0, 1, 1},
                              range_case{"WAVEOUT01", 4, ks::property_audio_volumelevel, -6553600, 0, 16384},
                              range_case{"WAVEIN01", 0, ks::property_audio_mute, 0, 1, 1},
                              range_case{"WAVEIN01", 1, ks::property_audio_volumelevel, -6553600, 0, 16384}}) {
    SCOPED_TRACE(std::string(c.filter) + " node " + std::to_string(c.node));
    user::ks_client client;
    ASSERT_EQ(client.open_filter(filter_path(c.filter)), 0u);
    auto request = node_request(c.id, c.node, ks::property_type_basicsupport);
    struct {
      ks::ks_property_description description;
      ks::ks_property_members_header ranges_header;
      ks::ks_property_stepping_long range;
      ks::ks_property_members_header defaults_header;
      std::int32_t default_value;
    } support{};
    // The layout must be 92 bytes with no padding, since the returned size must equal the whole
    // struct.
    static_assert(sizeof support == 92);
    std::uint32_t returned = 0;
    ASSERT_EQ(client.property(&request, sizeof request, &support, sizeof support, &returned), 0u);
    EXPECT_EQ(returned, sizeof support);
    EXPECT_EQ(support.description.access_flags, ks::property_type_get | ks::property_type_set);
    // Two member lists follow the description: the stepped range, then the default.
    EXPECT_EQ(support.description.members_list_count, 2u);
    EXPECT_EQ(support.ranges_header.members_flags, ks::property_member_stepped_ranges);
    EXPECT_EQ(support.range.signed_minimum, c.minimum);
    EXPECT_EQ(support.range.signed_maximum, c.maximum);
    EXPECT_EQ(support.range.stepping_delta, c.step);
    EXPECT_EQ(support.defaults_header.flags, ks::property_member_flag_default);
    EXPECT_EQ(support.default_value, 0);
  }
}

}  // namespace
}  // namespace usb_test
