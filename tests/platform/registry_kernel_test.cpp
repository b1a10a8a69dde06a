/*
 * Checks the kernel-side registry calls against the same store the user-mode calls use. The
 * fixture creates a service key with reg_create_key and opens it by its \Registry\Machine name
 * with nt_open_key, so values written one way are read the other. The tests trace the size rules
 * of the partial, full and basic value queries, and how kernel object names are parsed. They also
 * cover how nt_create_key and nt_delete_key treat parents, rights and deleted keys, and where the
 * current user's keys appear among the kernel names.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/nt_registry.h"
#include "platform/registry/registry.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace platform;
using namespace platform::registry;

// Kernel name of the key that SetUp creates below hkey_local_machine as
// SYSTEM\CurrentControlSet\Services\ylm9p3au.
constexpr std::u16string_view service_path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ylm9p3au";

// Reads four bytes at offset as a native-order 32-bit integer; memcpy avoids reading a possibly
// unaligned integer straight from the byte buffer. The caller keeps offset + 4 inside the buffer.
std::uint32_t u32_at(const std::vector<std::uint8_t>& buffer, std::size_t offset) {
  std::uint32_t v = 0;
  std::memcpy(&v, buffer.data() + offset, 4);
  return v;
}

class RegistryKernel : public yelt::test::MachineTest {
 protected:
  // The key must exist before nt_open_key, which opens but does not create (a missing path gives
  // not found), so the user-mode creation comes first; user_key_ stays open so tests can write
  // through it.
  void SetUp() override {
    ASSERT_EQ(reg_create_key(hkey_local_machine, "SYSTEM\\CurrentControlSet\\Services\\ylm9p3au", key_all_access,
                             user_key_.out()),
              error_success);
    ASSERT_EQ(nt_open_key(kernel_key_, key_all_access, service_path), status_success);
  }
  void TearDown() override { nt_close_key(kernel_key_); }

  // A partial-information query into a buffer of the given size.
  nt_status query_partial(std::u16string_view name, std::size_t size, std::vector<std::uint8_t>& buffer,
                          std::uint32_t& result_length) {
    // Filling with 0xEE marks every byte the call leaves alone, so a test can tell a written
    // header from an untouched buffer.
    buffer.assign(size, 0xEE);
    return nt_query_value_key(kernel_key_, name, key_value_partial_information, buffer.data(),
                              static_cast<std::uint32_t>(size), &result_length);
  }

  scoped_reg_key user_key_;
  key_handle kernel_key_ = 0;
};

TEST_F(RegistryKernel, PartialInformationQueriesFollowTheKernelSizeRules) {
  // Values go in through the user-mode handle and are queried through the kernel handle, and the
  // dword is later asked for as MAX_DESCRIPTORS, so both the shared store and case-insensitive
  // lookup are exercised.
  ASSERT_EQ(reg_set_dword(user_key_.get(), "max_descriptors", 7), error_success);
  const std::vector<std::uint8_t> five(5, 0x55), large(148, 0x48), larger(149, 0x49);
  ASSERT_EQ(reg_set_value(user_key_.get(), "five", reg_binary, five.data(), 5), error_success);
  ASSERT_EQ(reg_set_value(user_key_.get(), "large", reg_binary, large.data(), 148), error_success);
  ASSERT_EQ(reg_set_value(user_key_.get(), "larger", reg_binary, larger.data(), 149), error_success);

  // One query: value name, buffer size, expected status, expected result_length, and whether the
  // 12-byte header should be in the buffer.
  struct query_case {
    std::u16string_view name;
    std::size_t buffer;
    nt_status status;
    std::uint32_t needed;
    bool header_written;
  };
  // The partial layout holds the type at offset 4, the data length at 8 and the data from 12, so
  // needed is 12 plus the data size: 16 for the dword, 17 for five, 160 for large. A buffer of at
  // least needed succeeds. One that holds the header but not the data gets status_buffer_overflow
  // with the header filled. One under 12 bytes gets status_buffer_too_small and stays untouched.
  // result_length reports needed in every case.
  const query_case cases[] = {
      {u"MAX_DESCRIPTORS", 16, status_success, 16, true},
      {u"five", 16, status_buffer_overflow, 17, true},
      {u"five", 12, status_buffer_overflow, 17, true},
      {u"five", 11, status_buffer_too_small, 17, false},
      {u"five", 0, status_buffer_too_small, 17, false},
      {u"large", 160, status_success, 160, true},
      {u"larger", 160, status_buffer_overflow, 161, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()) + " in " + std::to_string(c.buffer));
    std::vector<std::uint8_t> buffer;
    std::uint32_t result_length = 0;
    EXPECT_EQ(query_partial(c.name, c.buffer, buffer, result_length), c.status);
    EXPECT_EQ(result_length, c.needed);
    // The length field is needed minus the 12 header bytes, e.g. 17 - 12 = 5 for five.
    if (c.header_written) {
      EXPECT_EQ(u32_at(buffer, 4), c.name == u"MAX_DESCRIPTORS" ? reg_dword : reg_binary);
      EXPECT_EQ(u32_at(buffer, 8), c.needed - 12);
    } else {
      EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.buffer, 0xEE));
    }
    // On overflow the bytes past the header must stay 0xEE; with a 12-byte buffer that range is
    // empty.
    if (c.status == status_buffer_overflow) {
      EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 12, buffer.end()),
                std::vector<std::uint8_t>(c.buffer - 12, 0xEE))
          << "no data copied";
    }
  }
  std::vector<std::uint8_t> buffer;
  std::uint32_t result_length = 0;
  // The table checked headers only, so these reads check the data itself: 7 at offset 12, then the
  // 148 bytes of large.
  ASSERT_EQ(query_partial(u"max_descriptors", 16, buffer, result_length), status_success);
  EXPECT_EQ(u32_at(buffer, 12), 7u);
  ASSERT_EQ(query_partial(u"large", 160, buffer, result_length), status_success);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 12, buffer.end()), large);
  EXPECT_EQ(query_partial(u"missing", 160, buffer, result_length), status_object_name_not_found);
}

TEST_F(RegistryKernel, FullAndBasicInformationCarryTheStoredNameAndTheData) {
  const std::u16string friendly = u"M9v Wave Out";
  // The byte count includes the terminating NUL: (12 + 1) * 2 = 26.
  ASSERT_EQ(nt_set_value_key(kernel_key_, u"FriendlyName", reg_sz, friendly.c_str(),
                             static_cast<std::uint32_t>((friendly.size() + 1) * 2)),
            status_success);

  std::vector<std::uint8_t> buffer(256, 0xEE);
  std::uint32_t length = 0;
  ASSERT_EQ(nt_query_value_key(kernel_key_, u"friendlyname", key_value_full_information, buffer.data(), 256, &length),
            status_success);
  // Full information holds the type at 4, the data offset at 8, the data length at 12, the name
  // length in bytes at 16 and the name from 20. Data starts on an 8-byte boundary after the name.
  // Here the name takes 24 bytes and the data 26, so the offset is at least 44 and the total is
  // that offset plus 26.
  const std::uint32_t data_offset = u32_at(buffer, 8);
  EXPECT_EQ(u32_at(buffer, 4), reg_sz);
  EXPECT_EQ(data_offset % 8, 0u);
  EXPECT_GE(data_offset, 20u + 24u);
  EXPECT_EQ(u32_at(buffer, 12), 26u);
  EXPECT_EQ(u32_at(buffer, 16), 24u);
  // The name comes back as stored, FriendlyName, although the query used friendlyname; it carries
  // no NUL, so exactly 12 units are read.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + 20), 12), u"FriendlyName");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + data_offset)), friendly);
  EXPECT_EQ(length, data_offset + 26);

  // 30 bytes hold the 20-byte fixed part but not the name and data, giving overflow; 19 bytes fall
  // short of the fixed part itself.
  EXPECT_EQ(nt_query_value_key(kernel_key_, u"FriendlyName", key_value_full_information, buffer.data(), 30, &length),
            status_buffer_overflow);
  EXPECT_EQ(nt_query_value_key(kernel_key_, u"FriendlyName", key_value_full_information, buffer.data(), 19, &length),
            status_buffer_too_small);
  // Basic information is a 12-byte header followed by the name, so 12 + 24 = 36 bytes, with the
  // name length at offset 8.
  ASSERT_EQ(nt_query_value_key(kernel_key_, u"FRIENDLYNAME", key_value_basic_information, buffer.data(), 256, &length),
            status_success);
  EXPECT_EQ(length, 12u + 24u);
  EXPECT_EQ(u32_at(buffer, 8), 24u);
  // Handle, name and buffer are the same as in the successful calls, so the information class
  // alone causes status_invalid_parameter.
  EXPECT_EQ(nt_query_value_key(kernel_key_, u"FriendlyName", static_cast<key_value_information_class>(3), buffer.data(),
                               256, &length),
            status_invalid_parameter);

  // User-mode code reads what the kernel wrote, and the other way round.
  std::string text;
  // The user-mode query finds the value written through the kernel by a lower-case name and
  // returns it as 8-bit text.
  EXPECT_EQ(reg_query_string(user_key_.get(), "friendlyname", text), error_success);
  EXPECT_EQ(text, "M9v Wave Out");
  ASSERT_EQ(reg_set_dword(user_key_.get(), "midi_timestamp_st", 0), error_success);
  ASSERT_EQ(nt_query_value_key(kernel_key_, u"midi_timestamp_st", key_value_partial_information, buffer.data(), 16,
                               &length),
            status_success);
  // The buffer still holds bytes from earlier calls, so reading 0 shows the data was copied.
  EXPECT_EQ(u32_at(buffer, 12), 0u);
}

TEST_F(RegistryKernel, KernelNamesAndKeyOperations) {
  key_handle key = 0;
  struct name_case {
    std::u16string_view name;
    nt_status status;
  };
  // Opening matches the whole path without regard to case. A name must start with a backslash; a
  // .. component or an empty name is invalid rather than not found. A root other than \Registry,
  // or a near miss such as \Registryx, is not found.
  const name_case names[] = {
      {u"\\REGISTRY\\MACHINE\\system\\currentcontrolset\\services\\YLM9P3AU", status_success},
      {u"\\Registry\\Machine\\System\\Missing", status_object_name_not_found},
      {u"\\Registry\\Nowhere", status_object_name_not_found},
      {u"\\Registryx\\Machine", status_object_name_not_found},
      {u"\\Device\\Machine", status_object_name_not_found},
      {u"Registry\\Machine", status_object_name_invalid},
      {u"\\Registry\\Machine\\..\\User", status_object_name_invalid},
      {u"", status_object_name_invalid},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    EXPECT_EQ(nt_open_key(key, key_read, c.name), c.status);
    // Only a successful open yields a handle to close.
    if (c.status == status_success) nt_close_key(key);
  }

  // Creation makes the last key only; relative names go below an open key.
  std::uint32_t disposition = 0;
  // nt_create_key makes only the last component. With Parameters missing, Parameters\Wave is not
  // found; once Parameters exists, the same call succeeds. Relative names resolve below the handle
  // passed last.
  EXPECT_EQ(nt_create_key(key, key_all_access, u"Parameters\\Wave", kernel_key_), status_object_name_not_found);
  ASSERT_EQ(nt_create_key(key, key_all_access, u"Parameters", kernel_key_, &disposition), status_success);
  EXPECT_EQ(disposition, created_new_key);
  key_handle wave = 0;
  ASSERT_EQ(nt_create_key(wave, key_read, u"Parameters\\Wave", kernel_key_, &disposition), status_success);
  // A new key directly below \Registry is refused.
  EXPECT_EQ(nt_create_key(key, key_all_access, u"\\Registry\\NewHive"), status_access_denied);

  // wave was opened with key_read, which does not allow deletion. Parameters still has Wave below
  // it, so it gives status_cannot_delete until Wave is deleted through a key_all_access handle.
  EXPECT_EQ(nt_delete_key(wave), status_access_denied);
  EXPECT_EQ(nt_delete_key(key), status_cannot_delete);
  key_handle writable = 0;
  ASSERT_EQ(nt_open_key(writable, key_all_access, u"Parameters\\Wave", kernel_key_), status_success);
  EXPECT_EQ(nt_delete_key(writable), status_success);
  EXPECT_EQ(nt_delete_key(key), status_success);
  // Writing through the handle of a deleted key reports status_key_deleted, yet each such handle
  // still closes with success.
  EXPECT_EQ(nt_set_value_key(key, u"x", reg_dword, "\0\0\0", 4), status_key_deleted);
  for (key_handle h : {key, wave, writable}) EXPECT_EQ(nt_close_key(h), status_success);
  // Closing the same handle value a second time finds no handle.
  EXPECT_EQ(nt_close_key(key), status_invalid_handle);

  EXPECT_EQ(nt_delete_value_key(kernel_key_, u"missing"), status_object_name_not_found);

  // The user hive of the kernel names is where the current user's keys live.
  scoped_reg_key user;
  // A key created below hkey_current_user is reachable by the kernel under
  // \Registry\User\S-1-5-21-1000, so the dword 2 written here is read back through that name.
  ASSERT_EQ(reg_create_key(hkey_current_user, "Software\\Yelt", key_all_access, user.out()), error_success);
  ASSERT_EQ(reg_set_dword(user.get(), "page", 2), error_success);
  ASSERT_EQ(nt_open_key(key, key_read, u"\\Registry\\User\\S-1-5-21-1000\\Software\\Yelt"), status_success);
  std::vector<std::uint8_t> buffer(16);
  std::uint32_t length = 0;
  EXPECT_EQ(nt_query_value_key(key, u"page", key_value_partial_information, buffer.data(), 16, &length),
            status_success);
  EXPECT_EQ(u32_at(buffer, 12), 2u);
  nt_close_key(key);
}

}  // namespace
