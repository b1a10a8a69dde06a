/*
 * Tests the file-backed registry: several forked processes write at once without losing values,
 * and one process sees another's changes through a key it already has open. It also reads back a
 * file built byte by byte, checks that a truncated file is reported as corrupt and left untouched,
 * and checks that a leftover temporary file does not disturb reads or writes. The helpers fork a
 * child that runs a plain function and turn its exit status into a result. stored_form builds the
 * on-disk layout without the registry's own writer.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/machine_root.h"
#include "platform/registry/nt_registry.h"
#include "platform/registry/registry.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace platform;
using namespace platform::registry;

std::vector<char> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Truncates first, so the file holds exactly these bytes even if it was longer before.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs body in a child process; the child's exit code is body's result.
pid_t spawn(int (*body)(int), int argument) {
  const pid_t pid = fork();
  // The child leaves through _exit, so it runs no atexit handlers or static destructors inherited
  // from the parent.
  if (pid == 0) _exit(body(argument));
  return pid;
}

int exit_code(pid_t pid) {
  int status = 0;
  // Waits for that one child only; a failed wait or a death by signal gives -1, which none of the
  // bodies returns.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

constexpr int values_per_writer = 40;

// Each writer adds its own values to one shared key and its own key, so a
// lost update shows up as a missing value.
int write_values(int writer) {
  for (int i = 0; i < values_per_writer; ++i) {
    scoped_reg_key shared, own;
    const std::string own_path = "SOFTWARE\\Race\\writer" + std::to_string(writer);
    const std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
    // Both keys are created again on every pass, so each value is a separate round trip that races
    // the other writers. The return codes 1 to 4 tell which step failed.
    if (reg_create_key(hkey_local_machine, "SOFTWARE\\Race\\Shared", key_all_access, shared.out()) != 0) return 1;
    if (reg_set_dword(shared.get(), name.c_str(), static_cast<std::uint32_t>(i)) != 0) return 2;
    if (reg_create_key(hkey_local_machine, own_path.c_str(), key_all_access, own.out()) != 0) return 3;
    if (reg_set_string(own.get(), name.c_str(), name) != 0) return 4;
  }
  return 0;
}

// The stored form, built here without the registry's own writer.
class stored_form {
 public:
  stored_form& u32(std::uint32_t v) {
    // Appends the four bytes low byte first, so 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    return *this;
  }
  stored_form& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
  stored_form& name(std::u16string_view text) {
    u32(static_cast<std::uint32_t>(text.size()));
    // A name is its length in UTF-16 units, then each unit low byte first, with no terminator.
    for (char16_t c : text) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return *this;
  }
  stored_form& value(std::u16string_view value_name, std::uint32_t type, const std::string& data) {
    name(value_name).u32(type).u32(static_cast<std::uint32_t>(data.size()));
    bytes += data;
    return *this;
  }
  stored_form& key(std::u16string_view key_name, std::uint64_t serial, std::uint32_t values) {
    // A key record is its name, a serial and its value count; the caller then appends that many
    // values followed by a count of child keys.
    return name(key_name).u64(serial).u32(values);
  }
  std::string bytes = "YREG";
};

using RegistryFile = yelt::test::MachineTest;

TEST_F(RegistryFile, ProcessesWritingAtOnceLoseNothing) {
  constexpr int writers = 3;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) children.push_back(spawn(write_values, w));
  // Every child must exit with 0, meaning all of its writes reported success, before the parent
  // checks that no value was lost.
  for (pid_t child : children) EXPECT_EQ(exit_code(child), 0);

  scoped_reg_key shared;
  ASSERT_EQ(reg_open_key(hkey_local_machine, "SOFTWARE\\Race\\Shared", key_read, shared.out()), error_success);
  for (int w = 0; w < writers; ++w) {
    scoped_reg_key own;
    ASSERT_EQ(reg_open_key(hkey_local_machine, ("SOFTWARE\\Race\\writer" + std::to_string(w)).c_str(), key_read,
                           own.out()),
              error_success);
    for (int i = 0; i < values_per_writer; ++i) {
      const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
      std::uint32_t number = 0;
      std::string text;
      EXPECT_EQ(reg_query_dword(shared.get(), name.c_str(), number), error_success) << name;
      EXPECT_EQ(number, static_cast<std::uint32_t>(i));
      EXPECT_EQ(reg_query_string(own.get(), name.c_str(), text), error_success) << name;
      EXPECT_EQ(text, name);
    }
  }
}

int read_and_answer(int) {
  scoped_reg_key key;
  std::uint32_t value = 0;
  if (reg_open_key(hkey_local_machine, "SOFTWARE\\Shared", key_all_access, key.out()) != 0) return 1;
  if (reg_query_dword(key.get(), "from parent", value) != 0 || value != 7) return 2;
  return reg_set_dword(key.get(), "from child", 8) == 0 ? 0 : 3;
}

TEST_F(RegistryFile, AnotherProcessSeesChangesAndAnOpenHandleSeesItsChanges) {
  scoped_reg_key key;
  ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\Shared", key_all_access, key.out()), error_success);
  ASSERT_EQ(reg_set_dword(key.get(), "from parent", 7), error_success);
  EXPECT_EQ(exit_code(spawn(read_and_answer, 0)), 0);
  std::uint32_t value = 0;
  EXPECT_EQ(reg_query_dword(key.get(), "from child", value), error_success);
  EXPECT_EQ(value, 8u);
}

TEST_F(RegistryFile, AStoredRegistryIsReadAsStored) {
  stored_form file;
  file.u32(1).u64(5);
  // The tree nests by those trailing counts: the root has two children. MACHINE has one child,
  // Software, which holds two values and no children, and USER has one child.
  file.key(u"", 0, 0).u32(2);
  file.key(u"MACHINE", 1, 0).u32(1);
  file.key(u"Software", 3, 2);
  // The string data is UTF-16 with a terminating zero unit, which the query must turn back into
  // C:\.
  file.value(u"Path", reg_sz, std::string("C\0:\0\\\0\0\0", 8));
  file.value(u"rate", reg_dword, std::string("\x44\xAC\0\0", 4)).u32(0);
  file.key(u"USER", 2, 0).u32(1);
  file.key(u"S-1-5-21-1000", 4, 0).u32(0);
  write_file(machine_.root() / "registry" / "registry.dat", file.bytes);

  scoped_reg_key key;
  ASSERT_EQ(reg_open_key(hkey_local_machine, "SOFTWARE", key_all_access, key.out()), error_success);
  std::string path;
  std::uint32_t rate = 0;
  // The lookups use other capitals than the stored names, so value names must match without regard
  // to case.
  EXPECT_EQ(reg_query_string(key.get(), "path", path), error_success);
  EXPECT_EQ(path, "C:\\");
  EXPECT_EQ(reg_query_dword(key.get(), "Rate", rate), error_success);
  EXPECT_EQ(rate, 44100u);
}

TEST_F(RegistryFile, ACorruptFileIsReportedAndNeverOverwritten) {
  scoped_reg_key key;
  ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\Yelt", key_all_access, key.out()), error_success);
  ASSERT_EQ(reg_set_dword(key.get(), "x", 1), error_success);
  const auto file = machine_.root() / "registry" / "registry.dat";
  auto bytes = file_bytes(file);
  ASSERT_GT(bytes.size(), 16u);
  // Cutting off the last three bytes leaves a file shorter than its own counts promise.
  bytes.resize(bytes.size() - 3);  // a file cut short
  write_file(file, std::string(bytes.begin(), bytes.end()));

  std::uint32_t value = 0;
  EXPECT_EQ(reg_query_dword(key.get(), "x", value), error_registry_corrupt);
  EXPECT_EQ(reg_set_dword(key.get(), "y", 2), error_registry_corrupt);
  key_handle kernel_key = 0;
  EXPECT_EQ(nt_open_key(kernel_key, key_read, u"\\Registry\\Machine\\SOFTWARE"), status_registry_corrupt);
  // The file is compared with the truncated bytes, so the failed set must not have rewritten it in
  // any way.
  EXPECT_EQ(file_bytes(file), bytes) << "a failed change leaves the file as it was";
}

TEST_F(RegistryFile, AStaleTemporaryFromACrashedWriterIsHarmless) {
  scoped_reg_key key;
  ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\Yelt", key_all_access, key.out()), error_success);
  ASSERT_EQ(reg_set_dword(key.get(), "x", 1), error_success);
  // A writer that died between writing its temporary and renaming it.
  const auto stale = machine_.root() / "registry" / ".registry.dat.tmp999999-0";
  // The temporary sits beside the real file; reads and writes must neither load it nor stumble
  // over its name.
  write_file(stale, "half a registry");

  std::uint32_t value = 0;
  EXPECT_EQ(reg_query_dword(key.get(), "x", value), error_success);
  ASSERT_EQ(reg_set_dword(key.get(), "y", 2), error_success);
  EXPECT_EQ(reg_query_dword(key.get(), "y", value), error_success);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(reg_query_dword(key.get(), "x", value), error_success);
  EXPECT_EQ(value, 1u);
}

TEST(RegistryWithoutMachine, EveryOperationFailsWithoutTouchingTheRealSystem) {
  yelt::test::ScopedMachine machine;
  const auto not_set_up = machine.root() / "elsewhere";
  // An empty root and a root that does not exist must both fail as I/O errors rather than fall
  // back to some other directory.
  for (const char* root : {"", not_set_up.c_str()}) {
    SCOPED_TRACE(root);
    setenv(machine_root_variable, root, 1);
    scoped_reg_key key;
    EXPECT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\Yelt", key_all_access, key.out()),
              error_registry_io_failed);
    EXPECT_EQ(reg_open_key(hkey_local_machine, "SOFTWARE", key_read, key.out()), error_registry_io_failed);
  }
  // The failed calls must create neither a registry directory under the working directory nor the
  // missing root.
  EXPECT_FALSE(std::filesystem::exists("registry"));
  EXPECT_FALSE(std::filesystem::exists(not_set_up));
}

}  // namespace
