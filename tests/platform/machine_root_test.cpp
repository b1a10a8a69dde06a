#include "platform/core/machine_root.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/machine_fixture.h"

namespace {

TEST(MachineRoot, UnsetOrUnpreparedRootIsRefused) {
  yelt::test::ScopedMachine machine;
  EXPECT_TRUE(platform::machine_is_set_up());
  EXPECT_TRUE(std::filesystem::is_directory(platform::drivers_folder()));

  setenv(platform::machine_root_variable, (machine.root() / "elsewhere").c_str(), 1);
  EXPECT_FALSE(platform::machine_is_set_up());
  unsetenv(platform::machine_root_variable);
  EXPECT_FALSE(platform::machine_is_set_up());
  EXPECT_TRUE(platform::machine_root().empty());
}

TEST(MachineRoot, EachScopeGetsAFreshRootAndRestoresTheEnvironment) {
  std::filesystem::path first;
  {
    yelt::test::ScopedMachine a;
    first = a.root();
    EXPECT_EQ(std::getenv("HOME"), a.home().string());
  }
  EXPECT_FALSE(std::filesystem::exists(first));
  yelt::test::ScopedMachine b;
  EXPECT_NE(b.root(), first);
}

}  // namespace
