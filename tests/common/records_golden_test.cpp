// Each wire record, filled with distinct values, must produce exactly the bytes
// its layout table gives.

#include <cstring>

#include <gtest/gtest.h>

#include "common/bounded_text.h"
#include "common/control_request.h"
#include "common/direct_stream_records.h"
#include "common/records.h"
#include "tests/common/golden_bytes.h"

namespace {

using golden::number;
using golden::text;

// expect_record_bytes checks each listed field, then the whole record, so every byte not listed
// must be zero. The header is 36 bytes: the property-set GUID in the first 16, then five 32-bit
// words.
TEST(WireRecords, ControlRequestHeader) {
  common::control_request_header h{};
  // Bytes 99 AA BB CC of the GUID's last eight bytes, read as one little-endian word, give
  // 0xCCBBAA99, so data4 is checked as two 4-byte words.
  h.property_set = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}};
  h.property_id = 14;
  h.flags = 1;
  h.guard_word = 0xCAFEF00D;
  h.request_code = 10000;
  h.session = 0x0BADBEEF;
  golden::expect_record_bytes(h, {number("set.data1", 0, 4, 0x11223344), number("set.data2", 4, 2, 0x5566),
                                  number("set.data3", 6, 2, 0x7788), number("set.data4a", 8, 4, 0xCCBBAA99),
                                  number("set.data4b", 12, 4, 0x01F0EEDD), number("property id", 16, 4, 14),
                                  number("flags", 20, 4, 1), number("guard", 24, 4, 0xCAFEF00D),
                                  number("code", 28, 4, 10000), number("session", 32, 4, 0x0BADBEEF)});
}

TEST(WireRecords, ClientHeaderCarriesThePackageConstants) {
  // make_control_request_header fills the request code and session from its arguments. The
  // property set, property id 14, flags 1 and the guard word come from the package constants.
  const common::control_request_header h = common::make_control_request_header(20, 7);
  const common::guid set = common::guid_from_text(common::private_property_set_text);
  std::uint8_t set_bytes[16];
  std::memcpy(set_bytes, &set, 16);
  std::vector<golden::field> fields;
  // The expected set is given one byte at a time, straight from the parsed GUID's memory, so this
  // test relies on guid_from_text's byte order.
  for (std::size_t i = 0; i < 16; ++i) fields.push_back(number("set", i, 1, set_bytes[i]));
  fields.insert(fields.end(), {number("property id", 16, 4, 14), number("flags", 20, 4, 1),
                               number("guard", 24, 4, common::private_guard_word), number("code", 28, 4, 20),
                               number("session", 32, 4, 7)});
  golden::expect_record_bytes(h, fields);
}

TEST(WireRecords, OpenAndParameterRequests) {
  common::open_request open{};
  common::copy_text_in(open.client_identity, "client");
  common::copy_text_in(open.driver_identity, "driver");
  open.session_id = 0x01020304;
  // Each identity is a 64-byte text field, so the driver identity starts at 64 and the session at
  // 128. A text field's expected bytes include its NUL.
  golden::expect_record_bytes(open, {text("client", 0, "client"), text("driver", 64, "driver"),
                                     number("session", 128, 4, 0x01020304)});

  common::parameter_request p{};
  p.op = 4;
  common::copy_text_in(p.name, "mute_asio");
  p.value_type = 2;
  p.data_length = 0x1234;
  // The name field runs from 4 to 68, so the value type and data length follow at 68 and 72.
  golden::expect_record_bytes(p, {number("op", 0, 4, 4), text("name", 4, "mute_asio"), number("type", 68, 4, 2),
                                  number("length", 72, 4, 0x1234)});
}

TEST(WireRecords, ParameterDescriptor) {
  common::param_descriptor_request r{};
  r.kind = 2;
  r.index = 7;
  common::ru_param_descriptor& d = r.descriptor;
  common::copy_text_in(d.name, "device_sharing");
  d.value_kind = 0x0A0B0C0D;
  d.widget = 4;
  common::copy_text_in(d.label, "Sharing");
  common::copy_text_in(d.options, "Off");
  // -5 is stored in two's complement, 0xFFFFFFFB. The label runs from 80 to 112 (32 bytes) and the
  // options from 112 to 368, so the minimum starts at 368.
  d.minimum = -5;
  d.maximum = 0x7FFFFFFF;
  d.step = 3;
  golden::expect_record_bytes(
      r, {number("kind", 0, 4, 2), number("index", 4, 4, 7), text("name", 8, "device_sharing"),
          number("value kind", 72, 4, 0x0A0B0C0D), number("widget", 76, 4, 4), text("label", 80, "Sharing"),
          text("options", 112, "Off"), number("minimum", 368, 4, 0xFFFFFFFB), number("maximum", 372, 4, 0x7FFFFFFF),
          number("step", 376, 4, 3)});
}

TEST(WireRecords, DriverInfo) {
  common::driver_info d{};
  d.size = 392;
  common::copy_text_in(d.file_name, "f.sys");
  d.build_number = 3501;
  common::copy_text_in(d.version, "v");
  common::copy_text_in(d.framework_version, "1.2");
  common::copy_text_in(d.build_date, "date");
  common::copy_text_in(d.legal_notice, "notice");
  // Text fields follow the build number in 64-byte steps: version at 72, framework at 136, date at
  // 200 and notice at 264.
  golden::expect_record_bytes(d, {number("size", 0, 4, 392), text("file", 4, "f.sys"), number("build", 68, 4, 3501),
                                  text("version", 72, "v"), text("framework", 136, "1.2"),
                                  text("date", 200, "date"), text("notice", 264, "notice")});
}

TEST(WireRecords, DeviceInfoFamily) {
  common::device_info d{};
  d.kind = 1;
  d.audio_kind = 2;
  d.input_channels = 3;
  d.output_channels = 4;
  d.rate_mask = 0x3FF;
  d.sample_format_mask = 0xF;
  common::copy_text_in(d.hardware_id, "hw");
  common::copy_text_in(d.product_name, "product");
  common::copy_text_in(d.serial_number, "serial");
  common::copy_text_in(d.manufacturer, "maker");
  // Six 32-bit words come first, then four 64-byte texts at 24, 88, 152 and 216.
  golden::expect_record_bytes(
      d, {number("kind", 0, 4, 1), number("audio kind", 4, 4, 2), number("inputs", 8, 4, 3),
          number("outputs", 12, 4, 4), number("rates", 16, 4, 0x3FF), number("formats", 20, 4, 0xF),
          text("hardware id", 24, "hw"), text("product", 88, "product"), text("serial", 152, "serial"),
          text("manufacturer", 216, "maker")});

  common::device_info_ex x{};
  x.size = 24;
  x.bus = 2;
  x.flags = 6;
  // -2 is stored in two's complement, 0xFFFFFFFE.
  x.firmware_major = -2;
  x.firmware_revision = 0x55;
  x.reserved = 0x66;
  golden::expect_record_bytes(x, {number("size", 0, 4, 24), number("bus", 4, 4, 2), number("flags", 8, 4, 6),
                                  number("major", 12, 4, 0xFFFFFFFE), number("revision", 16, 4, 0x55),
                                  number("reserved", 20, 4, 0x66)});

  common::device_info_usb u{};
  u.vendor_id = 0x1122;
  u.product_id = 0x3344;
  u.device_release = 0x0102;
  u.usb_release = 0x0200;
  u.device_class = 0xEF;
  u.device_subclass = 2;
  u.device_protocol = 1;
  u.max_packet_size0 = 64;
  u.configuration_count = 1;
  // The four 16-bit words are followed by five single-byte fields at 8 to 12. Byte 13 is listed as
  // zero, so nothing may be stored after the configuration count.
  golden::expect_record_bytes(u, {number("vendor", 0, 2, 0x1122), number("product", 2, 2, 0x3344),
                                  number("bcdDevice", 4, 2, 0x0102), number("bcdUSB", 6, 2, 0x0200),
                                  number("class", 8, 1, 0xEF), number("subclass", 9, 1, 2),
                                  number("protocol", 10, 1, 1), number("packet", 11, 1, 64),
                                  number("configurations", 12, 1, 1), number("pad", 13, 1, 0)});
}

TEST(WireRecords, LatencyAndClockRecords) {
  common::latency_info_t l{1, 2, 3, 4};
  golden::expect_record_bytes(l, {number("in", 0, 4, 1), number("out", 4, 4, 2), number("extra in", 8, 4, 3),
                                  number("extra out", 12, 4, 4)});

  common::clocksource_request c{};
  c.op = 3;
  c.value = 0x8000;
  common::copy_text_in(c.name, "Internal");
  c.status = {1, 48000, 47999, 0x1234, 1, 9};
  // The status words begin at 72, right after the 64-byte name at 8, and run as six 32-bit words
  // through 92.
  golden::expect_record_bytes(c, {number("op", 0, 4, 3), number("value", 4, 4, 0x8000), text("name", 8, "Internal"),
                                  number("valid", 72, 4, 1), number("nominal", 76, 4, 48000),
                                  number("measured", 80, 4, 47999), number("second rate", 84, 4, 0x1234),
                                  number("locked", 88, 4, 1), number("error", 92, 4, 9)});
}

TEST(WireRecords, SmallOperationRecords) {
  common::samplerate_request s{1, 96000};
  golden::expect_record_bytes(s, {number("op", 0, 4, 1), number("value", 4, 4, 96000)});

  common::reset_request r{0, 3};
  golden::expect_record_bytes(r, {number("op", 0, 4, 0), number("stage", 4, 4, 3)});

  // Five 32-bit words in declaration order: rate bit, granularity, minimum, maximum and preferred
  // length.
  common::buffer_limits_request b{0x4, 1, 48, 1920, 480};
  golden::expect_record_bytes(b, {number("rate bit", 0, 4, 4), number("granularity", 4, 4, 1),
                                  number("minimum", 8, 4, 48), number("maximum", 12, 4, 1920),
                                  number("preferred", 16, 4, 480)});

  common::channel_info_request ch{};
  ch.channel_index = 5;
  common::copy_text_in(ch.info.data, "In 1");
  // The channel name text starts right after the 4-byte index.
  golden::expect_record_bytes(ch, {number("index", 0, 4, 5), text("name", 4, "In 1")});

  common::input_monitoring_request m{{1, -1, 3, 4, 5}};
  // -1 is stored as 0xFFFFFFFF.
  golden::expect_record_bytes(m, {number("a0", 0, 4, 1), number("a1", 4, 4, 0xFFFFFFFF), number("a2", 8, 4, 3),
                                  number("a3", 12, 4, 4), number("a4", 16, 4, 5)});

  common::client_plugin_query q{0x12345678, 7};
  golden::expect_record_bytes(q, {number("query", 0, 4, 0x12345678), number("reserved", 4, 4, 7)});

  common::notification_request n{1, 0x44, -1};
  golden::expect_record_bytes(n, {number("op", 0, 4, 1), number("event", 4, 4, 0x44),
                                  number("reserved", 8, 4, 0xFFFFFFFF)});

  common::group_token_request t{0x99};
  golden::expect_record_bytes(t, {number("token", 0, 4, 0x99)});

  common::group_status_request g{2, 0x77};
  golden::expect_record_bytes(g, {number("count", 0, 4, 2), number("token", 4, 4, 0x77)});
}

// Each of the ten entries is 48 bytes (entry 9 starts at 9 * 48 = 432). Within an entry come
// valid, error, index and direction words, then a 64-bit position at 16 and a transfer count at
// 24.
TEST(WireRecords, StreamingStatus) {
  common::streaming_status_t s{};
  // Entry 0's error and index are zero and so go unlisted; the final whole-record compare still
  // checks them.
  s.entries[0] = {1, 0, 0, 1, 0x0000000102030405ull, 77, {}};
  s.entries[9] = {1, 2, 9, 2, 0xFFEEDDCCBBAA9988ull, 0x10000, {}};
  golden::expect_record_bytes(
      s, {number("0.valid", 0, 4, 1), number("0.direction", 12, 4, 1), number("0.position", 16, 8, 0x0102030405ull),
          number("0.transfers", 24, 4, 77), number("9.valid", 432, 4, 1), number("9.error", 436, 4, 2),
          number("9.index", 440, 4, 9), number("9.direction", 444, 4, 2),
          number("9.position", 448, 8, 0xFFEEDDCCBBAA9988ull), number("9.transfers", 456, 4, 0x10000)});
}

TEST(WireRecords, VendorRecords) {
  common::vendor_status_answer v{};
  v.header = {common::vendor_tag_status, 1};
  v.status[0] = 0x10;
  v.status[9] = 0x19;
  // Status word 9 sits at 8 + 9 * 4 = 44, after the two-word header.
  golden::expect_record_bytes(v, {number("tag", 0, 4, 0xA5A51C07), number("op", 4, 4, 1),
                                  number("status 0", 8, 4, 0x10), number("status 9", 44, 4, 0x19)});
}

TEST(WireRecords, FireWireRecords) {
  common::device_info_1394 info{};
  info.head[0] = 0x01;
  info.vendor = 0x00A0DE01;
  info.model = 0x00010203;
  info.rest[59] = 0x7F;
  // The vendor word is at 12 and the model at 16. rest[59] lands at 79, so rest starts at 20.
  golden::expect_record_bytes(info, {number("head", 0, 1, 1), number("vendor", 12, 4, 0x00A0DE01),
                                     number("model", 16, 4, 0x00010203), number("last", 79, 1, 0x7F)});

  // Six 32-bit words of the inner request come first, then the data word at 24.
  common::bus_compare_swap_request bus{{6, 0x11, 4, 0xFFC0, 0xF0000900, 0xCAFEBABE}, 0x04030201};
  golden::expect_record_bytes(bus, {number("op", 0, 4, 6), number("offset", 4, 4, 0x11), number("length", 8, 4, 4),
                                    number("address 1", 12, 4, 0xFFC0), number("address 2", 16, 4, 0xF0000900),
                                    number("compare", 20, 4, 0xCAFEBABE), number("data", 24, 4, 0x04030201)});

  common::avc_request avc{};
  avc.first = 0x01020304;
  avc.second = 0x05;
  avc.third = 0x06;
  avc.frame[0] = 0x07;
  avc.frame[257] = 0x08;
  avc.length = 258;
  avc.response_code = 0x0F;
  avc.reserved[2] = 0x09;
  // The frame runs from 6 to 263 (258 bytes, the value put into length). The length word is at 264
  // and the response code at 268. reserved[2] at 271 means reserved starts at 269.
  golden::expect_record_bytes(avc, {number("first", 0, 4, 0x01020304), number("second", 4, 1, 5),
                                    number("third", 5, 1, 6), number("frame 0", 6, 1, 7),
                                    number("frame 257", 263, 1, 8), number("length", 264, 4, 258),
                                    number("response code", 268, 1, 0x0F), number("reserved", 271, 1, 9)});
}

// Builds the format part shared by the three direct-stream requests: request values, answer
// values, two 32-byte channel masks and a reserved word.
common::stream_format sample_format_part() {
  common::stream_format f{};
  f.rate_bit = 0x4;
  f.sample_format_bit = 0x8;
  f.input_channels = 2;
  f.output_channels = 3;
  f.buffer_length = 1920;
  f.answer_rate = 48000;
  f.answer_container_bits = 32;
  f.answer_valid_bits = 24;
  f.answer_input_channels = 4;
  f.answer_output_channels = 5;
  f.input_mask[0] = 0x03;
  f.input_mask[31] = 0x80;
  f.output_mask[0] = 0x07;
  f.reserved = 0x0D;
  return f;
}

std::vector<golden::field> format_part_fields() {
  // input_mask[31] is byte 71, so each mask is 32 bytes (256 bits), and 0x80 there is bit 255. The
  // output mask spans 72 to 103 and the reserved word sits at 104, making the part 108 bytes.
  return {number("rate bit", 0, 4, 4), number("format bit", 4, 4, 8), number("inputs", 8, 4, 2),
          number("outputs", 12, 4, 3), number("length", 16, 4, 1920), number("rate", 20, 4, 48000),
          number("container", 24, 4, 32), number("valid", 28, 4, 24), number("answer in", 32, 4, 4),
          number("answer out", 36, 4, 5), number("in mask 0", 40, 1, 0x03), number("in mask 255", 71, 1, 0x80),
          number("out mask 0", 72, 1, 0x07), number("reserved", 104, 4, 0x0D)};
}

TEST(WireRecords, DirectStreamRequests) {
  // The verdict word follows the 108-byte format part at offset 108.
  common::stream_format_request check{sample_format_part(), 0x40000008};
  auto fields = format_part_fields();
  fields.push_back(number("verdict", 108, 4, 0x40000008));
  golden::expect_record_bytes(check, fields);

  common::direct_buffers_request create{};
  create.format = sample_format_part();
  create.sync_mode = 1;
  create.initial_flip_counter = 0x21;
  create.event_handle = 0x22;
  create.block_handle = 0x23;
  create.page_address = 0x10000000;
  create.input_buffers[0] = 0x11110000;
  create.input_buffers[255] = 0x1111FFFF;
  create.output_buffers[0] = 0x22220000;
  create.output_buffers[255] = 0x2222FFFF;
  // After the format part come the mode, counter, event, block and page words at 108 to 124. Then
  // come two arrays of 256 four-byte buffer entries: inputs at 128 (entry 255 at 128 + 1020 =
  // 1148) and outputs at 1152.
  fields = format_part_fields();
  fields.insert(fields.end(), {number("mode", 108, 4, 1), number("counter", 112, 4, 0x21), number("event", 116, 4, 0x22),
                               number("block", 120, 4, 0x23), number("page", 124, 4, 0x10000000),
                               number("in 0", 128, 4, 0x11110000), number("in 255", 1148, 4, 0x1111FFFF),
                               number("out 0", 1152, 4, 0x22220000), number("out 255", 2172, 4, 0x2222FFFF)});
  golden::expect_record_bytes(create, fields);

  // Without a format part, the input array starts at 0 (entry 1 at 4) and the output array at
  // 1024, ending with entry 255 at 2044.
  common::release_buffers_request release{};
  release.input_buffers[1] = 0x31;
  release.output_buffers[0] = 0x32;
  release.output_buffers[255] = 0x33;
  golden::expect_record_bytes(release, {number("in 1", 4, 4, 0x31), number("out 0", 1024, 4, 0x32),
                                        number("out 255", 2044, 4, 0x33)});
}

TEST(WireRecords, SynchronisationPage) {
  common::stream_sync_block page{};
  page.running = 1;
  page.current_half = -1;
  page.resync_request = 2;
  page.report_valid = 3;
  page.sync_mode = 4;
  page.flip_counter = 5;
  page.event_handle = 6;
  page.latest_time[0] = 0x0A;
  page.latest_time[1] = 0x0B;
  page.earliest_time[0] = 0x0C;
  // The time fields are 64-bit, so -1 is written as eight 0xFF bytes, ~0ull.
  page.earliest_time[1] = -1;
  page.last_flip_time = 0x0102030405060708;
  page.position_spread = -2;
  common::sync_client_status& last = page.clients[31];
  last.in_use = 1;
  last.reported_half = 1;
  last.resync_acknowledged = 1;
  last.restart_time = 0x1000;
  last.output_time[0] = 0x20;
  last.output_time[1] = 0x21;
  last.input_time[0] = 0x22;
  last.input_time[1] = 0x23;
  last.output_position = 0x30;
  last.input_position = 0x31;
  last.engine_gone = 1;
  page.clients[0].reported_half = -1;
  page.flags = 1;
  // The client array starts at 80 and each status is 72 bytes, so client 31 begins at 80 + 31 * 72
  // = 2312. Within a status, the 64-bit restart time is at +16, the four times follow at +24 to
  // +48, and the positions and gone flag are at +56, +60 and +64.
  const std::size_t c = 80 + 31 * 72;  // the last client's status
  // Client 0's reported half sits at 80 + 4 = 84. The flags word at 2384 = 80 + 32 * 72 follows
  // the last of the 32 client records.
  golden::expect_record_bytes(
      page, {number("running", 0, 4, 1), number("half", 4, 4, 0xFFFFFFFF), number("resync", 8, 4, 2),
             number("report valid", 12, 4, 3), number("mode", 16, 4, 4), number("counter", 20, 4, 5),
             number("event", 24, 4, 6), number("latest 0", 32, 8, 0x0A), number("latest 1", 40, 8, 0x0B),
             number("earliest 0", 48, 8, 0x0C), number("earliest 1", 56, 8, ~0ull),
             number("last flip", 64, 8, 0x0102030405060708), number("spread", 72, 4, 0xFFFFFFFE),
             number("client 0 half", 84, 4, 0xFFFFFFFF), number("client 31 in use", c, 4, 1),
             number("client 31 half", c + 4, 4, 1), number("client 31 ack", c + 8, 4, 1),
             number("client 31 restart", c + 16, 8, 0x1000), number("client 31 out 0", c + 24, 8, 0x20),
             number("client 31 out 1", c + 32, 8, 0x21), number("client 31 in 0", c + 40, 8, 0x22),
             number("client 31 in 1", c + 48, 8, 0x23), number("client 31 out pos", c + 56, 4, 0x30),
             number("client 31 in pos", c + 60, 4, 0x31), number("client 31 gone", c + 64, 4, 1),
             number("flags", 2384, 4, 1)});
}

}  // namespace
