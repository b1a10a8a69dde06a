// The driver object against a fake engine: buffer sizes, init, every
// operation in every state, buffer creation and its refusals, rates.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <thread>

#include "common/product_identity.h"
#include "common/sample_rates.h"
#include "platform/core/clock.h"
#include "platform/core/thread.h"
#include "platform/registry/registry.h"
#include "ruasio/asio_error_texts.h"
#include "ruasio/asio_settings_channel.h"
#include "ruasio/buffer_size_rule.h"
#include "tests/ruasio/driver_fixture.h"
#include "tests/support/child_process.h"

namespace ruasio_test {
namespace {

// Stored buffer times are in tenths of a millisecond: 50 at 48000 gives 5.0 ms, that is 240
// samples. The minimum is half the kernel's minimum, but never less than one 1 ms packet: 48
// samples at 48000, 45 at 44100 (44.1 rounded up). The maximum is half the kernel's maximum (1920
// gives 960). Preferred is clamped between the two.
TEST(BufferSizeOffer, HalvesTheKernelsLimitsAndNeverOffersLessThanOnePacket) {
  struct row {
    const char* what;
    std::optional<kernel_buffer_limits> limits;
    std::uint32_t stored;
    std::uint32_t rate;
    buffer_size_offer expected;
  };
  // In the last two rows the minimum rounds up to the granularity (32 to 36, 100 to 105), while
  // the maximum and preferred round down (1000 to 994, 240 to 238). An unstored time is clamped up
  // to the minimum, a huge one down to the maximum.
  const row rows[] = {
      {"5.0 ms at 48000", kernel_buffer_limits{1, 48, 1920}, 50, 48000, {48, 960, 240, 1}},
      {"5.0 ms at 44100", kernel_buffer_limits{1, 48, 1920}, 50, 44100, {45, 960, 221, 1}},
      {"fallback limits", std::nullopt, 50, 48000, {54, 480, 240, 6}},
      {"huge stored time", kernel_buffer_limits{1, 48, 1920}, 0xFFFFFFFF, 48000, {48, 960, 960, 1}},
      {"nothing stored", kernel_buffer_limits{1, 48, 1920}, 0, 48000, {48, 960, 48, 1}},
      {"granularity 0 counts as 1", kernel_buffer_limits{0, 48, 1920}, 50, 48000, {48, 960, 240, 1}},
      {"a multiple rises by one granularity", kernel_buffer_limits{6, 24, 960}, 10, 32000, {36, 480, 36, 6}},
      {"preferred lowered to the granularity", kernel_buffer_limits{7, 200, 2000}, 50, 48000, {105, 994, 238, 7}},
  };
  for (const row& r : rows) {
    // The kernel limits are optional; without them the fixed fallback sizes are offered.
    const buffer_size_offer got = offer_buffer_sizes(r.limits, r.stored, r.rate);
    EXPECT_EQ(got.minimum, r.expected.minimum) << r.what;
    EXPECT_EQ(got.maximum, r.expected.maximum) << r.what;
    EXPECT_EQ(got.preferred, r.expected.preferred) << r.what;
    EXPECT_EQ(got.granularity, r.expected.granularity) << r.what;
  }
}

// 44100.4 still maps to the 44100 bit while 47999 maps to none. NaN, infinity, negative, zero and
// out-of-range rates all give 0.
TEST(RateBits, OnlyFiniteRatesOfTheTableHaveABit) {
  const std::pair<double, std::uint32_t> rows[] = {
      {48000.0, common::rate_bit_48000},
      {44100.4, common::rate_bit_44100},
      {96000.0, common::rate_bit_96000},
      {47999.0, 0},
      {-48000.0, 0},
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), 0},
      {1e300, 0},
      {0.0, 0},
  };
  for (const auto& [rate, bit] : rows) EXPECT_EQ(rate_bit_of(rate), bit) << rate;
}

// The second init is refused but changes nothing: the state stays 1 and only one engine was ever
// made.
TEST_F(DriverTest, InitTwiceKeepsTheFirstState) {
  auto driver = make_driver();
  EXPECT_EQ((*driver)->init(nullptr), ASIOTrue);
  EXPECT_EQ((*driver)->init(nullptr), ASIOFalse);
  EXPECT_EQ((*driver)->state(), 1);
  EXPECT_EQ(engine->engines, 1);
}

// Each row fails init at a different step: opening the device, the format check, or finding a
// current rate. Each must undo what was built before that step.
TEST_F(DriverTest, FailedInitLeavesNoEngineAndAnotherInitMayFollow) {
  struct row {
    const char* what;
    int open_answer;
    int format_answer;
    std::uint32_t current_rates;
  };
  const row rows[] = {
      {"no device", 2, 0, common::rate_bit_48000},
      {"format check fails", 0, 31, common::rate_bit_48000},
      {"no current rate", 0, 0, 0},
  };
  for (const row& r : rows) {
    engine = std::make_shared<fake_engine_record>();
    engine->open_answer = r.open_answer;
    engine->format_answer = r.format_answer;
    engine->current_rates = r.current_rates;
    auto driver = make_driver();
    EXPECT_EQ((*driver)->init(nullptr), ASIOFalse) << r.what;
    EXPECT_EQ(error_text(driver->driver), "Error initializing ASIO driver.") << r.what;
    EXPECT_EQ((*driver)->state(), 0) << r.what;
    // Its interfaces closed, its reset watcher gone with them.
    EXPECT_EQ(engine->closed, 1) << r.what;
    EXPECT_EQ(engine->destroyed, 1) << r.what;
    EXPECT_EQ(engine->handler, nullptr) << r.what;

    // The failures are cleared on the same engine record. A second init on the same driver must
    // succeed with exactly one live engine.
    engine->open_answer = engine->format_answer = 0;
    engine->current_rates = common::rate_bit_48000;
    EXPECT_EQ((*driver)->init(nullptr), ASIOTrue) << r.what;
    EXPECT_EQ(engine->engines - engine->destroyed, 1) << r.what;
  }
}

// The stored rate is 48000, but the device currently runs only at 44100. init takes the device's
// rate and overwrites the stored one.
TEST_F(DriverTest, InitTakesTheDevicesRateWhenTheStoredOneIsNotCurrent) {
  AsioSettingsChannel settings;
  ASSERT_EQ(settings.write(asio_setting_sample_rate, 48000), 0);
  engine->current_rates = common::rate_bit_44100;
  auto driver = make_driver();
  ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
  double rate = 0;
  EXPECT_EQ((*driver)->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 44100.0);
  EXPECT_EQ(settings.read(asio_setting_sample_rate), 44100u);
  // Both rates of the device stay offered without the lock option.
  EXPECT_EQ((*driver)->canSampleRate(48000.0), ASE_OK);
  EXPECT_EQ((*driver)->canSampleRate(96000.0), ASE_NoClock);
}

// With lock_sr set, only the current rate (48000 by default) is offered, and setSampleRate refuses
// any other.
TEST_F(DriverTest, LockOptionOffersOnlyTheCurrentRate) {
  platform::scoped_reg_key key;
  ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine, common::asio_driver_key,
                                     platform::registry::key_all_access, key.out()),
            0u);
  ASSERT_EQ(platform::reg_set_dword(key.get(), "lock_sr", 1), 0u);
  auto driver = make_driver();
  ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
  EXPECT_EQ((*driver)->canSampleRate(48000.0), ASE_OK);
  EXPECT_EQ((*driver)->canSampleRate(44100.0), ASE_NoClock);
  EXPECT_EQ((*driver)->setSampleRate(44100.0), ASE_NoClock);
}

TEST_F(DriverTest, BufferSizesAndLatenciesComeFromTheKernelsLimits) {
  auto driver = make_driver();
  ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
  std::int32_t in = 0, out = 0;
  // Latencies ask for the sizes first.
  ASSERT_EQ((*driver)->getLatencies(&in, &out), ASE_OK);
  // The expected values are the preferred size of 240 plus each direction's engine latency.
  EXPECT_EQ(in, 240 + 10);
  EXPECT_EQ(out, 240 + 20);
  std::int32_t minimum, maximum, preferred, granularity;
  ASSERT_EQ((*driver)->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
  EXPECT_EQ(std::vector<std::int32_t>({minimum, maximum, preferred, granularity}),
            std::vector<std::int32_t>({48, 960, 240, 1}));
  // With the limits query failing, the sizes fall back to those of the "fallback limits" row.
  engine->limits_answer = 31;
  ASSERT_EQ((*driver)->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
  EXPECT_EQ(std::vector<std::int32_t>({minimum, maximum, preferred, granularity}),
            std::vector<std::int32_t>({54, 480, 240, 6}));
  // Any null output pointer is refused with ASE_InvalidParameter.
  EXPECT_EQ((*driver)->getBufferSize(nullptr, &maximum, &preferred, &granularity), ASE_InvalidParameter);
  // The largest latency a host can be told.
  engine->input_latency = INT32_MAX;
  // The sum with INT32_MAX stays at INT32_MAX instead of overflowing.
  ASSERT_EQ((*driver)->getLatencies(&in, &out), ASE_OK);
  EXPECT_EQ(in, INT32_MAX);
}

// Every operation in every state, with the text it leaves.
TEST_F(DriverTest, EveryOperationInEveryState) {
  using op = std::function<ASIOError(AsioDriver*)>;
  // Output variables shared by every lambda; the values are not checked, only the results and
  // texts.
  std::int32_t a, b, c, d;
  double rate = 0;
  ASIOClockSource clocks[2];
  ASIOSamples position;
  ASIOTimeStamp stamp;
  // The order of this table must match the rows of the expected table below.
  const std::pair<const char*, op> operations[] = {
      {"getChannels", [&](AsioDriver* x) { return x->getChannels(&a, &b); }},
      {"getLatencies", [&](AsioDriver* x) { return x->getLatencies(&a, &b); }},
      {"getBufferSize", [&](AsioDriver* x) { return x->getBufferSize(&a, &b, &c, &d); }},
      {"canSampleRate", [&](AsioDriver* x) { return x->canSampleRate(48000.0); }},
      {"getSampleRate", [&](AsioDriver* x) { return x->getSampleRate(&rate); }},
      {"setSampleRate", [&](AsioDriver* x) { return x->setSampleRate(48000.0); }},
      {"getClockSources", [&](AsioDriver* x) { a = 2; return x->getClockSources(clocks, &a); }},
      {"setClockSource", [&](AsioDriver* x) { return x->setClockSource(0); }},
      {"getSamplePosition", [&](AsioDriver* x) { return x->getSamplePosition(&position, &stamp); }},
      {"getChannelInfo", [&](AsioDriver* x) { ASIOChannelInfo i{0, ASIOTrue}; return x->getChannelInfo(&i); }},
      {"createBuffers", [&](AsioDriver* x) { return create_buffers(x); }},
      {"disposeBuffers", [&](AsioDriver* x) { return x->disposeBuffers(); }},
      {"start", [&](AsioDriver* x) { return x->start(); }},
      {"stop", [&](AsioDriver* x) { return x->stop(); }},
      {"future 9", [&](AsioDriver* x) { return x->future(kAsioCanInputMonitor, nullptr); }},
      {"outputReady", [&](AsioDriver* x) { return x->outputReady(); }},
  };
  // Notable cells: getSamplePosition and stop answer OK in every state, createBuffers only in
  // state 1 and start only in state 2. future answers ASE_SUCCESS, and outputReady is never
  // present.
  constexpr ASIOError no = ASE_NotPresent, ok = ASE_OK, bad = ASE_InvalidMode;
  const char* no_devices = "No compatible devices found.";
  const char* none = "No ASIO Error.";
  const char* allocation = "Unexpected allocate memory request.";
  struct expectation {
    ASIOError result;
    const char* text;
  };
  // By operation, then by state 0..3.
  const expectation expected[][4] = {
      {{no, no_devices}, {ok, none}, {ok, none}, {ok, none}},
      {{no, no_devices}, {ok, none}, {ok, none}, {ok, none}},
      {{no, no_devices}, {ok, none}, {ok, none}, {ok, none}},
      {{no, no_devices}, {ok, none}, {ok, none}, {ok, none}},
      {{no, no_devices}, {ok, none}, {ok, none}, {ok, none}},
      {{no, no_devices}, {ok, none}, {ok, none}, {ok, none}},
      {{no, no_devices}, {ok, none}, {ok, none}, {ok, none}},
      {{no, no_devices}, {ok, none}, {ok, none}, {ok, none}},
      {{ok, none}, {ok, none}, {ok, none}, {ok, none}},
      {{no, no_devices}, {ok, none}, {ok, none}, {ok, none}},
      {{bad, allocation}, {ok, none}, {bad, allocation}, {bad, allocation}},
      {{no, no_devices}, {ok, none}, {ok, none}, {ok, none}},
      {{no, none}, {no, none}, {ok, none}, {no, none}},
      {{ok, none}, {ok, none}, {ok, none}, {ok, none}},
      {{ASE_SUCCESS, none}, {ASE_SUCCESS, none}, {ASE_SUCCESS, none}, {ASE_SUCCESS, none}},
      {{no, none}, {no, none}, {no, none}, {no, none}},
  };
  // Keeps the two tables the same length, so a new operation without expectations fails to
  // compile.
  static_assert(std::size(expected) == std::size(operations));
  // Each cell uses a new driver brought to its state, so one operation never changes the state the
  // next one sees.
  for (std::size_t o = 0; o < std::size(operations); ++o) {
    for (int state = 0; state < 4; ++state) {
      auto driver = make_driver();
      bring_to(driver->driver, state);
      EXPECT_EQ(operations[o].second(driver->driver), expected[o][state].result)
          << operations[o].first << " in state " << state;
      EXPECT_EQ(error_text(driver->driver), expected[o][state].text) << operations[o].first << " in state " << state;
    }
  }
}

// Every refusal must come before the driver leaves state 1 or asks the engine for buffers.
TEST_F(DriverTest, CreateBuffersRefusesBadRequestsBeforeChangingState) {
  auto driver = make_driver();
  ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
  ASIOBufferInfo one[1] = {{ASIOTrue, 0, {}}};
  struct row {
    const char* what;
    ASIOBufferInfo* infos;
    std::int32_t count;
    std::int32_t size;
    ASIOCallbacks* callbacks;
  };
  // For 0x20000000 samples, 4 bytes per sample times two halves is 0x100000000 bytes, one more
  // than 32 bits hold.
  const row rows[] = {
      {"null infos", nullptr, 1, 240, &host.callbacks},
      {"null callbacks", one, 1, 240, nullptr},
      {"no channels", one, 0, 240, &host.callbacks},
      {"negative count", one, -1, 240, &host.callbacks},
      {"size 0", one, 1, 0, &host.callbacks},
      {"negative size", one, 1, -240, &host.callbacks},
      {"double buffer beyond 32 bits", one, 1, 0x20000000, &host.callbacks},
  };
  for (const row& r : rows) {
    EXPECT_EQ((*driver)->createBuffers(r.infos, r.count, r.size, r.callbacks), ASE_InvalidParameter) << r.what;
    EXPECT_EQ((*driver)->state(), 1) << r.what;
  }
  EXPECT_EQ(engine->created, 0);
}

// Unlike the refusals above, these requests are only found wrong after the driver has moved to
// state 2, and it stays stuck there.
TEST_F(DriverTest, ChannelsThatDoNotAddUpLeaveTheDriverInStateTwo) {
  struct row {
    const char* what;
    std::vector<ASIOBufferInfo> infos;
  };
  const row rows[] = {
      {"input beyond the count", {{ASIOTrue, 2, {}}}},
      {"negative output", {{ASIOFalse, -1, {}}}},
      {"channel named twice", {{ASIOFalse, 1, {}}, {ASIOFalse, 1, {}}}},
  };
  for (const row& r : rows) {
    auto driver = make_driver();
    ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
    auto infos_copy = r.infos;
    EXPECT_EQ((*driver)->createBuffers(infos_copy.data(), static_cast<std::int32_t>(infos_copy.size()), 240,
                                        &host.callbacks),
              ASE_InvalidMode)
        << r.what;
    EXPECT_EQ((*driver)->state(), 2) << r.what;
    // The host has to release the driver now.
    EXPECT_EQ((*driver)->disposeBuffers(), ASE_InvalidMode) << r.what;
    EXPECT_EQ(create_buffers(driver->driver), ASE_InvalidMode) << r.what;
    EXPECT_EQ(error_text(driver->driver), "Unexpected allocate memory request.") << r.what;
  }
}

// The masks hold one bit per requested channel: channels 0 and 1 give 0x3, at the default rate of
// 48000.
TEST_F(DriverTest, CreatedBuffersAreZeroedHalvesOfTheEnginesDoubleBuffers) {
  auto driver = make_driver();
  ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
  ASSERT_EQ(create_buffers(driver->driver, 240), ASE_OK);
  EXPECT_EQ(engine->last_format.rate_bit, common::rate_bit_48000);
  EXPECT_EQ(engine->last_format.buffer_length, 240u);
  EXPECT_EQ(engine->last_format.input_mask[0], 0x3);
  EXPECT_EQ(engine->last_format.output_mask[0], 0x3);
  // Each channel's halves are contiguous: the second starts 4 * 240 bytes after the first, and all
  // 2 * 4 * 240 bytes are zero.
  for (const ASIOBufferInfo& info : std::span(infos, 4)) {
    const auto* first = static_cast<const std::uint8_t*>(info.buffers[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<const std::uint8_t*>(info.buffers[1]), first + 4 * 240);
    for (std::size_t i = 0; i < 4 * 240 * 2; ++i) ASSERT_EQ(first[i], 0) << i;
  }
  ASIOChannelInfo channel{1, ASIOFalse};
  ASSERT_EQ((*driver)->getChannelInfo(&channel), ASE_OK);
  EXPECT_EQ(channel.isActive, ASIOTrue);
  EXPECT_EQ(channel.channelGroup, 0);
  EXPECT_EQ(channel.type, ASIOSTInt32LSB);
  EXPECT_STREQ(channel.name, "Out 2");
  channel = {2, ASIOFalse};
  // There are only two outputs, so channel 2 is refused.
  EXPECT_EQ((*driver)->getChannelInfo(&channel), ASE_InvalidParameter);
}

// Each row fails one engine step of createBuffers through a member pointer. The driver then sits
// in state 2 with that step's text, and priming answers a different code from rate under the same
// text.
TEST_F(DriverTest, FailedEngineStepsAnswerTheirTexts) {
  struct row {
    const char* what;
    int fake_engine_record::*answer;
    ASIOError result;
    const char* text;
  };
  const row rows[] = {
      {"rate", &fake_engine_record::apply_answer, ASE_InvalidMode, "Driver or hardware is in invalid mode."},
      {"buffers", &fake_engine_record::create_answer, ASE_InvalidMode, "Not enough memory."},
      {"priming", &fake_engine_record::prime_answer, ASE_HWMalfunction, "Driver or hardware is in invalid mode."},
  };
  for (const row& r : rows) {
    engine = std::make_shared<fake_engine_record>();
    (*engine).*(r.answer) = 5;
    auto driver = make_driver();
    ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
    EXPECT_EQ(create_buffers(driver->driver), r.result) << r.what;
    EXPECT_EQ(error_text(driver->driver), r.text) << r.what;
    EXPECT_EQ((*driver)->state(), 2) << r.what;
  }
  engine = std::make_shared<fake_engine_record>();
  // A failing enable refuses start with ASE_NotPresent.
  engine->enable_answer = 5;
  auto driver = make_driver();
  bring_to(driver->driver, 2);
  EXPECT_EQ((*driver)->start(), ASE_NotPresent);
  EXPECT_EQ(error_text(driver->driver), "Unexpected error. Can't start streaming.");
}

// The system may refuse a thread: no thread would call the host.
TEST_F(DriverTest, StartWhoseBufferThreadCannotStartStaysPrepared) {
  // Refuses only the buffer switch thread, so every other thread still starts.
  struct refuse_buffer_thread : platform::thread_start_hook {
    bool allow(const std::string& name) override { return name != "asio buffer switch"; }
    void started(const std::string&) override {}
  } refuse;
  auto driver = make_driver();
  bring_to(driver->driver, 2);
  platform::set_thread_start_hook(&refuse);
  const ASIOError refused = (*driver)->start();
  // The hook points at a local object and must be cleared before the next start, which needs its
  // thread.
  platform::set_thread_start_hook(nullptr);
  EXPECT_EQ(refused, ASE_HWMalfunction);
  EXPECT_EQ((*driver)->state(), 2);
  EXPECT_EQ(error_text(driver->driver), "Unexpected error. Can't start streaming.");
  {
    std::lock_guard lock(engine->mutex);
    // The engine was enabled, then disabled again, and left disarmed, undoing the start.
    EXPECT_EQ(engine->enabled, 1);
    EXPECT_EQ(engine->disabled, 1);
    EXPECT_FALSE(engine->armed);
  }
  // The buffers stay: a later start streams.
  ASSERT_EQ((*driver)->start(), ASE_OK);
  engine->script({0});
  EXPECT_TRUE(yelt::test::eventually([&] { return host.switches + host.time_info_switches == 1; }));
  EXPECT_EQ((*driver)->stop(), ASE_OK);
  EXPECT_EQ((*driver)->disposeBuffers(), ASE_OK);
}

// A rate change resets the device in stages with long pauses: the host's
// other calls answer meanwhile, and a serialised one waits for the end.
TEST_F(DriverTest, StagedResetOfARateChangeHoldsNoLockOverItsPauses) {
  // The stored rate (48000) and the device's current one (44100) differ, so creating buffers
  // applies a rate; hold_apply keeps that apply blocked until it is released below.
  engine->current_rates = common::rate_bit_44100;
  engine->hold_apply = true;
  auto driver = make_driver();
  ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
  ASIOError created = ASE_NotPresent;
  std::thread creator([&] { created = create_buffers(driver->driver); });
  ASSERT_TRUE(yelt::test::eventually([&] {
    std::lock_guard lock(engine->mutex);
    return engine->applying == 1;
  }));
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  // While the apply is held, these calls and stop answer at once.
  EXPECT_EQ((*driver)->getSamplePosition(&position, &stamp), ASE_OK);
  std::int32_t input = 0, output = 0;
  EXPECT_EQ((*driver)->getLatencies(&input, &output), ASE_OK);
  EXPECT_EQ((*driver)->stop(), ASE_OK);
  std::atomic<bool> disposed{false};
  // disposeBuffers is serialised with the rate change and has to wait for it.
  std::thread disposer([&] {
    (*driver)->disposeBuffers();
    disposed = true;
  });
  // Gives the disposer time to finish if it were not blocked.
  platform::the_clock().sleep_ms(50);
  EXPECT_FALSE(disposed);
  {
    std::lock_guard lock(engine->mutex);
    // Changed under the engine's mutex and notified, so the held apply sees the release.
    engine->hold_apply = false;
    engine->changed.notify_all();
  }
  creator.join();
  disposer.join();
  // The rate change completes, then the waiting dispose brings the driver back to state 1.
  EXPECT_EQ(created, ASE_OK);
  EXPECT_EQ((*driver)->state(), 1);
}

// Counts a settings event, as a second host's driver would see it.
struct buffer_size_events : AsioSettingsListener {
  // Atomic because the watcher's thread calls on_setting_changed.
  std::atomic<int> count{0};
  void on_setting_changed(int index) override {
    if (index == asio_setting_buffer_size) count.fetch_add(1);
  }
};

TEST_F(DriverTest, BufferSizeIsWrittenOnlyWhenItChanges) {
  AsioSettingsChannel watcher;
  buffer_size_events events;
  watcher.start_watcher(&events);
  auto first = make_driver();
  ASSERT_EQ((*first)->init(nullptr), ASIOTrue);
  // 480 samples at 48000 are 10.0 ms, stored as 100 tenths.
  ASSERT_EQ(create_buffers(first->driver, 480), ASE_OK);
  EXPECT_EQ(watcher.read(asio_setting_buffer_size), 100u);
  ASSERT_TRUE(yelt::test::eventually([&] { return events.count == 1; }));

  // A second host that takes the stored size settles: nothing is written.
  auto second = make_driver();
  ASSERT_EQ((*second)->init(nullptr), ASIOTrue);
  std::int32_t minimum, maximum, preferred, granularity;
  ASSERT_EQ((*second)->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
  // The second driver offers 480 as preferred because it reads the stored 100.
  EXPECT_EQ(preferred, 480);
  ASIOBufferInfo info[1] = {{ASIOFalse, 0, {}}};
  // Creating with the stored size writes nothing, so no second event arrives in 50 ms.
  ASSERT_EQ((*second)->createBuffers(info, 1, preferred, &host.callbacks), ASE_OK);
  platform::the_clock().sleep_ms(50);
  EXPECT_EQ(events.count, 1);
  // events is destroyed before watcher, so the watcher is stopped first and never calls a dead
  // listener.
  watcher.stop_watcher();
}

TEST_F(DriverTest, RateChangeWithBuffersWaitsForDisposeAndAsksForAReset) {
  auto driver = make_driver();
  bring_to(driver->driver, 3);
  EXPECT_EQ(engine->applied_rates, std::vector<std::uint32_t>({common::rate_bit_48000}));
  // While buffers exist, the new rate is accepted and a reset is requested from the host, but it
  // is not applied yet.
  ASSERT_EQ((*driver)->setSampleRate(44100.0), ASE_OK);
  EXPECT_EQ(host.reset_requests, 1);
  EXPECT_EQ(engine->applied_rates.size(), 1u);
  ASSERT_EQ((*driver)->stop(), ASE_OK);
  // The delayed rate is applied when the buffers are disposed.
  ASSERT_EQ((*driver)->disposeBuffers(), ASE_OK);
  EXPECT_EQ(engine->applied_rates,
            std::vector<std::uint32_t>({common::rate_bit_48000, common::rate_bit_44100}));
  // Only clock source 0 exists.
  EXPECT_EQ((*driver)->setClockSource(1), ASE_InvalidMode);
}

TEST_F(DriverTest, ClockSourcesRespectTheHostsRoom) {
  auto driver = make_driver();
  ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
  ASIOClockSource clocks[2] = {};
  clocks[0].index = 77;
  std::int32_t count = 0;
  // The count reports one source even when there is no room to write it.
  ASSERT_EQ((*driver)->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(clocks[0].index, 77);  // no room: nothing written
  count = 2;
  ASSERT_EQ((*driver)->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(clocks[0].index, 0);
  EXPECT_EQ(clocks[0].associatedChannel, -1);
  EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
  EXPECT_STREQ(clocks[0].name, "Internal");
  EXPECT_EQ((*driver)->getClockSources(clocks, nullptr), ASE_InvalidParameter);
  EXPECT_EQ((*driver)->getClockSources(nullptr, &count), ASE_InvalidParameter);
}

TEST_F(DriverTest, FixedAnswers) {
  auto driver = make_driver();
  char name[32];
  // The buffer is filled with 'x', so the string check shows that getDriverName wrote a terminated
  // name.
  std::memset(name, 'x', sizeof name);
  (*driver)->getDriverName(name);
  EXPECT_STREQ(name, "YELT M9v P3.4e ASIO");
  EXPECT_EQ((*driver)->getDriverVersion(), 3501);
  ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
  ASIOInputMonitor monitor{0, 0, 0x20000000, ASIOTrue, 0x3fffffff};
  // The monitor request is passed to the engine; its failing answer becomes ASE_NotPresent, and a
  // null argument is refused.
  EXPECT_EQ((*driver)->future(kAsioSetInputMonitor, &monitor), ASE_SUCCESS);
  engine->monitor_answer = -1;
  EXPECT_EQ((*driver)->future(kAsioSetInputMonitor, &monitor), ASE_NotPresent);
  EXPECT_EQ((*driver)->future(kAsioSetInputMonitor, nullptr), ASE_InvalidParameter);
  // kAsioCanTimeInfo is answered as not present.
  EXPECT_EQ((*driver)->future(kAsioCanTimeInfo, nullptr), ASE_NotPresent);
}

}  // namespace
}  // namespace ruasio_test
