/*
 * The device link's message parser and VendorIONative are tested against FakeSysexChannel in place
 * of the device API library. Each parser case starts from a state of all 5s, so any field a
 * message writes shows as a change. The link tests queue interface messages in the fake, drive
 * reading with wakeAndWait, and compare what reaches the listeners and what the fake recorded as
 * sent. Later tests run senders, a device thread or a calibration dialog on other threads: they
 * check order under concurrent queuing, and that close and listener changes wait for a call in
 * progress and never use a destroyed channel.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/package_constants.h"
#include "plugin/core/device/VendorIONative.h"
#include "plugin/core/device/VendorMessages.h"
#include "tests/plugin/vendor/fake_sysex_channel.h"
#include "tests/support/machine_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using VendorIO::ParsedMessage;
using VendorIO::VendorDeviceState;
using vendor_test::FakeSysexChannel;

constexpr std::uint8_t M = common::midi_manufacturer_byte;
constexpr std::uint8_t H = 'H';
constexpr std::uint8_t I = 'I';

// Frames a message as F0, M, 7F, model, command, data, F7; e.g. maker(I, 0x30, {3}) is F0 M 7F 'I'
// 30 03 F7, seven bytes.
Bytes maker(std::uint8_t model, std::uint8_t command, Bytes data = {}) {
  Bytes message{0xF0, M, 0x7F, model, command};
  message.insert(message.end(), data.begin(), data.end());
  message.push_back(0xF7);
  return message;
}

// The maker sits at index 5 and the model at 6; going by the cases, the 1, 2, 3 before the end
// byte become the version "123".
Bytes identityReply(std::uint8_t model) {
  return {0xF0, 0x7E, 0x7F, 0x06, 0x02, M, model, 0x00, 0x01, 0x00, 0x00, 1, 2, 3, 0xF7};
}

// Keeps the first length - 1 bytes and appends F7, so the result is length bytes and still ends
// the frame; cut(statusH, 11) drops the last data byte. length must be at least 1.
Bytes cut(Bytes message, std::size_t length) {
  message.resize(length - 1);
  message.push_back(0xF7);
  return message;
}

// action, event and requestStatus are what parseVendorMessage must answer; after is the state it
// must leave.
struct ParseCase {
  const char* name;
  Bytes message;
  ParsedMessage::Action action;
  ControlEvent event;
  bool requestStatus;
  VendorDeviceState after;  // from a state of all 5s
};

// Model 1, version "555" and every other field 5, so any field the parser writes shows as a
// difference; copying 4 bytes includes the NUL.
VendorDeviceState fives() {
  VendorDeviceState state;
  state.model = 1;
  std::memcpy(state.version, "555", 4);
  state.setting0 = state.setting1 = state.setting2 = state.setting3 = 5;
  state.smallPedal = state.smallSwitch = state.largePedal = 5;
  return state;
}

// fives() with one case's edits applied by the lambda.
template <typename Edit>
VendorDeviceState fivesWith(Edit edit) {
  VendorDeviceState state = fives();
  edit(state);
  return state;
}

// Compares field by field, streaming the case name into each failure.
void expectSameState(const VendorDeviceState& actual, const VendorDeviceState& expected, const char* name) {
  EXPECT_EQ(actual.model, expected.model) << name;
  EXPECT_STREQ(actual.version, expected.version) << name;
  EXPECT_EQ(actual.setting0, expected.setting0) << name;
  EXPECT_EQ(actual.setting1, expected.setting1) << name;
  EXPECT_EQ(actual.setting2, expected.setting2) << name;
  EXPECT_EQ(actual.setting3, expected.setting3) << name;
  EXPECT_EQ(actual.smallPedal, expected.smallPedal) << name;
  EXPECT_EQ(actual.smallSwitch, expected.smallSwitch) << name;
  EXPECT_EQ(actual.largePedal, expected.largePedal) << name;
}

TEST(VendorMessageParser, EveryCommandAtItsLengthBoundary) {
  const auto ev = ParsedMessage::deviceEvent;
  const auto no = ParsedMessage::ignored;
  const ControlEvent none{};
  // 5 header bytes, 6 data bytes and the end byte make 12.
  const Bytes statusH = maker(H, 0x7C, {3, 0, 99, 40, 127, 1});  // 12 bytes
  const Bytes statusI = maker(I, 0x7C, {1, 1, 17, 64, 0});  // 11 bytes
  const std::vector<ParseCase> cases = {
      {"P3.4e identity reply", identityReply(I), ParsedMessage::identified, none, true,
       fivesWith([](auto& s) { s.model = 2, std::memcpy(s.version, "123", 4); })},
      {"M9v identity reply", identityReply(H), ParsedMessage::identified, none, true,
       fivesWith([](auto& s) { s.model = 1, std::memcpy(s.version, "123", 4); })},
      {"identity reply one short", cut(identityReply(I), 14), no, none, false, fives()},
      {"identity reply of another model", identityReply('J'), no, none, false, fives()},
      {"identity reply of another maker",
       [] { Bytes b = identityReply(I); b[5] = M ^ 1; return b; }(), no, none, false, fives()},
      {"H status report of 12 bytes", statusH, ev, {7, 0, 0}, false, fivesWith([](auto& s) {
         // The six data bytes {3, 0, 99, 40, 127, 1} go in order to setting0 (3 gives 1), setting1
         // (0 gives 2), setting2, smallPedal, smallSwitch and setting3 (1 gives 2).
         s.setting0 = 1, s.setting1 = 2, s.setting2 = 99, s.smallPedal = 40, s.smallSwitch = 127, s.setting3 = 2;
       })},
      {"H status report cut to 11", cut(statusH, 11), no, none, false, fives()},
      {"H status report cut to 10", cut(statusH, 10), no, none, false, fives()},
      {"I status report", statusI, ev, {7, 0, 0}, false,
       fivesWith([](auto& s) { s.setting0 = 2, s.setting1 = 1, s.setting2 = 17, s.largePedal = 64, s.setting3 = 1; })},
      {"I status report cut to 10", cut(statusI, 10), no, none, false, fives()},
      {"status report with model byte 0", maker(0, 0x7C, {2, 0, 7}), ev, {7, 0, 0}, false,
       fivesWith([](auto& s) { s.setting0 = 3, s.setting1 = 2, s.setting2 = 7; })},
      {"setting0 3", maker(I, 0x30, {3}), ev, {8, 0, 0}, false, fivesWith([](auto& s) { s.setting0 = 1; })},
      {"setting0 1", maker(I, 0x30, {1}), ev, {8, 0, 0}, false, fivesWith([](auto& s) { s.setting0 = 2; })},
      {"setting0 2", maker(I, 0x30, {2}), ev, {8, 0, 0}, false, fivesWith([](auto& s) { s.setting0 = 3; })},
      {"setting0 0 leaves it", maker(I, 0x30, {0}), ev, {8, 0, 0}, false, fives()},
      {"setting0 without data", maker(I, 0x30), no, none, false, fives()},
      {"setting1 1", maker(I, 0x31, {1}), ev, {8, 0, 0}, false, fivesWith([](auto& s) { s.setting1 = 1; })},
      {"setting1 0", maker(I, 0x31, {0}), ev, {8, 0, 0}, false, fivesWith([](auto& s) { s.setting1 = 2; })},
      {"setting2", maker(I, 0x32, {77}), ev, {8, 0, 0}, false, fivesWith([](auto& s) { s.setting2 = 77; })},
      {"setting3 0", maker(H, 0x33, {0}), ev, {8, 0, 0}, false, fivesWith([](auto& s) { s.setting3 = 1; })},
      {"setting3 1", maker(H, 0x33, {1}), ev, {8, 0, 0}, false, fivesWith([](auto& s) { s.setting3 = 2; })},
      {"14-bit value", maker(I, 0x3E, {3, 5}), ev, {12, 0, 3 * 128 + 5}, false, fives()},
      {"14-bit value one short", maker(I, 0x3E, {3}), no, none, false, fives()},
      {"version report", maker(I, 0x7E, {2, 0, 1}), ev, {6, 0, 0}, true,
       fivesWith([](auto& s) { std::memcpy(s.version, "201", 4); })},
      {"version report one short", maker(I, 0x7E, {2, 0}), no, none, false, fives()},
      {"P3.4e switch 1 pressed", maker(I, 0x20, {127}), ev, {2, 0, 127}, false, fives()},
      {"P3.4e switch 5 released", maker(I, 0x24, {0}), ev, {2, 4, 0}, false, fives()},
      {"P3.4e pedal switch", maker(I, 0x25, {127}), ev, {3, 0, 127}, false, fives()},
      {"P3.4e pedal", maker(I, 0x26, {100}), ev, {1, 0, 100}, false, fivesWith([](auto& s) { s.largePedal = 100; })},
      {"P3.4e pedal without value", maker(I, 0x26), no, none, false, fives()},
      {"M9v switch", maker(H, 0x20, {127}), ev, {5, 0, 127}, false, fivesWith([](auto& s) { s.smallSwitch = 127; })},
      {"M9v pedal", maker(H, 0x21, {33}), ev, {4, 0, 33}, false, fivesWith([](auto& s) { s.smallPedal = 33; })},
      {"P3.4e switch command from an H unit", maker(H, 0x22, {127}), no, none, false, fives()},
      {"P3.4e pedal command from an H unit", maker(H, 0x26, {127}), no, none, false, fives()},
      {"switch with model byte 0", maker(0, 0x20, {127}), no, none, false, fives()},
      {"calibration step", maker(I, 0x6B), ParsedMessage::calibrationStepDone, none, false, fives()},
      {"calibration success", maker(I, 0x6C), ParsedMessage::calibrationSuccess, none, false, fives()},
      {"calibration failure", maker(I, 0x6D), ParsedMessage::calibrationFailure, none, false, fives()},
      {"maker frame of 4 bytes", {0xF0, M, 0x7F, 0xF7}, no, none, false, fives()},
      {"maker frame of 5 bytes", {0xF0, M, 0x7F, I, 0xF7}, no, none, false, fives()},
      {"unknown command", maker(I, 0x55, {1, 2, 3}), no, none, false, fives()},
      {"no end byte", {0xF0, M, 0x7F, I, 0x20, 127, 0x00}, no, none, false, fives()},
      {"three bytes", {0xF0, 0x01, 0xF7}, no, none, false, fives()},
      {"another maker's frame", {0xF0, static_cast<std::uint8_t>(M ^ 1), 0x7F, I, 0x20, 127, 0xF7}, no, none, false,
       fives()},
  };
  for (const ParseCase& c : cases) {
    // Each case starts from a fresh all-5s state.
    VendorDeviceState state = fives();
    const ParsedMessage parsed = VendorIO::parseVendorMessage(c.message, state);
    EXPECT_EQ(parsed.action, c.action) << c.name;
    EXPECT_EQ(parsed.event, c.event) << c.name;
    EXPECT_EQ(parsed.requestStatus, c.requestStatus) << c.name;
    expectSameState(state, c.after, c.name);
  }
}

TEST(VendorMessageParser, FirmwareTextFromTheDeviceReleaseNumber) {
  const struct {
    std::uint16_t release;
    const char* text;
  } cases[] = {{0x2010, "LE v2.0.0"}, {0x2000, "v2.0.0"}, {0x2020, ""}, {0x0102, "v12"}, {0x0FFF, "v15255"},
               {0x1000, "v1.0.0"},    {0xF01F, "LE v15.0.0"}};
  for (const auto& c : cases) {
    char text[64];
    // Filling the buffer with '#' first makes STREQ prove a terminator was written, also for the
    // empty result of 0x2020.
    std::memset(text, '#', sizeof text);
    VendorIO::firmwareTextFromRelease(c.release, text);
    // Prints the failing release in hex.
    EXPECT_STREQ(text, c.text) << std::hex << c.release;
  }
}

// The hub's side as a recorder.
struct RecordingListener : ListnerVendorIO {
  // The link's current event is copied under the lock, since the tests read the record from
  // another thread.
  void onDeviceEvent() override {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(event);
  }
  void onDeviceIdentified() override { identified.fetch_add(1); }
  std::vector<ControlEvent> recorded() {
    std::lock_guard<std::mutex> guard(lock);
    return events;
  }
  std::mutex lock;
  std::vector<ControlEvent> events;
  std::atomic<int> identified{0};
};

struct RecordingCalibration : ListnerVendorIOCalibration {
  void onCalibrationStepDone() override { ++steps; }
  void onCalibrationSuccess() override { ++successes; }
  void onCalibrationFailure() override { ++failures; }
  // Atomic because the callback thread counts while the test thread reads.
  std::atomic<int> steps{0}, successes{0}, failures{0};
};

class VendorLinkTest : public ::testing::Test {
protected:
  // Instead of loading the library, link takes its table from the fake; fake is declared first, so
  // it exists before link and outlives it.
  VendorLinkTest() : link(&listener, [this] { return fake.api(); }) {}

  FakeSysexChannel fake;
  RecordingListener listener;
  VendorIO::VendorIONative link;
};

TEST_F(VendorLinkTest, OpenReadsBothTextsAndAsksWhoTheInterfaceIs) {
  // Release 0x2010 reads as "LE v2.0.0"; the driver text is the fake's default.
  fake.release = 0x2010;
  ASSERT_TRUE(link.open());
  EXPECT_TRUE(link.isOpen());
  // A second open on an open link fails.
  EXPECT_FALSE(link.open());  // already open
  char driver[64], firmware[64];
  link.driverText(driver);
  link.firmwareText(firmware);
  EXPECT_STREQ(driver, "3.1.4 test framework");
  EXPECT_STREQ(firmware, "LE v2.0.0");
  // Opening sends exactly one message.
  EXPECT_EQ(fake.sent(), (std::vector<Bytes>{{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}));
  // The model stays 0 until an identity reply is read.
  EXPECT_EQ(link.deviceState().model, 0);
}

TEST_F(VendorLinkTest, FailedInfoReadsLeaveTheTextsEmpty) {
  // Nonzero answers make both info reads fail; open still succeeds and leaves both texts empty.
  fake.driverInfoAnswer = 31;
  fake.releaseAnswer = 31;
  ASSERT_TRUE(link.open());
  char driver[64], firmware[64];
  link.driverText(driver);
  link.firmwareText(firmware);
  EXPECT_EQ(driver[0], 0);
  EXPECT_EQ(firmware[0], 0);
}

TEST_F(VendorLinkTest, WithoutAChannelOpenFailsAndNothingIsSent) {
  // create returns nullptr, so open fails and the later sends reach nothing.
  fake.refuseCreate = true;
  EXPECT_FALSE(link.open());
  EXPECT_FALSE(link.isOpen());
  link.setLed(0x017F);
  link.requestDeviceStatus();
  EXPECT_TRUE(fake.sent().empty());
}

TEST(VendorLinkWithoutLibrary, AnIncompleteLibraryFailsTheOpen) {
  RecordingListener listener;
  // An empty table fails the open without a call.
  VendorIO::VendorIONative link(&listener, [] { return VendorIO::SysexChannelApi{}; });
  EXPECT_FALSE(link.open());
  EXPECT_FALSE(link.isOpen());
}

// The plug-in in a host without the device API library: no link, no failure.
TEST(VendorLinkWithoutLibrary, NoLibraryInTheSystemFolderFailsTheOpen) {
  // The machine has no library in its system folder, and this link has no table factory, so it
  // looks there.
  yelt::test::ScopedMachine machine;
  RecordingListener listener;
  VendorIO::VendorIONative link(&listener);
  EXPECT_FALSE(link.open());
  link.setLed(0x017F);
  EXPECT_FALSE(link.isOpen());
}

TEST_F(VendorLinkTest, CommandsCarryModelByteZeroUntilIdentified) {
  ASSERT_TRUE(link.open());
  // Before identification the model byte is 0: setLed(0x027F) sends data {2, 0x7F}.
  link.setLed(0x027F);
  link.sendCalibrationStart();
  fake.queue(identityReply(I));
  // The pass reads the identity reply, so later commands carry I.
  ASSERT_TRUE(fake.wakeAndWait());
  EXPECT_EQ(listener.identified.load(), 1);
  EXPECT_EQ(link.deviceState().model, 2);
  EXPECT_STREQ(link.deviceState().version, "123");
  link.setLed(0x0400);
  link.sendCalibrationStep1();
  link.sendCalibrationStep2();
  link.sendCalibrationEnd();
  const std::vector<Bytes> expected = {
      {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
      maker(0, 0x61, {2, 0x7F}),
      maker(0, 0x68),
      maker(I, 0x7B),  // the status request that follows the identity reply
      maker(I, 0x61, {4, 0x00}),
      maker(I, 0x69),
      maker(I, 0x6A),
      maker(I, 0x6E),
  };
  EXPECT_EQ(fake.sent(), expected);
}

// The fake reads newest first, yet the listener gets the three in sending order and nothing stays
// queued.
TEST_F(VendorLinkTest, MessagesOfOneWakeUpAreHandledInSendingOrder) {
  ASSERT_TRUE(link.open());
  fake.queue(maker(I, 0x20, {127}));
  fake.queue(maker(I, 0x21, {127}));
  fake.queue(maker(I, 0x20, {0}));
  ASSERT_TRUE(fake.wakeAndWait());
  EXPECT_EQ(listener.recorded(), (std::vector<ControlEvent>{{2, 0, 127}, {2, 1, 127}, {2, 0, 0}}));
  EXPECT_EQ(fake.queued(), 0u);
}

// n & 0x7F keeps the data byte below 128, e.g. pedalAt(130) carries 2.
Bytes pedalAt(int n) { return maker(I, 0x26, {static_cast<std::uint8_t>(n & 0x7F)}); }

// Messages the interface sends while the link reads a wake-up: each read
// drains only what was queued when the drain began, and what came later
// calls the link again.
TEST(VendorLinkReading, MessagesQueuedWhileTheLinkReadsComeInSendingOrder) {
  // queuedFirst messages wait before the wake; each duringReads pair queues its count of messages
  // just before the read with that number.
  struct Schedule {
    const char* name;
    int queuedFirst;
    std::vector<std::pair<int, int>> duringReads;  // {before read n, messages}
  };
  // In these schedules at most 9 messages are sent, so expected values equal their indices without
  // wrapping.
  const Schedule schedules[] = {
      {"one after the first read", 2, {{1, 1}}},
      {"some in two drains", 3, {{1, 2}, {3, 1}, {5, 2}, {6, 1}}},
      {"one before every read", 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
      {"all while reading", 0, {{0, 2}, {2, 3}}},
      {"many before the last read", 2, {{2, 6}}},
  };
  for (const Schedule& schedule : schedules) {
    FakeSysexChannel fake;
    RecordingListener listener;
    // Each schedule gets its own fake, listener and link.
    VendorIO::VendorIONative link(&listener, [&fake] { return fake.api(); });
    ASSERT_TRUE(link.open());
    int sent = 0;
    for (; sent < schedule.queuedFirst; ++sent) fake.queue(pedalAt(sent));
    // The hook runs outside the fake's lock, so queuing here cannot deadlock; sent keeps numbering
    // across the first and later messages.
    fake.beforeEachRead([&](int reads) {
      for (const auto& [before, count] : schedule.duringReads)
        if (before == reads)
          for (int i = 0; i < count; ++i) fake.queue(pedalAt(sent++));
    });
    // One wake must be enough: messages queued during the callback run it again within the same
    // pass.
    ASSERT_TRUE(fake.wakeAndWait()) << schedule.name;
    std::vector<ControlEvent> expected;
    for (int n = 0; n < sent; ++n) expected.push_back({1, 0, n});
    EXPECT_EQ(listener.recorded(), expected) << schedule.name;
    EXPECT_EQ(fake.queued(), 0u) << schedule.name;
    // Cleared before close because the hook refers to this iteration's locals.
    fake.beforeEachRead(nullptr);
    link.close();
  }
}

// The interface sends without pause while the link is woken again and
// again: every position arrives once, in order.
TEST(VendorLinkReading, AFloodArrivesWholeAndInOrder) {
  FakeSysexChannel fake;
  RecordingListener listener;
  VendorIO::VendorIONative link(&listener, [&fake] { return fake.api(); });
  ASSERT_TRUE(link.open());
  constexpr int kMessages = 3000;
  std::atomic<bool> sending{true};
  // The device thread queues all messages while the main thread wakes the link again and again.
  std::thread device([&] {
    for (int n = 0; n < kMessages; ++n) fake.queue(pedalAt(n));
    sending = false;
  });
  while (sending.load()) ASSERT_TRUE(fake.wakeAndWait());
  device.join();
  // A last pass after the device thread ends reads what the earlier passes left.
  ASSERT_TRUE(fake.wakeAndWait());
  const std::vector<ControlEvent> events = listener.recorded();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kMessages));
  // Each value is n & 0x7F, e.g. message 300 carries 44.
  for (int n = 0; n < kMessages; ++n) ASSERT_EQ(events[n], (ControlEvent{1, 0, n & 0x7F})) << n;
  link.close();
}

TEST_F(VendorLinkTest, ForeignAndMalformedMessagesDoNotStopTheReading) {
  ASSERT_TRUE(link.open());
  // The listener is set before the wake, so this step does count.
  fake.queue(maker(I, 0x6B));
  fake.queue({0xF0, M, 0x7F, 0xF7});  // would act on the stale 0x6B if read at position 4
  fake.queue({0xF0, 0x43, 0x10, 0xF7});
  fake.queue(maker(H, 0x24, {127}));
  fake.queue({0x90, 0x40});
  // Of the six, only this pedal message reaches the device listener; the foreign, short, H-model
  // and non-system-exclusive ones are skipped without ending the read.
  fake.queue(maker(I, 0x26, {64}));
  RecordingCalibration calibration;
  link.setCalibrationListener(&calibration);
  ASSERT_TRUE(fake.wakeAndWait());
  EXPECT_EQ(listener.recorded(), (std::vector<ControlEvent>{{1, 0, 64}}));
  EXPECT_EQ(calibration.steps.load(), 1);
  EXPECT_EQ(link.deviceState().largePedal, 64);
}

TEST_F(VendorLinkTest, AnOverlongMessageIsDroppedAndTheRestRead) {
  ASSERT_TRUE(link.open());
  Bytes report(200, 0x11);  // an HID report or a long foreign message
  fake.queue(maker(I, 0x20, {127}));
  fake.queue(report);
  fake.queue(maker(I, 0x20, {0}));
  ASSERT_TRUE(fake.wakeAndWait());
  // Both switch messages around the long report arrive, and the queue ends empty.
  EXPECT_EQ(listener.recorded(), (std::vector<ControlEvent>{{2, 0, 127}, {2, 0, 0}}));
  EXPECT_EQ(fake.queued(), 0u);
}

TEST_F(VendorLinkTest, AMessageLongerThanTheKernelQueuesEndsTheReading) {
  ASSERT_TRUE(link.open());
  fake.queue(maker(I, 0x20, {127}));
  fake.queue(Bytes(1500, 0x22));
  fake.queue(maker(I, 0x21, {127}));
  ASSERT_TRUE(fake.wakeAndWait());
  // The fake reads newest first: the first read returns the 0x21 message, giving {2, 1, 127}, and
  // the next meets the 1500-byte one and reading ends. That leaves 2 queued, and fewer than 10
  // reads show the link did not loop up to kReadLimit.
  EXPECT_EQ(listener.recorded(), (std::vector<ControlEvent>{{2, 1, 127}}));
  EXPECT_EQ(fake.queued(), 2u);
  EXPECT_LT(fake.reads(), 10);
}

TEST_F(VendorLinkTest, AFailingChannelEndsTheReadingAndCloseReturns) {
  ASSERT_TRUE(link.open());
  fake.queue(maker(I, 0x20, {127}));
  // From now on every read answers 31.
  fake.failReadsWith(31);  // the interface was removed
  ASSERT_TRUE(fake.wakeAndWait());
  // The first failing read ends the pass.
  EXPECT_EQ(fake.reads(), 1);
  EXPECT_TRUE(listener.recorded().empty());
  link.close();
  EXPECT_FALSE(link.isOpen());
  // close destroys the channel exactly once.
  EXPECT_EQ(fake.destroyCount(), 1);
}

TEST_F(VendorLinkTest, CalibrationRepliesReachOnlyAListenerThatIsSet) {
  ASSERT_TRUE(link.open());
  fake.queue(maker(I, 0x6B));
  // Read while no calibration listener is set, so it is lost.
  ASSERT_TRUE(fake.wakeAndWait());  // no listener: dropped
  RecordingCalibration calibration;
  link.setCalibrationListener(&calibration);
  fake.queue(maker(I, 0x6B));
  fake.queue(maker(I, 0x6C));
  fake.queue(maker(I, 0x6D));
  ASSERT_TRUE(fake.wakeAndWait());
  // After clearing, the next success is not counted.
  link.setCalibrationListener(nullptr);
  fake.queue(maker(I, 0x6C));
  ASSERT_TRUE(fake.wakeAndWait());
  EXPECT_EQ(calibration.steps.load(), 1);
  EXPECT_EQ(calibration.successes.load(), 1);
  EXPECT_EQ(calibration.failures.load(), 1);
  // Calibration replies never reach the device event listener.
  EXPECT_TRUE(listener.recorded().empty());
}

// The dialog clears its listener while the callback thread is calling it:
// clearing returns only once that call has ended.
TEST_F(VendorLinkTest, ClearingTheCalibrationListenerWaitsForACallInProgress) {
  // The step call spins until the dialog starts clearing, then sleeps 20 ms before finishing, so a
  // clear that did not wait would return before finished is set.
  struct SlowCalibration : RecordingCalibration {
    void onCalibrationStepDone() override {
      entered = true;
      while (!clearing.load()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
    }
    std::atomic<bool> entered{false}, clearing{false}, finished{false};
  } calibration;
  ASSERT_TRUE(link.open());
  link.setCalibrationListener(&calibration);
  fake.queue(maker(I, 0x6B));
  std::thread dialog([&] {
    while (!calibration.entered.load()) std::this_thread::yield();
    calibration.clearing = true;
    link.setCalibrationListener(nullptr);
    // finished already true proves clearing waited for the call in progress.
    EXPECT_TRUE(calibration.finished.load());
  });
  // The test thread drives the callback that enters the slow listener.
  ASSERT_TRUE(fake.wakeAndWait());
  dialog.join();
}

// Sends from other threads while the link closes never reach a destroyed
// channel.
TEST_F(VendorLinkTest, SendsRacingCloseNeverUseTheDestroyedChannel) {
  // Each round opens, sends from three threads, and closes while they still send; the fake records
  // any send after destroy.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(link.open());
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
      senders.emplace_back([&, t] {
        while (!stop.load()) {
          // t = 0 gives 0x017F, t = 2 gives 0x037F.
          link.setLed((t + 1) << 8 | 0x7F);
          link.requestDeviceStatus();
        }
      });
    fake.queue(maker(I, 0x20, {127}));
    fake.wakeAndWait();
    link.close();
    // Stopping only after close makes sends overlap the close.
    stop = true;
    for (auto& sender : senders) sender.join();
    ASSERT_FALSE(fake.usedAfterDestroy());
  }
  // One destroy per round.
  EXPECT_EQ(fake.destroyCount(), 20);
}

// A callback in progress when the link closes runs to its end; the link's
// destroy never holds the device lock the callback waits for.
TEST_F(VendorLinkTest, CloseDuringAFloodOfMessagesEnds) {
  ASSERT_TRUE(link.open());
  std::atomic<bool> stop{false};
  std::thread device([&] {
    for (int n = 0; !stop.load(); ++n) {
      fake.queue(maker(I, 0x26, {static_cast<std::uint8_t>(n & 0x7F)}));
      // wakeAndWait turns false once close has stopped the channel, which ends this loop.
      if (!fake.wakeAndWait()) break;
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (listener.recorded().size() < 50 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  link.close();
  stop = true;
  device.join();
  EXPECT_GE(listener.recorded().size(), 50u);
  EXPECT_FALSE(link.isOpen());
  // No send or read reached the channel after it was destroyed.
  EXPECT_FALSE(fake.usedAfterDestroy());
}

}  // namespace
