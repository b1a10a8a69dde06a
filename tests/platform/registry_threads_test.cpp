/*
 * Checks that concurrent create-and-write calls on one key lose no value. Four threads each open
 * SOFTWARE\Threads with reg_create_key 25 times and write a distinct dword each time. After all
 * threads are joined, the main thread reads back all 100 values.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace platform;
using namespace platform::registry;

using RegistryThreads = yelt::test::MachineTest;

TEST_F(RegistryThreads, ThreadsOpeningKeysAndWritingAtOnceLoseNothing) {
  constexpr int threads = 4;
  constexpr int values_per_thread = 25;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    // Each iteration creates or opens the key anew, so opening races with writes from other
    // threads; names such as t2_17 never collide across threads. A failed ASSERT returns only from
    // this lambda, but the test still fails.
    writers.emplace_back([t] {
      for (int i = 0; i < values_per_thread; ++i) {
        scoped_reg_key key;
        const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\Threads", key_all_access, key.out()), error_success);
        ASSERT_EQ(reg_set_dword(key.get(), name.c_str(), static_cast<std::uint32_t>(i)), error_success);
      }
    });
  }
  for (auto& writer : writers) writer.join();

  scoped_reg_key key;
  ASSERT_EQ(reg_open_key(hkey_local_machine, "SOFTWARE\\Threads", key_read, key.out()), error_success);
  for (int t = 0; t < threads; ++t) {
    for (int i = 0; i < values_per_thread; ++i) {
      const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
      std::uint32_t value = 0;
      EXPECT_EQ(reg_query_dword(key.get(), name.c_str(), value), error_success) << name;
      EXPECT_EQ(value, static_cast<std::uint32_t>(i));
    }
  }
}

}  // namespace
