// The engine's device side over fake interfaces: summed channels with the
// dummy input, names, formats, limits, latencies, the clock's name, the
// current format, input monitoring and the host's rate.

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>
#include <string>

#include "common/product_identity.h"
#include "common/sample_rates.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "platform/registry/registry.h"
#include "ruaudapi/device_reset_monitor.h"
#include "ruasio/asio_stream_engine.h"
#include "tests/ruasio/fake_interface.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/machine_fixture.h"

namespace ruasio_test {
namespace {

class Engine : public yelt::test::MachineTest {
 protected:
  // Each call builds a fresh engine over the given answers. calls is not cleared between opens.
  AsioStreamEngine& open(std::vector<fake_interface_answers> answers) {
    engine = std::make_unique<AsioStreamEngine>(fake_opener(std::move(answers), &calls));
    // EXPECT rather than ASSERT, so the helper can still return the engine.
    EXPECT_EQ(engine->open_interfaces(nullptr), 0);
    return *engine;
  }
  // Fills the buffer with 'x' and checks that the 8 bytes past the name field stay untouched. It
  // returns the text up to its terminator and, through format, the bit channel_name returns.
  std::string name(bool input, int index, std::uint32_t* format = nullptr) {
    char text[asio_channel_name_size + 8];
    std::memset(text, 'x', sizeof text);
    const std::uint32_t bit = engine->channel_name(input, index, text);
    if (format != nullptr) *format = bit;
    EXPECT_EQ(std::string(text + asio_channel_name_size, 8), std::string(8, 'x')) << "wrote past the name field";
    return text;
  }
  // One interface at 48000 that also offers 44100.
  void open_at_48000_of_two_rates() {
    auto a = with_channels(2, 2);
    a.info.rate_mask = common::rate_bit_44100 | common::rate_bit_48000;
    a.format.format.answer_rate = 48000;
    open({a});
  }
  // Every other answer field keeps its default.
  static fake_interface_answers with_channels(std::uint32_t inputs, std::uint32_t outputs) {
    fake_interface_answers a;
    a.info.input_channels = inputs;
    a.info.output_channels = outputs;
    return a;
  }

  fake_interface_calls calls;
  std::unique_ptr<AsioStreamEngine> engine;
};

// Three inputs are shown as four, with the dummy at index 3. The dummy is named as input 04 and
// reports the same 0x4 format as the real channels.
TEST_F(Engine, ThreeInputsShowFourWithTheDummyNamedAsTheNextInput) {
  auto a = with_channels(3, 2);
  a.info.sample_format_mask = 0x1 | 0x4;
  open({a});
  const common::device_info& info = engine->aggregate_info();
  EXPECT_EQ(info.input_channels, 4u);
  EXPECT_EQ(info.output_channels, 2u);
  EXPECT_EQ(engine->dummy_input(), 3);
  std::uint32_t format = 0;
  EXPECT_EQ(name(true, 0, &format), "M9v In 01");
  EXPECT_EQ(format, 0x4u);
  EXPECT_EQ(name(true, 3, &format), "M9v In 04");
  EXPECT_EQ(format, 0x4u);
  EXPECT_EQ(engine->channel_format(true, 3), 0x4u);
  EXPECT_EQ(name(false, 1), "M9v Out 02");
  // Output index 2 is past the two outputs, and index -1 is out of range on the input side, so
  // both give the placeholder name.
  EXPECT_EQ(name(false, 2), "? ? ?");
  EXPECT_EQ(name(true, -1), "? ? ?");
}

TEST_F(Engine, ChannelsAreNumberedAcrossTheDevicesInterfaces) {
  auto first = with_channels(2, 2);
  auto second = with_channels(2, 0);
  second.name = "Second";
  second.info.sample_format_mask = 0x8;
  second.info.rate_mask = 0x20;
  open({first, second});
  const common::device_info& info = engine->aggregate_info();
  EXPECT_EQ(info.input_channels, 4u);
  // The aggregate masks join the second interface's 0x20 and 0x8 with the first's defaults.
  EXPECT_EQ(info.rate_mask, 0x26u);
  EXPECT_EQ(info.sample_format_mask, 0xCu);
  std::uint32_t format = 0;
  // Named after the device's first interface.
  EXPECT_EQ(name(true, 2, &format), "M9v In 03");
  EXPECT_EQ(format, 0x8u);
}

TEST_F(Engine, NamesStayWithinTheFieldAndKeepTheirNumbers) {
  auto a = with_channels(300, 301);
  a.name = std::string(40, 'N');
  open({a});
  const common::device_info& info = engine->aggregate_info();
  // 300 inputs and 301 outputs are both capped at 256, and these counts leave no dummy.
  EXPECT_EQ(info.input_channels, 256u);
  EXPECT_EQ(info.output_channels, 256u);
  EXPECT_EQ(engine->dummy_input(), 0);
  // The name is cut so the number survives within 31 characters: 24 + " Out 99" (7) = 31, and 23 +
  // " Out 100" (8) = 31. The input name keeps 24 characters before " In 09".
  EXPECT_EQ(name(false, 98), std::string(24, 'N') + " Out 99");
  EXPECT_EQ(name(false, 99), std::string(23, 'N') + " Out 100");
  EXPECT_EQ(name(false, 255), std::string(23, 'N') + " Out 256");
  EXPECT_EQ(name(true, 8), std::string(24, 'N') + " In 09");

  // 255 inputs gain the dummy and reach 256, named In 256.
  auto odd = with_channels(255, 0);
  open({odd});
  EXPECT_EQ(engine->aggregate_info().input_channels, 256u);
  EXPECT_EQ(name(true, 255), "M9v In 256");
}

TEST_F(Engine, ADeviceThatNamesItsChannelsIsAskedFirst) {
  auto a = with_channels(2, 2);
  // A zero channel_result makes the device's own channel name be used, after the interface name.
  a.channel_result = 0;
  a.channel = "Guitar";
  open({a});
  EXPECT_EQ(name(true, 1), "M9v Guitar");
  auto cut = with_channels(2, 2);
  cut.channel_result = 0;
  cut.name = std::string(30, 'D');
  cut.channel = "Microphone left";
  open({cut});
  // 15 characters + " Microphone left" (16) = 31, so the interface name is cut rather than the
  // channel name.
  EXPECT_EQ(name(true, 0), std::string(15, 'D') + " Microphone left");
}

TEST_F(Engine, InterfacesWithoutAKnownSampleFormatAreNotKept) {
  auto unknown = with_channels(2, 2);
  // An interface whose only bit is 0x100 is dropped, leaving one. Opening again is refused.
  unknown.info.sample_format_mask = 0x100;
  open({unknown, with_channels(2, 2)});
  EXPECT_EQ(engine->interface_count(), 1u);
  EXPECT_EQ(engine->open_interfaces(nullptr), engine_error_already_open);
}

TEST_F(Engine, LimitsCombineTheAnsweringInterfaces) {
  auto two = with_channels(2, 2);
  two.limits = {0, 2, 48, 1920, 0};
  auto three = with_channels(2, 2);
  three.limits = {0, 3, 96, 960, 0};
  auto silent = with_channels(2, 2);
  silent.limits_result = 31;
  open({two, three, silent});
  std::uint32_t g = 0, minimum = 0, maximum = 0;
  ASSERT_EQ(engine->buffer_limits(common::rate_bit_48000, g, minimum, maximum), 0);
  // Granularities 2 and 3 combine to 6, a multiple of both. The minimum is the larger of 48 and
  // 96, and the maximum the smaller of 1920 and 960. The interface that fails the limits call is
  // ignored.
  EXPECT_EQ(g, 6u);
  EXPECT_EQ(minimum, 96u);
  EXPECT_EQ(maximum, 960u);
  open({silent});
  // With only a failing interface there are no limits, so the call fails.
  EXPECT_NE(engine->buffer_limits(common::rate_bit_48000, g, minimum, maximum), 0);
}

TEST_F(Engine, LatenciesTakeTheLargestWithTheExtra) {
  auto a = with_channels(2, 2);
  a.latencies = {100, 200, 5, 7};
  auto b = with_channels(2, 2);
  b.latencies = {150, 120, 0, 0};
  auto failing = with_channels(2, 2);
  failing.latency_result = 50;
  failing.latencies = {9999, 9999, 0, 0};
  open({a, b, failing});
  std::uint32_t in = 0, out = 0;
  engine->latencies(in, out);
  // Each interface's extra is added before the largest is taken: input max(100 + 5, 150) = 150,
  // output max(200 + 7, 120) = 207. The failing interface's 9999s are ignored.
  EXPECT_EQ(in, 150u);
  EXPECT_EQ(out, 207u);
  open({failing});
  engine->latencies(in, out);
  EXPECT_EQ(in, 0u);
  EXPECT_EQ(out, 0u);
}

TEST_F(Engine, ClockNameIsUndefinedUnlessTheSourceCanBeRead) {
  char text[asio_channel_name_size];
  auto a = with_channels(2, 2);
  open({a});
  engine->clock_name(text);
  // With the default answers the clock is named "Internal".
  EXPECT_STREQ(text, "Internal");
  a.clock_source = 0;
  open({a});
  engine->clock_name(text);
  // Clock source 0, or a failed name read, gives "Undefined".
  EXPECT_STREQ(text, "Undefined");
  a.clock_source = 1;
  a.clock_name_result = 31;
  open({a});
  engine->clock_name(text);
  EXPECT_STREQ(text, "Undefined");
  a.clock_name_result = 0;
  a.clock_name = std::string(63, 'c');
  open({a});
  engine->clock_name(text);
  // A 63-character clock name is cut to 31.
  EXPECT_EQ(std::string(text), std::string(31, 'c'));
}

TEST_F(Engine, CurrentFormatSumsTheInterfaces) {
  auto a = with_channels(2, 2);
  a.format.format.answer_rate = 48000;
  a.format.format.answer_input_channels = 2;
  a.format.format.answer_output_channels = 2;
  auto b = a;
  b.format.format.answer_rate = 44100;
  open({a, b});
  common::stream_format_request current{};
  ASSERT_EQ(engine->check_formats(current), 0);
  // The rates of the two interfaces are joined (44100 | 48000), and the input channels are summed
  // (2 + 2).
  EXPECT_EQ(current.format.rate_bit, common::rate_bit_44100 | common::rate_bit_48000);
  EXPECT_EQ(current.format.answer_input_channels, 4u);
  b.format_result = 31;
  open({a, b});
  // One failing interface makes the whole call return its code, with the record cleared.
  EXPECT_EQ(engine->check_formats(current), 31);
  EXPECT_EQ(current.format.rate_bit, 0u);
  EXPECT_EQ(current.format.answer_input_channels, 0u);
  open({});
  // With no interfaces there is no current format.
  EXPECT_NE(engine->check_formats(current), 0);
}

TEST_F(Engine, InputMonitoringGoesToTheDeviceWithChannelsOfItsOwn) {
  open({with_channels(2, 2), with_channels(2, 2)});
  EXPECT_EQ(engine->input_monitor(3, 1, 7, 1, 0), 0);
  // The call reaches the device once, with its arguments unchanged.
  EXPECT_EQ(calls.monitors, std::vector<std::vector<int>>({{3, 1, 7, 1, 0}}));
  EXPECT_EQ(engine->input_monitor(4, 0, 7, 1, 0), -1);
}

TEST_F(Engine, HostsRateReachesTheDeviceWithAStagedResetUnlessLocked) {
  // The test's clock runs scaled by 200 while the staged reset waits.
  yelt::test::ScopedScaledClock fast(200);
  open_at_48000_of_two_rates();
  EXPECT_EQ(engine->apply_rate(common::rate_bit_48000), 0);
  // Neither the current rate nor a rate the device doesn't offer sets anything.
  EXPECT_EQ(engine->apply_rate(common::rate_bit_96000), 0);  // not offered
  EXPECT_TRUE(calls.rates_set.empty());
  EXPECT_EQ(engine->apply_rate(common::rate_bit_44100), 0);
  EXPECT_EQ(calls.rates_set, std::vector<std::uint32_t>({common::rate_bit_44100}));
  // Only a rate that is offered and different is set, after the reset has been staged through 1, 2
  // and 3.
  EXPECT_EQ(calls.stages, std::vector<std::uint32_t>({1, 2, 3}));

  platform::scoped_reg_key key;
  ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine, common::asio_driver_key,
                                     platform::registry::key_all_access, key.out()),
            0u);
  // With lock_sr set to 1 under the driver key, apply_rate still returns 0 but sets no rate.
  ASSERT_EQ(platform::reg_set_dword(key.get(), "lock_sr", 1), 0u);
  EXPECT_EQ(engine->apply_rate(common::rate_bit_44100), 0);
  EXPECT_EQ(calls.rates_set.size(), 1u);
}

TEST_F(Engine, ARateChangeWhileAnotherHoldsTheResetGivesUpWithoutStaging) {
  yelt::test::ScopedScaledClock fast(200);
  open_at_48000_of_two_rates();
  std::promise<void> held, done;
  // The holder thread takes the named reset mutex and keeps it until done is set.
  std::thread holder([&] {
    platform::handle mutex = 0;
    ASSERT_EQ(platform::objects::create_mutex(DeviceResetMonitor::reset_mutex_name(), true, mutex), 0u);
    held.set_value();
    done.get_future().wait();
    platform::objects::release_mutex(mutex);
    platform::close_handle(mutex);
  });
  // Waiting on held ensures the mutex is owned before apply_rate tries to take it.
  held.get_future().wait();
  // Failing to take the reset lock returns engine_error_lock_failed before any stage runs.
  EXPECT_EQ(engine->apply_rate(common::rate_bit_44100), engine_error_lock_failed);
  EXPECT_TRUE(calls.stages.empty());
  // Releasing the holder only after the checks keeps the mutex held throughout apply_rate.
  done.set_value();
  holder.join();
}

}  // namespace
}  // namespace ruasio_test
