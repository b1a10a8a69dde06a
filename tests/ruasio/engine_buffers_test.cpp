// The engine's buffers against the requests it sends: each interface's own
// slice of the masks with its byte length, the second interface joining the
// first's block, the engine's own buffers for a refusing interface, for an
// answer that leaves a channel out and for the dummy input, timer mode
// when no page came, and what release returns and closes.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/product_identity.h"
#include "common/sample_rates.h"
#include "platform/core/process.h"
#include "platform/registry/registry.h"
#include "ruasio/asio_stream_engine.h"
#include "tests/ruasio/asio_option.h"
#include "tests/ruasio/fake_interface.h"
#include "tests/support/machine_fixture.h"

namespace ruasio_test {
namespace {

// Frame count used by every request here. Expected byte lengths multiply it by the container size
// and by 2, e.g. 4 * 256 * 2 = 2048 for the output interface.
constexpr std::uint32_t frames = 256;

class EngineBuffers : public yelt::test::MachineTest {
 protected:
  // The call record carries a pointer to the fake kernel, so it is set here, before any test calls
  // open and hands &calls to fake_opener.
  EngineBuffers() { calls.kernel = &kernel; }

  // An output interface of 4 channels at 32-bit containers and an input
  // interface of 3 channels at 24-bit ones, so the dummy input is 3.
  void open(int refusing = -1) {
    // refusing picks which interfaces answer create with a nonzero result: 0 the output, 1 the
    // input, 2 both, and the default -1 neither.
    fake_interface_answers out, in;
    out.name = "Out";
    out.info.input_channels = 0;
    out.info.output_channels = 4;
    // The first test expects the engine to pick 0x4 from this mask and 0x2 from the input
    // interface's mask.
    out.info.sample_format_mask = 0x1 | 0x4;
    in.name = "In";
    in.info.input_channels = 3;
    in.info.output_channels = 0;
    in.info.sample_format_mask = 0x1 | 0x2;
    if (refusing == 0 || refusing == 2) out.create_result = 31;
    if (refusing == 1 || refusing == 2) in.create_result = 31;
    // The interfaces are given as Out then In, and the engine's create and release records follow
    // that order.
    engine = std::make_unique<AsioStreamEngine>(fake_opener({out, in}, &calls));
    ASSERT_EQ(engine->open_interfaces(nullptr), 0);
  }
  // Outputs 1 and 3, inputs 0, 2 and the dummy 3.
  common::stream_format host_format() const {
    common::stream_format f{};
    f.rate_bit = common::rate_bit_48000;
    f.buffer_length = frames;
    // Bits 1 and 3 select two of Out's four channels. The input mask selects 0, 2 and 3, and 3
    // lies past In's channels 0..2, so it is the dummy.
    f.output_mask[0] = 0b1010;
    f.input_mask[0] = 0b1101;
    // The counts match the masks' set bits, with the dummy included in the 3 inputs.
    f.output_channels = 2;
    f.input_channels = 3;
    return f;
  }
  // The kernel's ownership check and the release records hold 32-bit addresses, so pointers are
  // compared after truncation.
  static std::uint32_t address(void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }
  // True only when each of the given bytes is zero. It shows that buffers the engine supplies
  // itself start silent.
  static bool zeroed(void* p, std::size_t bytes) {
    auto* b = static_cast<std::uint8_t*>(p);
    return std::all_of(b, b + bytes, [](std::uint8_t v) { return v == 0; });
  }

  fake_direct_kernel kernel;
  fake_interface_calls calls;
  std::unique_ptr<AsioStreamEngine> engine;
  // The tables are indexed by channel. create_buffers fills them, and release must leave every
  // slot null.
  void* inputs[asio_max_channels] = {};
  void* outputs[asio_max_channels] = {};
};

TEST_F(EngineBuffers, EachInterfaceGetsItsSliceAndTheSecondJoinsTheFirstBlock) {
  open();
  ASSERT_EQ(engine->create_buffers(host_format(), inputs, outputs), 0);
  ASSERT_EQ(calls.creates.size(), 2u);
  // Each create record pairs the interface's name with the request it received.
  const auto& [out_name, out] = calls.creates[0];
  EXPECT_EQ(out_name, "Out");
  EXPECT_EQ(out.format.rate_bit, common::rate_bit_48000);
  EXPECT_EQ(out.format.sample_format_bit, 0x4u);
  EXPECT_EQ(out.format.output_channels, 2u);
  // Out receives only its own slice: output bits, and no input channels or mask.
  EXPECT_EQ(out.format.input_channels, 0u);
  EXPECT_EQ(out.format.output_mask[0], 0b1010);
  EXPECT_EQ(out.format.input_mask[0], 0);
  // 4-byte containers * 256 frames * 2 = 2048.
  EXPECT_EQ(out.format.buffer_length, 4 * frames * 2);  // bytes, not frames
  EXPECT_EQ(out.sync_mode, common::sync_mode_event);
  EXPECT_NE(out.event_handle, 0u);
  EXPECT_EQ(out.event_handle, engine->event());
  // The first interface is sent no block handle or page address, so it creates the block that the
  // second one joins.
  EXPECT_EQ(out.block_handle, 0u);
  EXPECT_EQ(out.page_address, 0u);

  const auto& [in_name, in] = calls.creates[1];
  EXPECT_EQ(in_name, "In");
  EXPECT_EQ(in.format.sample_format_bit, 0x2u);
  // With the dummy bit 3 cleared, 0b1101 becomes 0b101, which selects two device channels.
  EXPECT_EQ(in.format.input_channels, 2u);  // the dummy is no device channel
  EXPECT_EQ(in.format.input_mask[0], 0b101);
  EXPECT_EQ(in.format.output_channels, 0u);
  // 3-byte containers * 256 * 2 = 1536.
  EXPECT_EQ(in.format.buffer_length, 3 * frames * 2);
  EXPECT_EQ(in.event_handle, out.event_handle);
  // The second interface joins the block and page that the first one's create left in the kernel.
  EXPECT_EQ(in.block_handle, kernel.block_handle);
  EXPECT_EQ(in.page_address, kernel.page_address());

  // Each selected channel's buffer lies inside kernel memory of its interface's length.
  for (int c : {1, 3}) EXPECT_TRUE(kernel.owns(address(outputs[c]), 4 * frames * 2)) << c;
  for (int c : {0, 2}) EXPECT_TRUE(kernel.owns(address(inputs[c]), 3 * frames * 2)) << c;
  EXPECT_EQ(outputs[0], nullptr);
  ASSERT_NE(inputs[3], nullptr);
  // The dummy input has no device channel, so the engine gives it its own zeroed buffer of In's
  // length, 1536 bytes.
  EXPECT_TRUE(zeroed(inputs[3], 3 * frames * 2));
  EXPECT_EQ(engine->own_buffers(true).count(), 1u);
  EXPECT_TRUE(engine->own_buffers(true).test(3));
  EXPECT_TRUE(engine->sync().has_page());
  EXPECT_FALSE(engine->sync().timer_mode());
  // 256 * 10'100'000 / 48000 = 53866 after integer division.
  EXPECT_EQ(engine->sync().expected_period(), std::int64_t{frames} * 10'100'000 / 48000);

  // Addresses and the event are captured first, because release nulls the tables.
  const std::uint32_t out1 = address(outputs[1]), out3 = address(outputs[3]);
  const std::uint32_t in0 = address(inputs[0]), in2 = address(inputs[2]);
  const platform::handle event = engine->event();
  EXPECT_EQ(engine->release_buffers(inputs, outputs), 0);
  ASSERT_EQ(calls.releases.size(), 2u);
  EXPECT_EQ(calls.releases[0].first, "Out");
  // Release sends each interface back the addresses it handed out, in create order.
  EXPECT_EQ(calls.releases[0].second.output_buffers[1], out1);
  EXPECT_EQ(calls.releases[0].second.output_buffers[3], out3);
  EXPECT_EQ(calls.releases[1].first, "In");
  EXPECT_EQ(calls.releases[1].second.input_buffers[0], in0);
  EXPECT_EQ(calls.releases[1].second.input_buffers[2], in2);
  EXPECT_TRUE(std::all_of(std::begin(inputs), std::end(inputs), [](void* p) { return p == nullptr; }));
  EXPECT_TRUE(std::all_of(std::begin(outputs), std::end(outputs), [](void* p) { return p == nullptr; }));
  EXPECT_FALSE(engine->sync().has_page());
  // close_handle fails here because release has already closed the event.
  EXPECT_FALSE(platform::close_handle(event)) << "release closes the engine's event";
}

// Of 0x2, 0x100 and 0x80000000, only 0x2 is taken, so buffers use 3-byte containers: 3 * 256 * 2 =
// 1536.
TEST_F(EngineBuffers, ABitWithoutARowAboveAKnownOneIsPassedOver) {
  fake_interface_answers a;
  a.info.input_channels = 2;
  a.info.output_channels = 2;
  a.info.sample_format_mask = 0x2 | 0x100 | 0x80000000u;
  engine = std::make_unique<AsioStreamEngine>(fake_opener({a}, &calls));
  ASSERT_EQ(engine->open_interfaces(nullptr), 0);
  EXPECT_EQ(engine->channel_format(false, 0), 0x2u);
  common::stream_format f{};
  f.rate_bit = common::rate_bit_48000;
  f.buffer_length = frames;
  // input_mask stays zero from the value-initialisation, so only output channels 0 and 1 are
  // requested.
  f.output_mask[0] = 0b11;
  f.output_channels = 2;
  ASSERT_EQ(engine->create_buffers(f, inputs, outputs), 0);
  ASSERT_EQ(calls.creates.size(), 1u);
  EXPECT_EQ(calls.creates[0].second.format.sample_format_bit, 0x2u);
  EXPECT_EQ(calls.creates[0].second.format.buffer_length, 3 * frames * 2);
  EXPECT_EQ(engine->release_buffers(inputs, outputs), 0);
}

TEST_F(EngineBuffers, ARefusingInterfaceGetsTheEnginesOwnBuffers) {
  open(0);
  ASSERT_EQ(engine->create_buffers(host_format(), inputs, outputs), 0);
  ASSERT_EQ(calls.creates.size(), 2u);
  // The input interface creates the block itself.
  EXPECT_EQ(calls.creates[1].second.block_handle, 0u);
  EXPECT_TRUE(engine->sync().has_page());
  for (int c : {1, 3}) {
    ASSERT_NE(outputs[c], nullptr);
    // The replacement buffers lie outside kernel memory. Even a 1-byte span at their start is not
    // owned.
    EXPECT_FALSE(kernel.owns(address(outputs[c]), 1));
    EXPECT_TRUE(zeroed(outputs[c], 4 * frames * 2));
  }
  EXPECT_EQ(engine->own_buffers(false).count(), 2u);
  EXPECT_EQ(engine->release_buffers(inputs, outputs), 0);
  // Only In is asked to release. Engine-owned buffers for Out are freed locally, leaving none
  // afterwards.
  ASSERT_EQ(calls.releases.size(), 1u) << "own buffers are not sent back";
  EXPECT_EQ(calls.releases[0].first, "In");
  EXPECT_EQ(engine->own_buffers(false).count(), 0u);
}

TEST_F(EngineBuffers, AnAnswerThatLeavesAChannelOutIsReturnedAndReplaced) {
  // kernel.drop_every = 2 makes Out's answer omit a channel buffer.
  kernel.drop_every = 2;  // the Out interface's second channel gets none
  open();
  ASSERT_EQ(engine->create_buffers(host_format(), inputs, outputs), 0);
  ASSERT_GE(calls.releases.size(), 1u);
  EXPECT_EQ(calls.releases[0].first, "Out");
  // The incomplete answer is returned to Out with the buffers it did hand out, and both of Out's
  // channels then use engine buffers.
  EXPECT_NE(calls.releases[0].second.output_buffers[1], 0u);
  for (int c : {1, 3}) EXPECT_TRUE(engine->own_buffers(false).test(c)) << c;
  // Input buffers may come from either source here. Whichever is present must read all zero.
  for (int c : {0, 2})
    if (inputs[c] != nullptr) {
      EXPECT_TRUE(zeroed(inputs[c], 3 * frames * 2));
    }
  // The result of this release is not checked. It only tears the engine down.
  engine->release_buffers(inputs, outputs);
}

TEST_F(EngineBuffers, WithoutAPageTheEngineRunsOnItsTimerAndStillClosesItsEvent) {
  // Both interfaces refuse, so no page exists and the engine falls back to its timer.
  open(2);
  ASSERT_EQ(engine->create_buffers(host_format(), inputs, outputs), 0);
  EXPECT_TRUE(engine->sync().timer_mode());
  // 256 * 1000 / 48000 = 5 ms after integer division.
  EXPECT_EQ(engine->sync().timer_period_ms(), frames * 1000 / 48000);
  EXPECT_EQ(engine->own_buffers(false).count(), 2u);
  // Inputs 0, 2 and the dummy 3 all use engine buffers, as do outputs 1 and 3.
  EXPECT_EQ(engine->own_buffers(true).count(), 3u);
  EXPECT_EQ(engine->prime(), 0);
  EXPECT_EQ(engine->enable(), 0);
  EXPECT_EQ(engine->disable(), 0);
  const platform::handle event = engine->event();
  ASSERT_NE(event, 0u);
  EXPECT_EQ(engine->release_buffers(inputs, outputs), 0);
  // No interface created buffers, so none is asked to release. Release still leaves timer mode and
  // closes the event.
  EXPECT_TRUE(calls.releases.empty());
  EXPECT_FALSE(engine->sync().timer_mode());
  EXPECT_FALSE(platform::close_handle(event)) << "the timer road's event does not leak";
}

TEST_F(EngineBuffers, PollingSendsNoEventToTheKernel) {
  // In polling mode the create request carries the polling mode and a zero event handle.
  set_asio_option("sync_mode", common::sync_mode_polling);
  open();
  ASSERT_EQ(engine->create_buffers(host_format(), inputs, outputs), 0);
  ASSERT_EQ(calls.creates.size(), 2u);
  EXPECT_EQ(calls.creates[0].second.sync_mode, common::sync_mode_polling);
  EXPECT_EQ(calls.creates[0].second.event_handle, 0u);
  EXPECT_NE(engine->event(), 0u) << "its own, for its pauses and for disable";
  engine->release_buffers(inputs, outputs);
}

TEST_F(EngineBuffers, NullTablesAndUnknownRatesAreRefused) {
  open();
  // A null input table is refused with engine_error_null_argument.
  EXPECT_EQ(engine->create_buffers(host_format(), nullptr, outputs), engine_error_null_argument);
  common::stream_format f = host_format();
  // 0x3 is a rate_bit value the engine refuses with engine_error_invalid_parameter.
  f.rate_bit = 0x3;
  EXPECT_EQ(engine->create_buffers(f, inputs, outputs), engine_error_invalid_parameter);
  // Both refusals happen before any interface is asked to create.
  EXPECT_TRUE(calls.creates.empty());
}

}  // namespace
}  // namespace ruasio_test
