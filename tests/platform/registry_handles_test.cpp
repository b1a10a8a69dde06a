// Key handles as objects of a simulated process, the value that is no key,
// and the parsed registry kept between calls.

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/process.h"
#include "platform/registry/nt_registry.h"
#include "platform/registry/registry.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace platform;
using namespace platform::registry;

using RegistryHandles = yelt::test::MachineTest;

TEST_F(RegistryHandles, AKeyHandleBelongsToItsProcessAndClosesWithIt) {
  // Keys created under a process_scope go into that process's handle table, so the same numeric
  // value means nothing in any other process, the real one included.
  simulated_process owner("owner"), other("other");
  reg_key key = 0;
  {
    process_scope scope(owner);
    ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\Yelt", key_all_access, key), error_success);
    ASSERT_EQ(reg_set_dword(key, "mine", 1), error_success);
    // The create added exactly one entry, the key, to owner's table.
    EXPECT_EQ(owner.handles().count(), 1u);
  }
  {
    process_scope scope(other);
    std::uint32_t value = 0;
    EXPECT_EQ(reg_query_dword(key, "mine", value), error_invalid_handle);
    EXPECT_EQ(reg_set_dword(key, "theirs", 2), error_invalid_handle);
    EXPECT_EQ(reg_close_key(key), error_invalid_handle);
    key_handle below = 0;
    // Opening relative to the foreign key also fails at the kernel layer, with that layer's own
    // status.
    EXPECT_EQ(nt_open_key(below, key_read, u"", key), status_invalid_handle);
  }
  EXPECT_EQ(reg_set_dword(key, "real", 3), error_invalid_handle) << "the real process holds no such handle either";

  // Ending the owner closes the key along with its other handles, so even re-entering the owner's
  // scope afterwards finds nothing under that value.
  owner.end();
  EXPECT_EQ(owner.handles().count(), 0u);
  process_scope scope(owner);
  std::uint32_t value = 0;
  EXPECT_EQ(reg_query_dword(key, "mine", value), error_invalid_handle) << "closed with its process";
}

TEST_F(RegistryHandles, KeysShareTheProcessTableWithOtherHandles) {
  simulated_process process("program");
  process_scope scope(process);
  struct other_object : handle_object {};
  // An object of another kind takes a slot in the same table that key handles use.
  const handle other = process.handles().insert(std::make_shared<other_object>());
  ASSERT_NE(other, null_handle);
  std::uint32_t value = 0;
  EXPECT_EQ(reg_query_dword(other, "x", value), error_invalid_handle);
  // Calls that expect a key refuse an entry that is not a key and leave it open, so the count
  // stays at one.
  EXPECT_EQ(reg_close_key(other), error_invalid_handle) << "a key close never closes another kind of object";
  EXPECT_EQ(process.handles().count(), 1u);

  reg_key key = 0;
  ASSERT_EQ(reg_create_key(hkey_current_user, "Software\\Yelt", key_all_access, key), error_success);
  EXPECT_NE(key, other);
  // close_handle accepts the key as well, and key calls on that value fail afterwards.
  EXPECT_TRUE(close_handle(key)) << "the platform's close takes key handles too";
  EXPECT_EQ(reg_set_dword(key, "x", 1), error_invalid_handle);
}

TEST_F(RegistryHandles, TheInvalidHandleValueReachesNoKey) {
  constexpr reg_key invalid_handle_value = 0xFFFFFFFF;  // what a failed open hands back
  // The all-ones value must not be taken as a predefined root or as any open key, for user-level
  // and kernel-level calls alike.
  EXPECT_EQ(reg_set_dword(invalid_handle_value, "x", 1), error_invalid_handle);
  reg_key key = 0;
  EXPECT_EQ(reg_create_key(invalid_handle_value, "Planted", key_all_access, key), error_invalid_handle);
  key_handle kernel_key = 0;
  EXPECT_EQ(nt_create_key(kernel_key, key_all_access, u"Planted", invalid_handle_value), status_invalid_handle);
  // The failed creates must not have made a key named Planted directly under the registry root.
  EXPECT_EQ(nt_open_key(kernel_key, key_read, u"\\Registry\\Planted"), status_object_name_not_found);
  // Full kernel names still reach every key.
  ASSERT_EQ(nt_open_key(kernel_key, key_read, u"\\Registry\\Machine"), status_success);
  EXPECT_EQ(nt_close_key(kernel_key), status_success);
}

int set_value_to(int value) {
  scoped_reg_key key;
  if (reg_open_key(hkey_local_machine, "SOFTWARE\\Yelt", key_all_access, key.out()) != error_success) return 1;
  return reg_set_dword(key.get(), "x", static_cast<std::uint32_t>(value)) == error_success ? 0 : 2;
}

int exit_code_of_child(int (*body)(int), int argument) {
  const pid_t pid = fork();
  // The child runs body and leaves through _exit; a failed wait or an abnormal end gives -1.
  if (pid == 0) _exit(body(argument));
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Each child rewrites the file to the same size, perhaps into a reused inode;
// a read must never answer from the tree parsed before the write.
TEST_F(RegistryHandles, AReadAfterAnotherProcessWroteSeesTheWrite) {
  scoped_reg_key key;
  ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\Yelt", key_all_access, key.out()), error_success);
  ASSERT_EQ(reg_set_dword(key.get(), "x", 0), error_success);
  for (int round = 1; round <= 20; ++round) {
    std::uint32_t value = 0;
    ASSERT_EQ(reg_query_dword(key.get(), "x", value), error_success);
    // Each round first confirms the value the previous child wrote, then has a new child write the
    // round number, so an answer from a stale parsed tree would show up as the old number.
    ASSERT_EQ(value, static_cast<std::uint32_t>(round - 1));
    ASSERT_EQ(exit_code_of_child(set_value_to, round), 0);
    ASSERT_EQ(reg_query_dword(key.get(), "x", value), error_success);
    ASSERT_EQ(value, static_cast<std::uint32_t>(round)) << "round " << round;
  }
}

TEST_F(RegistryHandles, ManyValuesInOneKeyKeepTheirOrderAndNames) {
  scoped_reg_key key;
  ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\Many", key_all_access, key.out()), error_success);
  constexpr int count = 300;
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(reg_set_dword(key.get(), ("Value" + std::to_string(i)).c_str(), static_cast<std::uint32_t>(i)),
              error_success);
  // The delete spells the name with other capitals than Value100, so removal also matches names
  // without regard to case.
  ASSERT_EQ(reg_delete_value(key.get(), "value100"), error_success);
  ASSERT_EQ(reg_set_dword(key.get(), "VALUE5", 555), error_success);  // same value, other spelling

  std::uint32_t value = 0;
  EXPECT_EQ(reg_query_dword(key.get(), "Value100", value), error_file_not_found);
  EXPECT_EQ(reg_query_dword(key.get(), "value299", value), error_success);
  EXPECT_EQ(value, 299u);
  EXPECT_EQ(reg_query_dword(key.get(), "value5", value), error_success);
  EXPECT_EQ(value, 555u);
  char name[32];
  std::uint32_t length = sizeof name;
  // With Value0 to Value99 at indexes 0 to 99 and Value100 removed, index 100 is expected to hold
  // Value101.
  ASSERT_EQ(reg_enum_value(key.get(), 100, name, &length, nullptr, nullptr, nullptr), error_success);
  EXPECT_STREQ(name, "Value101") << "deleting a value keeps the creation order of the rest";
  length = sizeof name;
  ASSERT_EQ(reg_enum_value(key.get(), 5, name, &length, nullptr, nullptr, nullptr), error_success);
  EXPECT_STREQ(name, "Value5") << "a value keeps the spelling of its first creation";
  length = sizeof name;
  // After one delete, 299 values remain at indexes 0 to 298, so index 299 is past the end.
  EXPECT_EQ(reg_enum_value(key.get(), count - 1, name, &length, nullptr, nullptr, nullptr), error_no_more_items);
}

}  // namespace
