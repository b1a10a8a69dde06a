// Filter names and friendly names, the device name, and the vendor request.

#include <gtest/gtest.h>

#include <map>

#include "platform/registry/nt_registry.h"
#include "tests/usb/device_fixture.h"
#include "usb/device_naming.h"

namespace usb_test {
namespace {

using namespace common;
namespace reg = platform::registry;

// Widens each byte to one char16_t without decoding, which is enough for the ASCII names and
// digits these tests use.
std::u16string u16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The rows fix the cut: an 18-letter name plus the 9-character label makes 27 and is kept whole,
// while 19 letters (28) keeps only the first 17 followed by "..." before the label. An empty
// device name leaves the label alone, leading space included.
TEST(FriendlyName, CutsLongDeviceNames) {
  struct row {
    std::string device, label, expected;
  } rows[] = {
      {"M9v", " Wave Out", "M9v Wave Out"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", " Wave Out", "ABCDEFGHIJKLMNOPQ... Wave Out"},
      {"ABCDEFGHIJKLMNOPQR", " Wave Out", "ABCDEFGHIJKLMNOPQR Wave Out"},  // 27: fits
      {"ABCDEFGHIJKLMNOPQRS", " Wave Out", "ABCDEFGHIJKLMNOPQ... Wave Out"},
      {"", " MIDI In", " MIDI In"},
  };
  for (const auto& r : rows) EXPECT_EQ(usb::friendly_name(u16(r.device), u16(r.label)), u16(r.expected)) << r.device;
}

// The label follows the reference string's prefix, whatever the number after it, and an unknown
// prefix gives " Audio". A non-null second argument replaces the label with that text after a
// space. Reference numbers are padded to two digits (2 gives "02") but never cut (123 stays
// "123").
TEST(FilterLabel, FollowsTheReferenceString) {
  struct row {
    std::u16string reference;
    std::u16string label;
  } rows[] = {
      {u"WAVEOUT01", u" Wave Out"}, {u"WAVEIN02", u" Wave In"},   {u"SPDIFOUT01", u" SPDIF Out"},
      {u"SPDIFIN01", u" SPDIF In"}, {u"MIDIOUT01", u" MIDI Out"}, {u"MIDIIN03", u" MIDI In"},
      {u"UNKNOWN01", u" Audio"},
  };
  for (const auto& r : rows) EXPECT_EQ(usb::filter_label(r.reference, nullptr), r.label);
  EXPECT_EQ(usb::filter_label(u"WAVEOUT01", "Main"), u" Main");
  EXPECT_EQ(usb::format_reference_string(u"WAVEOUT", 2), u"WAVEOUT02");
  EXPECT_EQ(usb::format_reference_string(u"MIDIIN", 123), u"MIDIIN123");
}

// Stands in for the class layer: factories get interface keys in the registry.
class fake_factory_host : public usb::filter_factory_host {
 public:
  // Factory numbers are the count of references so far, so the first factory is 1 and they match
  // creation order. The registry key is made here so that value() can later open it; the status of
  // create_key is not checked.
  nt_status create_factory(std::uint32_t, std::u16string_view reference, const void*, std::uint32_t& factory) override {
    references.emplace_back(reference);
    factory = static_cast<std::uint32_t>(references.size());
    reg::key_handle key = 0;
    reg::create_key(reg::local_machine_key, key_path(factory), reg::key_all_access,
                    reg::create_mode::with_missing_parents, key, nullptr);
    reg::close_key(key);
    return status_success;
  }
  // Opens the same key as create_factory, but through the absolute \Registry\Machine path that
  // nt_open_key takes.
  nt_status open_interface_key(std::uint32_t factory, reg::key_handle& key) override {
    return static_cast<nt_status>(reg::nt_open_key(key, reg::key_all_access, u"\\Registry\\Machine\\" + key_path(factory)));
  }
  // Records the engine the device attached to each factory, so a test can check which engine went
  // with which factory.
  void set_context(std::uint32_t factory, std::shared_ptr<usb::stream_engine> engine) override {
    contexts[factory] = engine;
  }
  // Each kept item is released once, by its own release function, when the host is destroyed.
  void keep_with_factory(std::uint32_t, void* item, void (*release)(void*)) override { kept.emplace_back(item, release); }
  ~fake_factory_host() override {
    for (auto [item, release] : kept) release(item);
  }
  std::vector<std::pair<void*, void (*)(void*)>> kept;
  nt_status enable(std::uint32_t factory) override {
    enabled[factory] = true;
    return status_success;
  }
  // Sets false rather than erasing, so a test can tell a disabled factory from one never enabled.
  void disable(std::uint32_t factory) override { enabled[factory] = false; }

  // Reads a registry value as a NUL-terminated UTF-16 string out of the partial-information
  // record. The buffer is 8-byte aligned for the record cast, and no status is checked here.
  std::u16string value(std::uint32_t factory, std::u16string_view name) {
    reg::key_handle key = 0;
    open_interface_key(factory, key);
    alignas(8) std::uint8_t buffer[512] = {};
    std::uint32_t length = 0;
    reg::nt_query_value_key(key, name, reg::key_value_partial_information, buffer, sizeof buffer, &length);
    reg::nt_close_key(key);
    const auto* record = reinterpret_cast<const reg::key_value_partial_information_record*>(buffer);
    return std::u16string(reinterpret_cast<const char16_t*>(record->data));
  }

  std::vector<std::u16string> references;
  std::map<std::uint32_t, std::shared_ptr<usb::stream_engine>> contexts;
  std::map<std::uint32_t, bool> enabled;

 private:
  // One subkey per factory, named by its number in decimal.
  static std::u16string key_path(std::uint32_t factory) {
    return u"System\\CurrentControlSet\\Control\\DeviceClasses\\test\\" + u16(std::to_string(factory));
  }
};

class FilterFactoryTest : public DeviceTest {
 protected:
  // The host is installed only after DeviceTest::SetUp, because the device it is handed to is made
  // there.
  void SetUp() override {
    DeviceTest::SetUp();
    device->set_factory_host(&host);
  }
  fake_factory_host host;
};

// The fixture's engine is the first wave output, so the three filters get factories 1, 2 and 3.
// Reference numbers count per kind: the MIDI input is MIDIIN01 even though it is the third filter.
TEST_F(FilterFactoryTest, NamesFiltersAndWritesFriendlyNames) {
  auto second_wave = wave_out_engine();
  auto midi = midi_in_engine();
  ASSERT_EQ(device->create_filter(engine), status_success);
  ASSERT_EQ(device->create_filter(second_wave), status_success);
  ASSERT_EQ(device->create_filter(midi), status_success);
  EXPECT_EQ(host.references, (std::vector<std::u16string>{u"WAVEOUT01", u"WAVEOUT02", u"MIDIIN01"}));
  EXPECT_STREQ(second_wave->name, "WAVEOUT02");
  EXPECT_EQ(host.value(1, u"FriendlyName"), u"M9v Wave Out");
  EXPECT_EQ(host.value(3, u"FriendlyName"), u"M9v MIDI In");
  EXPECT_EQ(host.value(1, u"CLSID"), u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}");
  EXPECT_TRUE(host.enabled[2]);
  EXPECT_EQ(host.contexts[2], second_wave);

  // A purged engine's factory stops making filters.
  second_wave->stale = true;
  // The stale engine is added again so that purge_engines finds it; purging it must disable
  // factory 2 and leave the engine gone.
  device->add_engine(second_wave);
  device->purge_engines();
  EXPECT_FALSE(host.enabled[2]);
  EXPECT_TRUE(second_wave->gone());
}

// Each row first deletes custom_name so that no row sees the one before it. A 64-byte name without
// a NUL yields 63 characters. A 65-byte name is not used, and the product name stands in for it,
// or "ViRIV" when the product is empty too.
TEST_F(FilterFactoryTest, DeviceNameRule) {
  struct row {
    const char* what;
    std::vector<std::uint8_t> custom;  // empty: no value
    std::u16string product;
    std::u16string name;
  } rows[] = {
      {"no custom name", {}, u"M9v", u"M9v"},
      {"no custom name, no product", {}, u"", u"ViRIV"},
      {"custom name", {'S', 't', 'a', 'g', 'e', 0}, u"M9v", u"Stage"},
      {"64 bytes without NUL", std::vector<std::uint8_t>(64, 'x'), u"M9v", std::u16string(63, u'x')},
      {"65 bytes", std::vector<std::uint8_t>(65, 'x'), u"M9v", u"M9v"},
      {"65 bytes, no product", std::vector<std::uint8_t>(65, 'x'), u"", u"ViRIV"},
  };
  for (const auto& r : rows) {
    // Its status is not checked, so it also runs when no custom name is stored.
    session->send(ctrl_parameter, parameter_payload(parameter_op_delete_device, "custom_name", 0, {}));
    if (!r.custom.empty()) {
      const auto payload = parameter_payload(parameter_op_set_device, "custom_name", parameter_type_bytes, r.custom);
      ASSERT_EQ(session->send(ctrl_parameter, payload).status, status_success);
    }
    device->product = r.product;
    device->hardware_init();  // reads the strings again
    // Sized for 63 characters and a terminator, the longest name any row expects.
    char16_t name[64];
    device->get_device_name(name);
    EXPECT_EQ(std::u16string(name), r.name) << r.what;
  }
}

// Request layout: a 4-byte tag, a 4-byte op, then the data from offset 8. The buffer is
// zero-padded up to length, and that size also bounds the answer, so length 13 leaves 5 bytes for
// a received message.
std::vector<std::uint8_t> vendor_payload(std::uint32_t tag, std::uint32_t op, std::size_t length,
                                         std::vector<std::uint8_t> data = {}) {
  std::vector<std::uint8_t> bytes(std::max<std::size_t>(length, 8 + data.size()), 0);
  std::memcpy(bytes.data(), &tag, 4);
  std::memcpy(bytes.data() + 4, &op, 4);
  std::copy(data.begin(), data.end(), bytes.begin() + 8);
  return bytes;
}

TEST_F(DeviceTest, VendorSysexSendAndReceive) {
  const std::vector<std::uint8_t> message{0xF0, 0x7D, 0x7F, 0x10, 0x01, 0xF7};
  // Length 0 gives a buffer of just 8 + 6 bytes; a send answers with no returned bytes and hands
  // the message to the workers.
  answer a = session->send(ctrl_vendor, vendor_payload(vendor_tag_sysex, vendor_op_sysex_send, 0, message));
  EXPECT_EQ(a.status, status_success);
  EXPECT_EQ(a.returned, 0u);
  EXPECT_EQ(device->workers_fake.sent, message);

  // No queue registered yet.
  EXPECT_EQ(session->send(ctrl_vendor, vendor_payload(vendor_tag_sysex, vendor_op_sysex_receive, 64)).status,
            status_unsuccessful);
  notification_request reg_request{notification_op_register, 5, 0};
  ASSERT_EQ(session->send_record(ctrl_notification, reg_request).status, status_success);
  // A session may hold one registration at a time, so a second register is refused.
  EXPECT_EQ(session->send_record(ctrl_notification, reg_request).status, status_invalid_parameter);

  EXPECT_EQ(session->send(ctrl_vendor, vendor_payload(vendor_tag_sysex, vendor_op_sysex_receive, 64)).status,
            status_nothing_queued);
  device->workers_fake.messages.push_back(message);
  // Capacity is the output length minus 8: 5 bytes do not hold 6.
  EXPECT_EQ(session->send(ctrl_vendor, vendor_payload(vendor_tag_sysex, vendor_op_sysex_receive, 13)).status,
            status_buffer_too_small);
  // 14 bytes is the 8-byte header plus the 6-byte message; the whole buffer counts as returned.
  a = session->send(ctrl_vendor, vendor_payload(vendor_tag_sysex, vendor_op_sysex_receive, 14));
  ASSERT_EQ(a.status, status_success);
  EXPECT_EQ(a.returned, 14u);
  EXPECT_EQ(std::vector<std::uint8_t>(a.output.begin() + 8, a.output.end()), message);

  notification_request unregister{notification_op_unregister, 0, 0};
  EXPECT_EQ(session->send_record(ctrl_notification, unregister).status, status_success);
  // Unregistering twice is refused, and afterwards the session may register again.
  EXPECT_EQ(session->send_record(ctrl_notification, unregister).status, status_invalid_parameter);
  EXPECT_EQ(session->send_record(ctrl_notification, reg_request).status, status_success);
}

TEST_F(DeviceTest, TeardownEndsSessionQueuesWhileTheWorkersLive) {
  auto doomed = std::make_unique<test_device>();
  auto doomed_engine = wave_out_engine();
  doomed->add_engine(doomed_engine);
  ASSERT_EQ(doomed->start(), status_success);
  // Taken before the device goes, so the teardown record can still be read after reset.
  const auto teardown = doomed->workers_fake.teardown;
  client open_session(*doomed, doomed_engine);
  notification_request registration{notification_op_register, 0, 0};
  ASSERT_EQ(open_session.send_record(ctrl_notification, registration).status, status_success);
  EXPECT_EQ(doomed->session_queues().size(), 1u);

  // The device goes with the session still open.
  open_session.abandon();
  doomed.reset();
  EXPECT_EQ(teardown->queues_ended, 1);
  EXPECT_EQ(teardown->queues_ended_after_workers, 0);
  EXPECT_TRUE(teardown->workers_gone);
}

TEST_F(DeviceTest, UnregisteredQueuesLeaveTheDeviceList) {
  notification_request registration{notification_op_register, 0, 0};
  // A queue that cannot be allocated is an out-of-memory answer.
  device->workers_fake.out_of_memory = true;
  // A failed allocation answers out of memory and leaves nothing on the device's list.
  EXPECT_EQ(session->send_record(ctrl_notification, registration).status, status_insufficient_resources);
  EXPECT_EQ(device->session_queues().size(), 0u);
  device->workers_fake.out_of_memory = false;
  ASSERT_EQ(session->send_record(ctrl_notification, registration).status, status_success);
  client other(*device, engine);
  ASSERT_EQ(other.send_record(ctrl_notification, registration).status, status_success);
  EXPECT_EQ(device->session_queues().size(), 2u);
  notification_request removal{notification_op_unregister, 0, 0};
  ASSERT_EQ(session->send_record(ctrl_notification, removal).status, status_success);
  EXPECT_EQ(device->session_queues().size(), 1u);
  // Closing a session removes its queue without an unregister.
  other.close();
  EXPECT_EQ(device->session_queues().size(), 0u);
  EXPECT_EQ(device->session_queues().stamp(), usb::queue_list_stamp);
}

TEST_F(DeviceTest, VendorStatusAndRefusals) {
  // The status answer must carry the device's status block: bytes 0 and 9 are set so both ends of
  // it can be checked.
  device->status_block_[0] = 0x11;
  device->status_block_[9] = 0x99;
  answer a = session->send(ctrl_vendor, vendor_payload(vendor_tag_status, vendor_op_status_read, 48));
  ASSERT_EQ(a.status, status_success);
  EXPECT_EQ(a.returned, 48u);
  const auto status = record_of<vendor_status_answer>(a);
  EXPECT_EQ(status.status[0], 0x11u);
  EXPECT_EQ(status.status[9], 0x99u);
  // The status read needs 48 bytes of output; 47 is too small.
  EXPECT_EQ(session->send(ctrl_vendor, vendor_payload(vendor_tag_status, vendor_op_status_read, 47)).status,
            status_buffer_too_small);
  // An unknown tag, an unknown sysex op and a 7-byte request shorter than the 8-byte header are
  // all refused.
  EXPECT_EQ(session->send(ctrl_vendor, vendor_payload(vendor_tag_hid, 1, 48)).status, status_invalid_parameter);
  EXPECT_EQ(session->send(ctrl_vendor, vendor_payload(vendor_tag_sysex, 3, 48)).status, status_invalid_parameter);
  EXPECT_EQ(session->send(ctrl_vendor, std::vector<std::uint8_t>(7)).status, status_invalid_parameter);
}

TEST_F(DeviceTest, ClientQuery) {
  client_plugin_query query{};
  // Refused while the device has no client; once it has one, a zeroed query answers
  // client_query_answer and any other query value is refused.
  EXPECT_EQ(session->send_record(ctrl_client_query, query).status, status_invalid_parameter);
  device->has_client = true;
  const answer a = session->send_record(ctrl_client_query, query);
  ASSERT_EQ(a.status, status_success);
  EXPECT_EQ(record_of<client_plugin_query>(a).query, client_query_answer);
  // A 9-byte buffer is too small for the query record.
  EXPECT_EQ(session->send(ctrl_client_query, std::vector<std::uint8_t>(9)).status, status_buffer_too_small);
  query.query = 1;
  EXPECT_EQ(session->send_record(ctrl_client_query, query).status, status_invalid_parameter);
}

TEST_F(DeviceTest, Groups) {
  group_token_request join{0};
  // Joining answers a nonzero token; a second join on the same session is busy but still returns 4
  // bytes.
  answer a = session->send_record(ctrl_join, join);
  ASSERT_EQ(a.status, status_success);
  const std::uint32_t token = record_of<group_token_request>(a).token;
  EXPECT_NE(token, 0u);
  a = session->send_record(ctrl_join, join);
  EXPECT_EQ(a.status, status_device_busy);
  EXPECT_EQ(a.returned, 4u);

  group_status_request status{0, token + 1};
  // The status request is sent in a 56-byte buffer, and a matching token returns all 56.
  std::vector<std::uint8_t> bytes(56, 0);
  std::memcpy(bytes.data(), &status, sizeof status);
  // A token that does not match is refused, both for status and for release.
  EXPECT_EQ(session->send(ctrl_get_status, bytes).status, status_invalid_parameter);
  status.token = token;
  std::memcpy(bytes.data(), &status, sizeof status);
  a = session->send(ctrl_get_status, bytes);
  EXPECT_EQ(a.status, status_success);
  EXPECT_EQ(a.returned, 56u);

  group_token_request wrong{token + 1};
  EXPECT_EQ(session->send_record(ctrl_release, wrong).status, status_invalid_parameter);
  // A session that closes in a group leaves it.
  session->close();
  // Closing the session makes the device leave the group with the token it joined under.
  EXPECT_EQ(device->workers_fake.left, std::vector<std::uint32_t>{token});
}

}  // namespace
}  // namespace usb_test
