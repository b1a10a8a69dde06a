// The FireWire class against a scripted FireWire device: its identity,
// the bus records' word order, the AV/C polling budget in virtual time,
// the bounded response copy, and its answers on this package's device.

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "common/records.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "tests/ruaudapi/firewire_fixture.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/kernel_fixture.h"

namespace ruaudapi_test {
namespace {

// Response codes for scripted polls: accepted ends the polling, while interim and in_transition
// extend it, as PollingBudget shows.
constexpr std::uint8_t accepted = 0x09;
constexpr std::uint8_t interim = 0x0F;
constexpr std::uint8_t in_transition = 0x0B;

// Little-endian 32-bit words as bytes, the record's own order.
std::vector<std::uint8_t> le_words(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  return bytes;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(FirewireTest, OpenReadsTheIdentityRecordThatVendorAndModelComeFrom) {
  firewire_ptr device(create_1394_audio_device());
  // vendor is 0 before open; open then sends one identity request of 80 bytes, and vendor and
  // model afterwards match the fixture's scripted info.
  EXPECT_EQ(device->vendor(), 0);
  ASSERT_EQ(device->open(paths[0].c_str(), common::client_id_string, nullptr), 0);
  EXPECT_EQ(device->vendor(), 0x00A0DE);
  EXPECT_EQ(device->model(), 0x10002);
  ASSERT_EQ(records_of(common::ctrl_1394_info).size(), 1u);
  EXPECT_EQ(records_of(common::ctrl_1394_info)[0].size(), 80u);

  common::device_info_1394 copy{};
  ASSERT_EQ(device->get_info(&copy), 0);
  EXPECT_EQ(std::memcmp(&copy, &info, sizeof info), 0);
  EXPECT_EQ(device->get_info(nullptr), ruapi_error_null_argument);
}

TEST_F(FirewireTest, FailedIdentityReadClosesTheObjectWithItsCode) {
  // The identity request fails with status_invalid_parameter, open passes that on as
  // ruapi_error_invalid_parameter and leaves the object closed, so later calls answer not open.
  kernel_device->set_info(info, common::status_invalid_parameter);
  firewire_ptr device(create_1394_audio_device());
  EXPECT_EQ(device->open(paths[0].c_str(), common::client_id_string, nullptr), ruapi_error_invalid_parameter);
  EXPECT_FALSE(device->is_open());
  std::uint32_t word = 0;
  EXPECT_EQ(device->read_csr(0, &word, 4), ruapi_error_not_open);
}

// The bus records: what goes out, and what comes back into the caller's words.
TEST_F(FirewireTest, BusWordsTravelInBusOrder) {
  firewire_ptr device = open_firewire();
  const RU1394_ADDRESS address{0xFFC0, 0xF0000900};
  // Reads turn these bytes into words in bus order, so the first word is 0x01020304 even though
  // the record's header words are little-endian.
  kernel_device->set_bus_answer(common::status_success, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  constexpr std::uint32_t untouched = 0xEEEEEEEE;
  struct row {
    const char* name;
    std::function<int(std::uint32_t* words)> call;
    std::vector<std::uint8_t> record;
    std::vector<std::uint32_t> words_after;  // the caller's two words afterwards
  };
  // Each expected record has six header words: a per-operation value, the register offset, the
  // byte length, both address halves, and the new value for compare-and-swap; the data bytes
  // follow at the requested length. Only whole words come back to the caller, so a 6-byte read
  // fills one word, a 7-byte write sends the first word and three zeros, and compare-and-swap
  // sends its compare value as data and writes no caller word.
  const std::vector<row> rows = {
      {"6-byte register read moves one word", [&](std::uint32_t* w) { return device->read_csr(0x400, w, 6); },
       concat(le_words({1, 0x400, 6, 0, 0, 0}), std::vector<std::uint8_t>(6, 0)), {0x01020304, untouched}},
      {"8-byte register read", [&](std::uint32_t* w) { return device->read_csr(0x404, w, 8); },
       concat(le_words({1, 0x404, 8, 0, 0, 0}), std::vector<std::uint8_t>(8, 0)), {0x01020304, 0x05060708}},
      {"register write", [&](std::uint32_t* w) {
         w[0] = 0x11223344;
         w[1] = 0xAABBCCDD;
         return device->write_csr(0x10, w, 8);
       },
       concat(le_words({2, 0x10, 8, 0, 0, 0}), {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD}),
       {0x11223344, 0xAABBCCDD}},
      {"7-byte write moves one word", [&](std::uint32_t* w) {
         w[0] = 0x11223344;
         w[1] = 0xAABBCCDD;
         return device->write_csr(0x10, w, 7);
       },
       concat(le_words({2, 0x10, 7, 0, 0, 0}), {0x11, 0x22, 0x33, 0x44, 0, 0, 0}), {0x11223344, 0xAABBCCDD}},
      {"asynchronous read at the address", [&](std::uint32_t* w) { return device->async_read(address, 4, w); },
       concat(le_words({4, 0, 4, 0xFFC0, 0xF0000900, 0}), {0, 0, 0, 0}), {0x01020304, untouched}},
      {"asynchronous write at the address", [&](std::uint32_t* w) {
         w[0] = 0xA1B2C3D4;
         return device->async_write(address, 4, w);
       },
       concat(le_words({5, 0, 4, 0xFFC0, 0xF0000900, 0}), {0xA1, 0xB2, 0xC3, 0xD4}), {0xA1B2C3D4, untouched}},
      {"compare-and-swap swaps the data word only",
       [&](std::uint32_t*) { return device->async_compare_swap(address, 0x01020304, 0xCAFEBABE); },
       concat(le_words({6, 0, 4, 0xFFC0, 0xF0000900, 0xCAFEBABE}), {0x01, 0x02, 0x03, 0x04}),
       {untouched, untouched}},
  };
  for (const row& r : rows) {
    kernel_device->forget_requests();
    // Both words start as untouched, so any write beyond what the row expects shows up.
    std::uint32_t words[2] = {untouched, untouched};
    EXPECT_EQ(r.call(words), 0) << r.name;
    const auto sent = records_of(common::ctrl_1394_bus);
    ASSERT_EQ(sent.size(), 1u) << r.name;
    EXPECT_EQ(sent[0], r.record) << r.name;
    EXPECT_EQ(words[0], r.words_after[0]) << r.name;
    EXPECT_EQ(words[1], r.words_after[1]) << r.name;
  }
}

TEST_F(FirewireTest, BusArgumentsAreCheckedBeforeARecordIsMade) {
  firewire_ptr device = open_firewire();
  const RU1394_ADDRESS address{1, 2};
  std::uint32_t words[2] = {7, 7};
  struct row {
    const char* name;
    std::function<int()> call;
    int answer;
    bool sent;
  };
  // Every argument failure is answered before any bus request goes out. A zero-length read with
  // null data is accepted and still sends one request.
  const std::vector<row> rows = {
      {"negative read", [&] { return device->read_csr(0, words, -4); }, ruapi_error_invalid_parameter, false},
      {"negative write", [&] { return device->async_write(address, -1, words); }, ruapi_error_invalid_parameter,
       false},
      {"length past the request limit", [&] { return device->read_csr(0, words, INT_MAX - 20); },
       ruapi_error_invalid_parameter, false},
      {"null words", [&] { return device->read_csr(0, nullptr, 4); }, ruapi_error_null_argument, false},
      {"null data", [&] { return device->async_read(address, 8, nullptr); }, ruapi_error_null_argument, false},
      {"null data to write", [&] { return device->write_csr(0, nullptr, 1); }, ruapi_error_null_argument, false},
      {"nothing to move", [&] { return device->async_read(address, 0, nullptr); }, 0, true},
  };
  for (const row& r : rows) {
    kernel_device->forget_requests();
    EXPECT_EQ(r.call(), r.answer) << r.name;
    EXPECT_EQ(kernel_device->count(common::ctrl_1394_bus), r.sent ? 1 : 0) << r.name;
  }
  // A failed read leaves the caller's words alone.
  kernel_device->set_bus_answer(common::status_unsuccessful, {1, 2, 3, 4});
  // A failing bus status answers general failure and leaves the caller's words unchanged.
  EXPECT_EQ(device->read_csr(0, words, 4), ruapi_error_general_failure);
  EXPECT_EQ(words[0], 7u);
}

class AvcTest : public FirewireTest {
 protected:
  // The lock this object's commands take, opened as another program would.
  bool send_lock_exists() {
    platform::handle lock = 0;
    if (platform::objects::open_mutex(firewire_send_lock, lock) != platform::status_success)
      return false;
    platform::close_handle(lock);
    return true;
  }
  bool send_lock_held_here() {
    platform::handle lock = 0;
    if (platform::objects::open_mutex(firewire_send_lock, lock) != platform::status_success)
      return false;
    // Held means the mutex belongs to the calling thread, which would show a lock left behind
    // after a command returns.
    const bool held = platform::objects::mutex_held_by_this_thread(lock);
    platform::close_handle(lock);
    return held;
  }

  yelt::test::ScopedVirtualClock clock;
  yelt::test::ScopedWaitingStep waiting;
};

TEST_F(AvcTest, CommandGoesOutWithItsArgumentsAndEachPollCarriesTheCapacity) {
  firewire_ptr device = open_firewire();
  kernel_device->queue_polls(2, {common::status_device_busy});
  // Two busy polls come before the answer, so three polls go out in all; 0x0C and the three bytes
  // come back as the code and the response.
  kernel_device->queue_polls(1, {common::status_success, 0x0C, {0xAA, 0xBB, 0xCC}, 3});
  unsigned char command[] = {0x01, 0xFF, 0x19, 0x00};
  unsigned char code = 0;
  unsigned char response[16] = {};
  int length = sizeof response;
  ASSERT_EQ(device->send_avc_command(0x11223344, 0x55, 0x66, command, sizeof command, code, response, length), 0);
  EXPECT_EQ(code, 0x0C);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(response[2], 0xCC);

  const auto sent = records_of(common::ctrl_avc_command);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 272u);
  // The first argument appears little-endian in bytes 0 to 3, followed by the two byte arguments
  // and then the command bytes from offset 6.
  EXPECT_EQ(std::vector<std::uint8_t>(sent[0].begin(), sent[0].begin() + 10),
            (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0x55, 0x66, 0x01, 0xFF, 0x19, 0x00}));
  EXPECT_EQ(sent[0][264], 4);  // the command length
  const auto polls = records_of(common::ctrl_avc_response);
  ASSERT_EQ(polls.size(), 3u);
  // Each poll carries the response capacity, 16, as a little-endian word at bytes 264 to 267.
  for (const auto& poll : polls) EXPECT_EQ(std::vector<std::uint8_t>(poll.begin() + 264, poll.begin() + 268),
                                           le_words({16}));
  EXPECT_FALSE(send_lock_held_here());
}

// How long the polling goes on and what it ends with, in virtual time.
TEST_F(AvcTest, PollingBudget) {
  struct step {
    int count;
    avc_poll_answer answer;
  };
  const avc_poll_answer busy{common::status_device_busy};
  const avc_poll_answer failure{common::status_unsuccessful};
  const avc_poll_answer refused{common::status_invalid_parameter};
  const avc_poll_answer final_answer{common::status_success, accepted, {0x5A}, 1};
  const avc_poll_answer still{common::status_success, interim};
  const avc_poll_answer moving{common::status_success, in_transition};
  struct row {
    const char* name;
    std::vector<step> script;
    int answer;
    int polls;
    int elapsed_ms;
  };
  // Traces: a busy answer waits 5 ms before the next poll (3 × 5 = 15 ms), while other errors
  // repoll at once. The budget is 80 polls, and when it runs out the last poll's status is the
  // answer; 80 busy polls therefore give busy after 400 ms. An interim or in-transition answer
  // sets the budget to 200 more polls from that poll instead of adding to what is left:
  // in-transition at poll 71 stops polling at 71 + 200 = 271, and that final busy answer still
  // costs its 5 ms. Each interim answer renews the 200, so 300 of them in a row still reach the
  // final answer.
  const std::vector<row> rows = {
      {"busy answers wait 5 ms each", {{3, busy}, {1, final_answer}}, 0, 4, 15},
      {"other errors poll at once", {{79, failure}, {1, final_answer}}, 0, 80, 0},
      {"80 polls, then the last code", {{79, failure}, {1, refused}, {1, final_answer}},
       ruapi_error_invalid_parameter, 80, 0},
      {"80 busy polls", {{81, busy}}, ruapi_error_busy, 80, 400},
      {"an interim answer gives 200 more polls", {{79, failure}, {1, still}, {199, failure}, {1, final_answer}}, 0,
       280, 0},
      {"in transition too, and no more than 200", {{70, failure}, {1, moving}, {199, failure}, {1, busy},
       {1, final_answer}}, ruapi_error_busy, 271, 5},
      {"300 interim answers still end with the final one", {{300, still}, {1, final_answer}}, 0, 301, 0},
  };
  firewire_ptr device = open_firewire();
  for (const row& r : rows) {
    kernel_device->forget_requests();
    for (const step& s : r.script) kernel_device->queue_polls(s.count, s.answer);
    unsigned char command[] = {0x01};
    unsigned char code = 0;
    unsigned char response[8] = {};
    int length = sizeof response;
    const std::int64_t before = platform::the_clock().now();
    EXPECT_EQ(device->send_avc_command(0, 0, 0, command, 1, code, response, length), r.answer) << r.name;
    EXPECT_EQ(kernel_device->count(common::ctrl_avc_response), r.polls) << r.name;
    EXPECT_EQ((platform::the_clock().now() - before) / platform::ticks_per_ms, r.elapsed_ms) << r.name;
    if (r.answer == 0) {
      EXPECT_EQ(response[0], 0x5A) << r.name;
    }
    EXPECT_FALSE(send_lock_held_here()) << r.name;
    // Clears the script the budget left unasked, so the next row starts from an empty queue.
    kernel_device->clear_polls();  // what the budget left unasked
  }
}

TEST_F(AvcTest, ResponseCopyIsBoundedByCapacityAnswerAndFrame) {
  std::vector<std::uint8_t> frame(258);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i + 1);
  struct row {
    int capacity;
    std::uint32_t answered;
    int copied;
    int length_after;
  };
  firewire_ptr device = open_firewire();
  // The bytes copied are the smallest of capacity, the answered length and the 258-byte frame, and
  // length becomes the answered count. For example, capacity 10 with 4 answered copies 4, and 300
  // with 300 copies 258. A capacity of 0 or less copies nothing. An answered length of 0xFFFFFFFF
  // comes back as -1 and copies nothing.
  for (const row& r : {row{10, 4, 4, 4}, row{4, 10, 4, 10}, row{300, 300, 258, 300}, row{300, 0x7FFFFFFF, 258,
                       0x7FFFFFFF}, row{0, 8, 0, 8}, row{-1, 8, 0, 8}, row{8, 0xFFFFFFFF, 0, -1}}) {
    kernel_device->queue_polls(1, {common::status_success, accepted, frame, r.answered});
    std::vector<std::uint8_t> response(320, 0xEE);
    unsigned char command[] = {0x01};
    unsigned char code = 0;
    int length = r.capacity;
    ASSERT_EQ(device->send_avc_command(0, 0, 0, command, 1, code, response.data(), length), 0) << r.capacity;
    EXPECT_EQ(length, r.length_after) << r.capacity << " " << r.answered;
    for (int i = 0; i < static_cast<int>(response.size()); ++i)
      ASSERT_EQ(response[i], i < r.copied ? frame[i] : 0xEE) << r.capacity << " " << r.answered << " byte " << i;
  }
}

TEST_F(AvcTest, BadCommandLengthsAnswer87BeforeTheLockIsMade) {
  firewire_ptr device = open_firewire();
  unsigned char command[300] = {};
  unsigned char code = 0x77;
  unsigned char response[8];
  int length = sizeof response;
  // Lengths below 0 or above the 258-byte frame are refused.
  for (int bad : {-1, 259, INT_MAX}) {
    EXPECT_EQ(device->send_avc_command(0, 0, 0, command, bad, code, response, length),
              ruapi_error_invalid_parameter) << bad;
  }
  EXPECT_EQ(device->send_avc_command(0, 0, 0, nullptr, 2, code, response, length), ruapi_error_null_argument);
  EXPECT_EQ(device->send_avc_command(0, 0, 0, command, 2, code, nullptr, length), ruapi_error_null_argument);
  // After these refusals no lock was made, no command went out, and code and length are unchanged.
  EXPECT_FALSE(send_lock_exists());
  EXPECT_EQ(kernel_device->count(common::ctrl_avc_command), 0);
  EXPECT_EQ(code, 0x77);
  EXPECT_EQ(length, 8);

  // 258 bytes fill the frame exactly.
  kernel_device->queue_polls(1, {common::status_success, accepted, {}, 0});
  std::memset(command, 0xC3, sizeof command);
  EXPECT_EQ(device->send_avc_command(0, 0, 0, command, 258, code, response, length), 0);
  const auto sent = records_of(common::ctrl_avc_command);
  ASSERT_EQ(sent.size(), 1u);
  // The 258th command byte sits at offset 6 + 257, and the length word reads 258.
  EXPECT_EQ(sent[0][6 + 257], 0xC3);
  EXPECT_EQ(std::vector<std::uint8_t>(sent[0].begin() + 264, sent[0].begin() + 268), le_words({258}));
}

TEST_F(AvcTest, FailedCommandIsTheAnswerAndReleasesTheLock) {
  firewire_ptr device = open_firewire();
  kernel_device->set_command_status(common::status_buffer_too_small);
  unsigned char command[] = {0x01};
  unsigned char code = 0;
  unsigned char response[8];
  int length = sizeof response;
  // The command's failing status becomes the answer, and no polls follow.
  EXPECT_EQ(device->send_avc_command(0, 0, 0, command, 1, code, response, length), ruapi_error_too_small);
  EXPECT_EQ(kernel_device->count(common::ctrl_avc_response), 0);
  EXPECT_TRUE(send_lock_exists());
  EXPECT_FALSE(send_lock_held_here());
  // Closing frees the lock; the object's next command makes it again.
  EXPECT_EQ(device->close(), 0);
  // Closing removes the lock, and a closed object answers not open before it would create the lock
  // again.
  EXPECT_FALSE(send_lock_exists());
  EXPECT_EQ(device->send_avc_command(0, 0, 0, command, 1, code, response, length), ruapi_error_not_open);
}

// This package's kernel driver knows none of the FireWire requests.
TEST(FirewireOnThePackagesDevice, OpenAnswers31AndLeavesTheObjectClosed) {
  yelt::test::ScopedMachine scoped;
  api_machine machine;
  device_config config;
  config.instance_id = usb_instance("USB01");
  identity_device* usb_device = machine.plug(config);
  ASSERT_NE(usb_device, nullptr);
  const auto paths = machine.paths_of(config.instance_id);
  ASSERT_FALSE(paths.empty());
  firewire_ptr device(create_1394_audio_device());
  // The plain USB device does not answer the identity request, so open answers general failure and
  // the object stays closed.
  EXPECT_EQ(device->open(paths[0].c_str(), common::client_id_string, nullptr), ruapi_error_general_failure);
  EXPECT_FALSE(device->is_open());
  std::uint32_t word = 0;
  unsigned char code = 0;
  int length = 0;
  EXPECT_EQ(device->read_csr(0, &word, 4), ruapi_error_not_open);
  EXPECT_EQ(device->async_compare_swap({0, 0}, 1, 2), ruapi_error_not_open);
  // The open check comes before argument checks: null command and response pointers answer not
  // open here, where an open object answers null argument.
  EXPECT_EQ(device->send_avc_command(0, 0, 0, nullptr, 0, code, nullptr, length), ruapi_error_not_open);
}

}  // namespace
}  // namespace ruaudapi_test
