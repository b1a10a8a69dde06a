// The private channel: header checks, size rules, the identity handshake and
// the answers of the common codes.

#include <gtest/gtest.h>

#include "common/package_constants.h"
#include "common/product_identity.h"
#include "platform/kernel/pool.h"
#include "tests/usb/device_fixture.h"

namespace usb_test {
namespace {

using namespace common;

// Drives the device's private control channel through a test session and checks each answer's
// status and returned byte count. Table-driven tests push malformed headers, wrong buffer sizes
// and overflowing length fields through send_raw and send, and each must be refused with nothing
// returned. Further tests cover the identity handshake on open, session id allocation and
// allocation failure, passing direct stream codes to a worker, and the fixed answers for driver
// info, latencies, sample rate and clock source. A device whose hardware is released or whose
// engine is purged refuses requests, and a purged engine lives on until the last session holding
// it closes.
TEST_F(DeviceTest, HeaderAndLengthRefusals) {
  // Every row starts from this valid driver-info header and changes at most one thing, so each
  // refusal traces back to a single cause.
  const auto good = make_control_request_header(ctrl_driver_info, 0);
  // Copies the good header, applies the change to the copy and returns it, so good stays intact
  // for the next row.
  auto with = [&](auto change) {
    auto header = good;
    change(header);
    return header;
  };
  struct row {
    const char* what;
    control_request_header header;
    // The header rows pair 392 output bytes with 431 input bytes, which is 392 plus 39. The 430
    // and 432 rows show the input length must match exactly, and the 38-byte row sits one byte
    // under that 39-byte overhead.
    std::uint32_t input, output;
  } rows[] = {
      {"set flag", with([](auto& h) { h.flags = property_flag_set; }), 431, 392},
      {"get and set", with([](auto& h) { h.flags = property_flag_get | property_flag_set; }), 431, 392},
      {"property id", with([](auto& h) { h.property_id = 13; }), 431, 392},
      {"guard word", with([](auto& h) { h.guard_word ^= 1; }), 431, 392},
      {"output 0", good, 39, 0},
      {"input one short", good, 430, 392},
      {"input one long", good, 432, 392},
      {"input shorter than the overhead", good, 38, 4},
      {"property shorter than its minimum", good, 31, 4},
  };
  // Each refusal must also report 0 returned bytes, so nothing is claimed as written back.
  for (const auto& r : rows) {
    const answer a = session->send_raw(r.header, r.input, r.output);
    EXPECT_EQ(a.status, status_invalid_parameter) << r.what;
    EXPECT_EQ(a.returned, 0u) << r.what;
  }
}

// Each code has its own minimum output size, and most rows sit one byte below it. ctrl_device_info
// and ctrl_usb_info accept only exactly 280 and 14 bytes, while ctrl_device_info_ex accepts 24 or
// more and still reports 24 written. Codes 101 and 3000 are unknown and fail as unsuccessful
// rather than too small.
TEST_F(DeviceTest, SizeRules) {
  struct row {
    std::uint32_t code;
    std::size_t length;
    nt_status status;
    std::uint32_t returned;
  } rows[] = {
      {ctrl_open, 131, status_buffer_too_small, 0},
      {ctrl_device_info, 279, status_buffer_too_small, 0},
      {ctrl_device_info, 281, status_buffer_too_small, 0},
      {ctrl_device_info, 280, status_success, 280},
      {ctrl_parameter, 75, status_buffer_too_small, 0},
      {ctrl_param_descriptor, 379, status_buffer_too_small, 0},
      {ctrl_driver_info, 393, status_buffer_too_small, 0},
      {ctrl_device_info_ex, 23, status_buffer_too_small, 0},
      {ctrl_device_info_ex, 24, status_success, 24},
      {ctrl_device_info_ex, 100, status_success, 24},
      {ctrl_buffer_limits, 21, status_buffer_too_small, 0},
      {ctrl_reset, 7, status_buffer_too_small, 0},
      {ctrl_samplerate, 7, status_buffer_too_small, 0},
      {ctrl_clocksource, 95, status_buffer_too_small, 0},
      {ctrl_describe_channel, 71, status_buffer_too_small, 0},
      {ctrl_input_monitoring, 19, status_buffer_too_small, 0},
      {ctrl_latencies, 15, status_buffer_too_small, 0},
      {ctrl_streaming_status, 479, status_buffer_too_small, 0},
      {ctrl_get_status, 55, status_buffer_too_small, 0},
      {ctrl_notification, 11, status_buffer_too_small, 0},
      {ctrl_create_buffers, 2175, status_buffer_too_small, 0},
      {ctrl_release_buffers, 2049, status_buffer_too_small, 0},
      {ctrl_check_format, 111, status_buffer_too_small, 0},
      {ctrl_close, 1, status_success, 0},
      {ctrl_usb_info, 14, status_success, 14},
      {ctrl_usb_info, 13, status_buffer_too_small, 0},
      {ctrl_usb_info, 15, status_buffer_too_small, 0},
      {101, 8, status_unsuccessful, 0},
      {3000, 8, status_unsuccessful, 0},
  };
  for (const auto& r : rows) {
    // Buffers are zero-filled, so only the length decides the answer.
    const answer a = session->send(r.code, std::vector<std::uint8_t>(r.length, 0));
    EXPECT_EQ(a.status, r.status) << "code " << r.code << " length " << r.length;
    EXPECT_EQ(a.returned, r.returned) << "code " << r.code << " length " << r.length;
  }
}

// The size checks must not wrap in 32 bits: a huge declared length that would wrap the required
// size down to something small must still be refused.
TEST_F(DeviceTest, LengthFieldsCannotWrapTheSizeRules) {
  // 76 + 0xFFFFFFC0 wraps to 12 in 32 bits.
  auto payload = parameter_payload(parameter_op_get_device, "max_descriptors", 4, {});
  const std::uint32_t huge = 0xFFFFFFC0;
  // Overwrites only the declared data length inside an otherwise valid parameter request, at that
  // field's offset.
  std::memcpy(payload.data() + offsetof(parameter_request, data_length), &huge, 4);
  EXPECT_EQ(session->send(ctrl_parameter, payload).status, status_buffer_too_small);

  // 8 + 48 * 0x05555556 wraps to 16 in 32 bits.
  group_status_request request{0x05555556, 0};
  // 56 bytes is more than the wrapped 16, but far less than the real size needed for that count.
  std::vector<std::uint8_t> bytes(56, 0);
  std::memcpy(bytes.data(), &request, sizeof request);
  EXPECT_EQ(session->send(ctrl_get_status, bytes).status, status_buffer_too_small);

  request.count = 2;  // needs 104 bytes
  std::memcpy(bytes.data(), &request, sizeof request);
  // 103 is one byte short of 8 + 48 * 2 = 104, so the rule is exact at the boundary and not only
  // in the wrapped case.
  bytes.resize(103);
  EXPECT_EQ(session->send(ctrl_get_status, bytes).status, status_buffer_too_small);
}

// The lowercased copy is accepted, so the client identity is matched without regard to case. The
// reply carries the driver identity and the new session's id.
TEST_F(DeviceTest, OpenExchangesIdentities) {
  std::string lower = client_id_string;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  open_request request{};
  copy_text_in(request.client_identity, lower);
  const answer a = session->send_record(ctrl_open, request);
  ASSERT_EQ(a.status, status_success);
  // 132 matches the open size rule, under which 131 bytes is too small.
  EXPECT_EQ(a.returned, 132u);
  const auto reply = record_of<open_request>(a);
  EXPECT_EQ(copy_text_out(reply.driver_identity), driver_id_string);
  EXPECT_EQ(reply.session_id, session->session_id());
  EXPECT_EQ(copy_text_out(reply.client_identity), "");  // the record is zeroed

  // A different identity, the right one with a trailing character, and an empty one are each
  // refused, so the whole string must match, not just a prefix.
  for (std::string wrong : {std::string("2C3B1030"), std::string(client_id_string) + "X", std::string()}) {
    open_request bad{};
    copy_text_in(bad.client_identity, wrong);
    EXPECT_EQ(session->send_record(ctrl_open, bad).status, status_not_supported) << wrong;
  }
  // 64 bytes without a NUL never match, whatever follows in memory.
  open_request unterminated{};
  std::memset(unterminated.client_identity, 'A', 64);
  EXPECT_EQ(session->send_record(ctrl_open, unterminated).status, status_not_supported);
}

// A second client on the same engine gets its own id below 0x10000, and the engine counts both
// sessions until the second one closes.
TEST_F(DeviceTest, SessionIdsAreSmallAndDistinct) {
  client second(*device, engine);
  EXPECT_NE(second.session_id(), session->session_id());
  EXPECT_LT(second.session_id(), 0x10000u);
  EXPECT_EQ(engine->session_count(), 2u);
  second.close();
  EXPECT_EQ(engine->session_count(), 1u);
  // A closed session's id no longer reaches a context.
  EXPECT_EQ(device->find_session(second.session_id()), nullptr);
}

// Failing the first pool allocation makes open_session fail without leaving a half-built session:
// the out id is cleared from 99 to 0, and both counts stay at the fixture's one session.
TEST_F(DeviceTest, OpeningASessionWithoutMemoryFails) {
  platform::kernel::pool_fail_nth_allocation(1);
  std::uint32_t id = 99;
  EXPECT_EQ(device->open_session(engine, 1, id), status_insufficient_resources);
  platform::kernel::pool_fail_nth_allocation(0);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(engine->session_count(), 1u);
  EXPECT_EQ(device->session_count(), 1u);
}

// Stream codes are passed to the worker. The fake answers check_format with 0x77 in the first byte
// and reports the full length for both codes.
TEST_F(DeviceTest, DirectStreamCodesReachTheirWorker) {
  answer a = session->send(ctrl_check_format, std::vector<std::uint8_t>(112));
  EXPECT_EQ(a.status, status_success);
  EXPECT_EQ(a.returned, 112u);
  EXPECT_EQ(a.output[0], 0x77);
  EXPECT_EQ(session->send(ctrl_create_buffers, std::vector<std::uint8_t>(2176)).returned, 2176u);
  // A worker that answers pending is reported busy.
  device->workers_fake.direct_stream_answer = status_pending;
  EXPECT_EQ(session->send(ctrl_create_buffers, std::vector<std::uint8_t>(2176)).status, status_device_busy);
  // Without the worker the codes fail.
  device->set_workers({});
  EXPECT_EQ(session->send(ctrl_check_format, std::vector<std::uint8_t>(112)).status, status_unsuccessful);
  EXPECT_EQ(session->send(ctrl_join, std::vector<std::uint8_t>(4)).status, status_unsuccessful);
}

// The buffer is filled with 0xEE, so zeroed reserved bytes show that the driver clears them rather
// than leaving the caller's bytes in place.
TEST_F(DeviceTest, DriverInfo) {
  const answer a = session->send(ctrl_driver_info, std::vector<std::uint8_t>(392, 0xEE));
  ASSERT_EQ(a.status, status_success);
  const auto info = record_of<driver_info>(a);
  EXPECT_EQ(info.size, 392u);
  EXPECT_EQ(copy_text_out(info.file_name), "ylm9p3au.sys");
  EXPECT_EQ(info.build_number, 3501u);
  EXPECT_EQ(copy_text_out(info.version), "5.10.00.3501");
  EXPECT_EQ(copy_text_out(info.framework_version), "1.2");
  EXPECT_EQ(copy_text_out(info.build_date), "08/11/2008 (Aug 11 2008)");
  EXPECT_EQ(copy_text_out(info.legal_notice), legal_notice);
  for (auto byte : info.reserved) EXPECT_EQ(byte, 0);
}

// After hardware_release, even driver info, which needs no hardware work, is refused as
// unsuccessful.
TEST_F(DeviceTest, DeviceWithoutHardwareRefusesEveryRequest) {
  device->hardware_release();
  EXPECT_EQ(session->send(ctrl_driver_info, std::vector<std::uint8_t>(392)).status, status_unsuccessful);
}

TEST_F(DeviceTest, BaseAnswersOfDeviceOperations) {
  // Latencies follow the newest audio engine's rate (the fake runs at 44100).
  const answer latency = session->send(ctrl_latencies, std::vector<std::uint8_t>(16));
  ASSERT_EQ(latency.status, status_success);
  const auto latencies = record_of<latency_info_t>(latency);
  EXPECT_EQ(latencies.input_latency, 0u);
  EXPECT_EQ(latencies.extra_input_latency, 66u);
  EXPECT_EQ(latencies.extra_output_latency, 66u);
  // The USB device's extended information; bytes past the record keep the caller's.
  const answer extended = session->send(ctrl_device_info_ex, std::vector<std::uint8_t>(100, 0xEE));
  EXPECT_EQ(extended.status, status_success);
  EXPECT_EQ(extended.returned, 24u);
  const auto ex = record_of<device_info_ex>(extended);
  EXPECT_EQ(ex.size, 24u);
  EXPECT_EQ(ex.bus, bus_usb);
  EXPECT_EQ(ex.flags, 6u);
  EXPECT_EQ(ex.firmware_major, 0);
  EXPECT_EQ(ex.firmware_revision, 0u);
  EXPECT_EQ(extended.output[24], 0xEE);

  const answer limits = session->send(ctrl_buffer_limits, std::vector<std::uint8_t>(20));
  EXPECT_EQ(limits.status, status_device_failure);
  EXPECT_EQ(limits.returned, 20u);  // reported even on failure

  // The channel index goes out in the request and must come back unchanged, even though the answer
  // is a failure.
  channel_info_request channel{5, {}};
  const answer described = session->send_record(ctrl_describe_channel, channel);
  EXPECT_EQ(described.status, status_device_failure);
  EXPECT_EQ(record_of<channel_info_request>(described).channel_index, 5u);
  EXPECT_EQ(session->send(ctrl_input_monitoring, std::vector<std::uint8_t>(20)).status, status_device_failure);
}

TEST_F(DeviceTest, SampleRateRequests) {
  samplerate_request get{samplerate_op_get, 0};
  // Get returns the current rate, and get_mask returns a bitmask of the rates the device's engines
  // run.
  EXPECT_EQ(record_of<samplerate_request>(session->send_record(ctrl_samplerate, get)).value, 44100u);
  samplerate_request mask{samplerate_op_get_mask, 0};
  EXPECT_EQ(record_of<samplerate_request>(session->send_record(ctrl_samplerate, mask)).value,
            rate_bit_44100 | rate_bit_48000);

  samplerate_request set{samplerate_op_set, 48000};
  // A supported rate is not applied at once; the answer asks for a reset.
  EXPECT_EQ(session->send_record(ctrl_samplerate, set).status, status_reset_needed);
  // Rates no engine of the device runs are refused, also on a MIDI filter.
  client midi(*device, midi_in_engine());
  for (std::uint32_t rate : {96000u, 12345u, 0u}) {
    samplerate_request unsupported{samplerate_op_set, rate};
    EXPECT_EQ(session->send_record(ctrl_samplerate, unsupported).status, status_invalid_parameter) << rate;
    EXPECT_EQ(midi.send_record(ctrl_samplerate, unsupported).status, status_invalid_parameter) << rate;
  }
  EXPECT_EQ(midi.send_record(ctrl_samplerate, set).status, status_reset_needed);
  // Op 3 is not a known operation and is refused.
  samplerate_request other{3, 0};
  EXPECT_EQ(session->send_record(ctrl_samplerate, other).status, status_invalid_parameter);
}

TEST_F(DeviceTest, ClockSourceRequests) {
  clocksource_request get{};
  get.op = clocksource_op_get;
  // The status is prefilled with 0xEE, so zero valid and error fields show that the get writes
  // them.
  std::memset(&get.status, 0xEE, sizeof get.status);
  const auto current = record_of<clocksource_request>(session->send_record(ctrl_clocksource, get));
  EXPECT_EQ(current.value, clock_source_internal);
  EXPECT_EQ(current.status.valid, 0u);
  EXPECT_EQ(current.status.error, 0u);

  clocksource_request set{clocksource_op_set, clock_source_internal, {}, {}};
  EXPECT_EQ(session->send_record(ctrl_clocksource, set).status, status_success);
  set.value = clock_source_spdif;
  // Only the internal source can be selected. S/PDIF has a name below but is refused for set.
  EXPECT_EQ(session->send_record(ctrl_clocksource, set).status, status_not_supported);

  struct row {
    std::uint32_t source;
    nt_status status;
    const char* name;
  } rows[] = {
      {0, status_success, "PC (internal)"}, {1, status_success, "PC (internal)"}, {2, status_success, "S/PDIF"},
      {4, status_success, "Word Clock"},    {8, status_success, "ADAT"},          {16, status_success, "SYT"},
      {32, status_success, "TDIF"},         {0x8000, status_success, "Device"},   {3, status_invalid_parameter, ""},
      {0x10002, status_success, "S/PDIF"},  {0xFFFF0003, status_invalid_parameter, ""},
  };
  // Each single bit maps to one source name, and 0 reads as internal. Two bits together, as in 3,
  // are refused with an empty name. 0x10002 names S/PDIF, so only the low 16 bits are looked at.
  for (const auto& r : rows) {
    clocksource_request name{clocksource_op_get_name, r.source, {}, {}};
    const answer a = session->send_record(ctrl_clocksource, name);
    EXPECT_EQ(a.status, r.status) << r.source;
    EXPECT_EQ(copy_text_out(record_of<clocksource_request>(a).name), r.name) << r.source;
  }
}

TEST_F(DeviceTest, RequestsOnAPurgedEngineAreRefused) {
  // Marking the engine stale lets purge_engines drop it from the device's list.
  engine->stale = true;
  device->purge_engines();
  EXPECT_TRUE(engine->gone());
  EXPECT_TRUE(device->engines().empty());
  // The session still holds the engine, so nothing it points to is freed.
  EXPECT_EQ(session->send(ctrl_driver_info, std::vector<std::uint8_t>(392)).status, status_unsuccessful);
  // The weak pointer shows that the engine outlives the test's own reference and dies only when
  // the session holding it closes.
  std::weak_ptr<fake_engine> watch = engine;
  engine.reset();
  EXPECT_FALSE(watch.expired());
  session->close();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace usb_test
