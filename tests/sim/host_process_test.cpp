// Per-process rules of the machine host across real client processes:
// handles, kernel files, views and events belong to their own process,
// and what a client held is released when it ends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/status.h"
#include "platform/ks/ks_guid.h"
#include "platform/objects/arena.h"
#include "platform/objects/objects.h"
#include "platform/objects/shared_object.h"
#include "platform/user/file_api.h"
#include "platform/user/ks_client.h"
#include "tests/sim/host_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/probe_process.h"

namespace {

using yelt::test::probe_process;
using yelt::test::eventually;

class HostProcesses : public sim_test::HostedMachineTest {};

// Reads a two-word answer such as "code 6" or "error 5" as its number (6, 5); any other shape,
// e.g. "unknown", gives 0xFFFFFFFF, which no expected code here equals, so a malformed answer
// fails the check instead of passing as 0.
std::uint32_t code_of(const std::vector<std::string>& words) {
  return words.size() == 2 ? static_cast<std::uint32_t>(std::stoul(words[1])) : 0xFFFFFFFF;
}

// Handle numbers are per process: the second probe sends the very number the first received, and
// the host rejects it as a handle that process never opened.
TEST_F(HostProcesses, AClientNamesOnlyItsOwnHandlesAndKernelFiles) {
  probe_process first(HOST_PROBE);
  probe_process second(HOST_PROBE);
  const auto opened = first.ask_words("open");
  ASSERT_EQ(opened.size(), 2u);
  ASSERT_EQ(opened[0], "handle");
  EXPECT_EQ(code_of(first.ask_words("echo " + opened[1])), 0u);
  EXPECT_EQ(code_of(second.ask_words("echo " + opened[1])), common::error_invalid_handle)
      << "the handle value means nothing in another process";

  // Below the handles: a connection that names another's kernel file.
  user::socket_port other(user::host_socket_path(root()));
  // Below the handle layer: a kernel file id opened on the fixture's own connection `client_` is
  // tried on a second connection `other` from this same test process.
  user::kernel_file mine = 0;
  const auto path = user::ks_interface_paths(ks::category_render);
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(client_->open(1, path.front(), &mine), common::status_success);
  std::vector<std::uint8_t> output(4);
  const ks_test::echo_property echo{{ks_test::test_property_set, ks_test::echo_status_item, ks::property_type_get},
                                    0, 4};
  // The request is the raw bytes of the same echo property that the probe's "echo" command sends.
  std::vector<std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(&echo),
                                  reinterpret_cast<const std::uint8_t*>(&echo) + sizeof echo);
  ASSERT_TRUE(other.connect());
  EXPECT_EQ(other.io_control(mine, ks::ioctl_ks_property, input, output, nullptr), common::status_invalid_handle);
  EXPECT_EQ(other.close(mine), common::status_invalid_handle);
  EXPECT_EQ(client_->io_control(mine, ks::ioctl_ks_property, input, output, nullptr), common::status_success);
}

TEST_F(HostProcesses, AKernelViewLandsInTheCallerBelow4GiBAndNowhereElse) {
  probe_process caller(HOST_PROBE);
  probe_process bystander(HOST_PROBE);
  ASSERT_EQ(caller.ask_words("open")[0], "handle");
  ASSERT_EQ(bystander.ask_words("open")[0], "handle");
  // Fill 90 gives "mapped A low=1 byte=90", four words; the byte is read by the probe through the
  // mapped address.
  const auto mapped = caller.ask_words("map 90");
  ASSERT_EQ(mapped.size(), 4u) << (mapped.size() < 2 ? "" : mapped[1]);
  ASSERT_EQ(mapped[0], "mapped");
  const std::string address = mapped[1];
  EXPECT_EQ(mapped[2], "low=1");
  EXPECT_EQ(mapped[3], "byte=90") << "the kernel's bytes, though the kernel freed its side at once";
  // The address came through the probe's 32-bit field, so it must fall below 1<<32 = 4294967296.
  EXPECT_LT(std::stoull(address), 1ull << 32);
  EXPECT_EQ(caller.ask("view " + address), "view rw");
  EXPECT_EQ(bystander.ask("view " + address), "view none");
  // Nor in the host.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const std::uint64_t at = std::stoull(address);
  while (std::getline(maps, line)) {
    std::uint64_t from = 0, to = 0;
    char dash = 0;
    std::istringstream(line) >> std::hex >> from >> dash >> to;
    EXPECT_FALSE(at >= from && at < to && line.find("yelt-kernel-memory") != std::string::npos) << line;
  }
  // The bystander tries first, while the view still exists, so its failure shows ownership is
  // checked rather than that nothing is left to unmap.
  EXPECT_EQ(code_of(bystander.ask_words("unmap " + address)), common::win32_code_of(common::status_invalid_parameter))
      << "another process cannot unmap it";
  EXPECT_EQ(code_of(caller.ask_words("unmap " + address)), 0u);
  EXPECT_EQ(caller.ask("view " + address), "view none");
}

TEST_F(HostProcesses, TheKernelTakesOnlyAnEventOfTheCallingProcess) {
  probe_process owner(HOST_PROBE);
  probe_process other(HOST_PROBE);
  ASSERT_EQ(owner.ask_words("open")[0], "handle");
  ASSERT_EQ(other.ask_words("open")[0], "handle");
  const auto event = owner.ask_words("event");
  ASSERT_EQ(event[0], "handle");
  const auto mutex = other.ask_words("mutex");
  ASSERT_EQ(mutex[0], "handle");

  struct take_case {
    const char* name;
    probe_process& caller;
    std::string handle;
    std::uint32_t code;
  };
  const take_case cases[] = {
      {"a handle the caller does not have", other, event[1] == mutex[1] ? "999" : event[1],
       common::win32_code_of(common::status_invalid_handle)},
      {"the caller's handle of a mutex", other, mutex[1], common::win32_code_of(common::status_object_type_mismatch)},
      {"the caller's own event", owner, event[1], 0},
  };
  for (const take_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(code_of(c.caller.ask_words("take " + c.handle)), c.code);
  }
  EXPECT_EQ(owner.ask("wait " + event[1] + " 5000"), "wait 0") << "the host set it; the client woke";
  // The host's reference outlives the client.
  owner.kill();
  {
    auto arena = platform::objects::arena::of_current_machine();
    platform::objects::arena::guard g(*arena);
    arena->sweep_dead_processes();
  }
  // The log is read under its mutex, since the threaded machine's workers may write to it.
  std::lock_guard lock(ks_test::log().mutex);
  ASSERT_EQ(ks_test::log().events.size(), 1u);
  EXPECT_EQ(ks_test::log().events.front()->object().kind(), platform::objects::object_kind::event);
  EXPECT_EQ(ks_test::log().events.front()->object().set_event(), common::status_success);
}

TEST_F(HostProcesses, AKilledClientLeavesNothingBehindAndTheOthersGoOn) {
  probe_process doomed(HOST_PROBE);
  probe_process survivor(HOST_PROBE);
  // The doomed probe opens twice (the second open only replaces its remembered handle) and maps
  // once, so with the survivor's file the machine holds 3 open files.
  const auto survivor_handle = survivor.ask_words("open");
  ASSERT_EQ(survivor_handle[0], "handle");
  ASSERT_EQ(doomed.ask_words("open")[0], "handle");
  ASSERT_EQ(doomed.ask_words("map 7")[0], "mapped");
  ASSERT_EQ(doomed.ask_words("open")[0], "handle");
  EXPECT_EQ(machine_->open_file_count(), 3u);
  // Connections are accepted by the server asynchronously, so the count is polled rather than read
  // once.
  EXPECT_TRUE(eventually([&] { return server_->connection_count() == 2; }));
  std::size_t files = 0;
  // The per-connection counts must sum to the machine's own count of 3, since each open file
  // belongs to one connection.
  server_->for_each_connection([&](sim::host::host_connection& c) { files += c.open_files(); });
  EXPECT_EQ(files, 3u);

  doomed.kill();
  EXPECT_TRUE(eventually([&] { return machine_->open_file_count() == 1; })) << "the dead client's files closed";
  EXPECT_TRUE(eventually([&] { return server_->connection_count() == 1; }));
  EXPECT_EQ(code_of(survivor.ask_words("echo " + survivor_handle[1])), 0u);
}

}  // namespace
