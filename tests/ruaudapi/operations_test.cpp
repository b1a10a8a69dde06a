// The device operations: rates, clocks, information, parameters and groups,
// against the driver's test device.

#include <climits>
#include <cstring>
#include <string>

#include "common/records.h"
#include "common/sample_rates.h"
#include "tests/ruaudapi/api_fixture.h"

namespace ruaudapi_test {
namespace {

using OperationsTest = ApiTest;

TEST_F(OperationsTest, RatesTravelAsBitsAndHertz) {
  auto device = open_usb();
  // Support comes back as a mask of rate bits, here the 44.1 kHz and 48 kHz bits together, not as
  // a list of hertz values.
  EXPECT_EQ(device->get_samplerate_support(), static_cast<int>(common::rate_bit_44100 | common::rate_bit_48000));
  EXPECT_EQ(device->get_samplerate(), static_cast<int>(common::rate_bit_44100));
  // With the engine at 22050 Hz, which has no rate bit, the current rate reads as 0 rather than as
  // some nearby bit.
  kernel_device->audio_engine()->set_rate(22050);  // runs at a rate the table lacks
  EXPECT_EQ(device->get_samplerate(), 0);

  struct row {
    int bit;
    std::uint32_t sent_hz;
  };
  // Each row pairs a requested bit mask with the hertz value the request must carry: one known bit
  // maps to its rate, while two bits at once (0x3) or no bit send 0; 384 kHz is sent even though
  // the support mask lacks it.
  for (const row& r : {row{static_cast<int>(common::rate_bit_48000), 48000}, row{0x3, 0}, row{0, 0},
                       row{static_cast<int>(common::rate_bit_384000), 384000}}) {
    const int result = device->set_samplerate(r.bit);
    const auto sent = kernel_device->last_payload();
    // Every set request is an 8-byte samplerate_request, whatever the bit, so the record is copied
    // out of the raw payload before its fields are checked.
    ASSERT_EQ(sent.size(), 8u);
    common::samplerate_request record{};
    std::memcpy(&record, sent.data(), sizeof record);
    EXPECT_EQ(record.op, common::samplerate_op_set);
    EXPECT_EQ(record.value, r.sent_hz) << r.bit;
    // Only the 48 kHz row checks the return value, because a real rate change asks for a reset;
    // the other rows' results are left unchecked.
    if (r.sent_hz == 48000) {
      EXPECT_EQ(result, ruapi_error_reset_needed);
    }
  }
}

TEST_F(OperationsTest, ClockSourcesAndTheirNames) {
  auto device = open_usb();
  EXPECT_EQ(device->get_clocksource_support(), static_cast<int>(common::clock_source_internal));
  clock_status_t status{};
  // The 99 is a sentinel: if the answer's status record is copied over it, valid reads 0
  // afterwards.
  status.valid = 99;
  EXPECT_EQ(device->get_clocksource(&status), static_cast<int>(common::clock_source_internal));
  EXPECT_EQ(status.valid, 0u);  // the answer's status record was copied
  // Unlike most getters here, a null status pointer is accepted and the source is still returned.
  EXPECT_EQ(device->get_clocksource(nullptr), static_cast<int>(common::clock_source_internal));
  EXPECT_EQ(device->set_clocksource(static_cast<int>(common::clock_source_internal)), 0);
  // ADAT is outside the supported mask, so it is refused as not supported, not as invalid.
  EXPECT_EQ(device->set_clocksource(static_cast<int>(common::clock_source_adat)), ruapi_error_not_supported);

  char name[64];
  // The '#' fill lets strnlen bound the read even if no terminator were written.
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(device->describe_clocksource(static_cast<int>(common::clock_source_internal), name), 0);
  EXPECT_NE(std::string(name, strnlen(name, sizeof name)), "");
  // Only the low 16 bits name a source.
  EXPECT_EQ(device->describe_clocksource(0x10002, name), 0);
  // 0x10002 keeps only its low 16 bits, 2, which names S/PDIF.
  EXPECT_EQ(std::string(name), "S/PDIF");
  std::memset(name, '#', sizeof name);
  // 0x10003 reduces to 3, which names no source, so the call fails with invalid parameter.
  EXPECT_EQ(device->describe_clocksource(0x10003, name), ruapi_error_invalid_parameter);
  EXPECT_EQ(name[0], '#');  // nothing copied on failure
  EXPECT_EQ(device->describe_clocksource(1, nullptr), ruapi_error_null_argument);
}

TEST_F(OperationsTest, InformationRecordsAndUnsupportedOperations) {
  auto device = open_usb();
  driver_info info{};
  ASSERT_EQ(device->get_driver_info(&info), 0);
  // The driver reports its record size as 392 bytes.
  EXPECT_EQ(info.size, 392u);
  EXPECT_EQ(device->get_driver_info(nullptr), ruapi_error_null_argument);
  streaming_status_t streaming{};
  EXPECT_EQ(device->get_streaming_status(&streaming), 0);
  EXPECT_EQ(device->get_streaming_status(nullptr), ruapi_error_null_argument);

  // Latencies come from the USB device itself: without a running engine
  // they are figured at its fallback rate.
  latency_info_t latencies{1, 2, 3, 4};
  EXPECT_EQ(device->get_latencies(&latencies), 0);
  EXPECT_EQ(latencies.input_latency, 0u);
  EXPECT_GT(latencies.output_latency, 0u);
  EXPECT_EQ(latencies.extra_output_latency, latencies.extra_input_latency);
  EXPECT_EQ(device->get_latencies(nullptr), ruapi_error_null_argument);
  // The test device lacks these; the device's failure arrives as an
  // unmapped status.
  channel_info_t channel{};
  // Only nonzero is checked, since the device's status is passed on unmapped.
  EXPECT_NE(device->describe_channel(0, &channel), 0);
  EXPECT_EQ(device->describe_channel(0, nullptr), ruapi_error_null_argument);
  EXPECT_NE(device->set_input_monitoring(0, 1, 2, 3, 4), 0);
  // The last control code proves the monitoring request reached the kernel device.
  EXPECT_EQ(kernel_device->last_code.load(), common::ctrl_input_monitoring);
}

TEST_F(OperationsTest, NumberAndGenericParametersRoundTrip) {
  auto device = open_usb();
  EXPECT_EQ(device->set_driver_parameter("max_descriptors", 7u), 0);
  std::uint32_t value = 0;
  EXPECT_EQ(device->get_driver_parameter("max_descriptors", &value), 0);
  EXPECT_EQ(value, 7u);

  std::uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(device->set_device_parameter("custom_name", common::parameter_type_bytes, bytes, 10), 0);
  std::uint8_t out[16];
  std::memset(out, 0xEE, sizeof out);
  int type = common::parameter_type_bytes;
  int length = 16;
  // Type and length are both in and out: length enters as the capacity (16) and leaves as the
  // stored size (10).
  ASSERT_EQ(device->get_device_parameter("custom_name", type, out, length), 0);
  EXPECT_EQ(type, static_cast<int>(common::parameter_type_bytes));
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::memcmp(out, bytes, 10), 0);

  // Too small: the stored length comes back and nothing beyond the capacity is written.
  std::memset(out, 0xEE, sizeof out);
  // With a capacity of 4 against 10 stored bytes, the call still reports 10. Its return value is
  // deliberately not checked.
  length = 4;
  device->get_device_parameter("custom_name", type, out, length);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(out[4], 0xEE);

  EXPECT_EQ(device->delete_device_parameter("custom_name"), 0);
  length = 16;
  // After the delete, the same read fails.
  EXPECT_NE(device->get_device_parameter("custom_name", type, out, length), 0);
  // Setting the default rate answers that a reset is needed, as setting the rate did.
  EXPECT_EQ(device->set_device_parameter("def_sr", 48000u), ruapi_error_reset_needed);
}

TEST_F(OperationsTest, TextParametersReadBackAsEightBitText) {
  auto device = open_usb();
  char abc[] = "abc";
  ASSERT_EQ(device->set_device_parameter("custom_name", abc), 0);
  struct row {
    int capacity;
    std::string text;
    int length;
  };
  // Each row's length is the capacity on entry. The text is cut to capacity minus one and
  // terminated: with 4 the whole "abc" fits, 3 gives "ab", and 1 leaves only the terminator. The
  // length always reports the stored 3.
  for (const row& r : {row{64, "abc", 3}, row{4, "abc", 3}, row{3, "ab", 3}, row{1, "", 3}}) {
    char out[65];
    std::memset(out, '#', sizeof out);
    int length = r.capacity;
    ASSERT_EQ(device->get_device_parameter("custom_name", out, length), 0) << r.capacity;
    EXPECT_EQ(std::string(out), r.text) << r.capacity;
    EXPECT_EQ(length, r.length) << r.capacity;
    EXPECT_EQ(out[r.capacity], '#') << r.capacity;  // nothing written past the capacity
  }
  char out[8];
  int length = 0;
  // A zero or negative capacity is refused before any text is read.
  EXPECT_EQ(device->get_device_parameter("custom_name", out, length), ruapi_error_invalid_parameter);
  length = -5;
  EXPECT_EQ(device->get_driver_parameter("custom_name", out, length), ruapi_error_invalid_parameter);
  length = 8;
  EXPECT_EQ(device->get_device_parameter("custom_name", static_cast<char*>(nullptr), length),
            ruapi_error_null_argument);
}

TEST_F(OperationsTest, ParameterArgumentsAreCheckedBeforeTheKernel) {
  auto device = open_usb();
  const std::string longest(63, 'n');
  const std::string too_long(64, 'n');
  std::uint8_t data[4] = {};
  int type = 1;
  int length = 4;
  // The request counter is sampled so the check further down can show that the argument errors
  // stopped at the library.
  const int before = kernel_device->requests.load();
  EXPECT_EQ(device->set_driver_parameter(too_long.c_str(), common::parameter_type_bytes, data, 4),
            ruapi_error_invalid_parameter);
  EXPECT_EQ(device->get_device_parameter(too_long.c_str(), type, data, length), ruapi_error_invalid_parameter);
  EXPECT_EQ(device->delete_device_parameter(too_long.c_str()), ruapi_error_invalid_parameter);
  EXPECT_EQ(device->set_device_parameter(nullptr, 1u), ruapi_error_null_argument);
  EXPECT_EQ(device->set_device_parameter("x", common::parameter_type_bytes, nullptr, 4), ruapi_error_null_argument);
  EXPECT_EQ(device->get_driver_parameter("x", static_cast<std::uint32_t*>(nullptr)), ruapi_error_null_argument);
  // Negative and very large lengths are refused on both set and get.
  for (int bad : {-1, INT_MIN, INT_MAX, INT_MAX - 114}) {
    EXPECT_EQ(device->set_device_parameter("x", common::parameter_type_bytes, data, bad), ruapi_error_invalid_parameter);
    length = bad;
    EXPECT_EQ(device->get_device_parameter("x", type, data, length), ruapi_error_invalid_parameter);
  }
  // None of the refused calls above reached the kernel.
  EXPECT_EQ(kernel_device->requests.load(), before);
  // 63 characters travel; the driver does not know the name.
  std::uint32_t value = 0;
  EXPECT_NE(device->get_device_parameter(longest.c_str(), &value), 0);
  // The 63-character name is the one call that is sent, and it adds exactly one request.
  EXPECT_EQ(kernel_device->requests.load(), before + 1);
}

TEST_F(OperationsTest, DescriptorsEnumerateUntilTheKernelRefuses) {
  auto device = open_usb();
  ru_param_descriptor descriptor{};
  int count = 0;
  while (device->enum_device_param_descriptors(count, &descriptor) == 0) ++count;
  EXPECT_GT(count, 1);
  // The 0x5A fill shows that a refused index leaves the caller's descriptor unchanged.
  std::memset(&descriptor, 0x5A, sizeof descriptor);
  EXPECT_NE(device->enum_device_param_descriptors(count, &descriptor), 0);
  EXPECT_EQ(descriptor.name[0], 0x5A);  // untouched
  EXPECT_EQ(device->enum_driver_param_descriptors(0, nullptr), ruapi_error_null_argument);
  EXPECT_EQ(device->enum_device_param_descriptors(1, &descriptor), 0);
  EXPECT_EQ(std::string(descriptor.name), "isoch_packets_per_descriptor");
}

TEST_F(OperationsTest, GroupsJoinCountAndRelease) {
  auto device = open_usb();
  void* token = nullptr;
  ASSERT_EQ(device->join(&token), 0);
  EXPECT_NE(token, nullptr);
  EXPECT_EQ(device->join(nullptr), ruapi_error_null_argument);

  int count = -1;
  // A nonzero count (-1 here) with null entries is refused. Null entries are accepted only when
  // the count is 0, as further down.
  EXPECT_EQ(device->get_status(token, &count, nullptr), ruapi_error_null_argument);
  EXPECT_EQ(device->get_status(nullptr, &count, nullptr), ruapi_error_null_argument);
  EXPECT_EQ(device->get_status(token, nullptr, nullptr), ruapi_error_null_argument);
  device_status_t entries[2] = {};
  // Both counts are refused as invalid parameter even though an entries array is given.
  for (int huge : {INT_MAX, INT_MAX / 48}) {
    count = huge;
    EXPECT_EQ(device->get_status(token, &count, entries), ruapi_error_invalid_parameter) << huge;
  }
  // Counting sends the token; the USB device fills no entries.
  count = 0;
  EXPECT_EQ(device->get_status(token, &count, nullptr), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(kernel_device->last_code.load(), common::ctrl_get_status);
  const auto sent = kernel_device->last_payload();
  // The get_status payload is 56 bytes. Its head carries the caller's count and the session's
  // token.
  ASSERT_EQ(sent.size(), 56u);
  common::group_status_request head{};
  std::memcpy(&head, sent.data(), sizeof head);
  EXPECT_EQ(head.count, 0u);
  EXPECT_NE(head.token, 0u);

  // A token that is not the session's is refused by the kernel.
  int other = 0;
  // Adding one to the session's token gives a value the kernel does not know.
  void* wrong = reinterpret_cast<void*>(static_cast<std::uintptr_t>(head.token + 1));
  EXPECT_EQ(device->get_status(wrong, &other, nullptr), ruapi_error_invalid_parameter);
  EXPECT_EQ(device->release(wrong), ruapi_error_invalid_parameter);

  EXPECT_EQ(device->release(token), 0);
  // The fake worker list records exactly the released token.
  EXPECT_EQ(kernel_device->workers_fake.left, std::vector<std::uint32_t>{head.token});
  EXPECT_EQ(device->release(token), ruapi_error_invalid_parameter);  // no longer in the group
}

}  // namespace
}  // namespace ruaudapi_test
