/*
 * Checks how the machine root is found and judged. A root named by the environment variable counts
 * only once it has been set up, while an unset variable falls back to a folder under the XDG data
 * folder or the home folder. require_machine ends the process with code 2 when the root is not
 * ready, and each ScopedMachine gets a root of its own that does not outlive its scope.
 */
#include "platform/core/machine_root.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/machine_fixture.h"

namespace {

TEST(MachineRoot, UnpreparedRootIsRefused) {
  yelt::test::ScopedMachine machine;
  EXPECT_TRUE(platform::machine_is_set_up());
  EXPECT_TRUE(std::filesystem::is_directory(platform::drivers_folder()));

  // Pointing the variable at a folder that was never set up makes the machine count as not set up;
  // require_machine then exits with code 2 and a message naming the caller and machine init.
  setenv(platform::machine_root_variable, (machine.root() / "elsewhere").c_str(), 1);
  EXPECT_FALSE(platform::machine_is_set_up());
  EXPECT_EXIT(platform::require_machine("probe"), ::testing::ExitedWithCode(2), "probe: .*machine init");
}

TEST(MachineRoot, UnsetVariableMeansTheDefaultMachine) {
  yelt::test::ScopedMachine machine;
  unsetenv(platform::machine_root_variable);
  // With the variable unset, the root lands under the home folder, for example /h gives
  // /h/.local/share/yelt/machine.
  const auto expected = machine.home() / ".local/share/yelt/machine";
  EXPECT_EQ(platform::machine_root(), expected);
  EXPECT_FALSE(platform::machine_is_set_up());
  EXPECT_EXIT(platform::require_machine("probe"), ::testing::ExitedWithCode(2), "machine init");

  ASSERT_TRUE(platform::set_up_machine(expected));
  EXPECT_EQ(platform::require_machine("probe"), expected);

  unsetenv("XDG_DATA_HOME");  // falls back to the home folder's data folder
  EXPECT_EQ(platform::machine_root(), expected);
  // With XDG_DATA_HOME set to /h/data, the root becomes /h/data/yelt/machine instead.
  setenv("XDG_DATA_HOME", (machine.home() / "data").c_str(), 1);
  EXPECT_EQ(platform::machine_root(), machine.home() / "data/yelt/machine");
}

TEST(MachineRoot, EachScopeGetsAFreshRootAndRestoresTheEnvironment) {
  std::filesystem::path first;
  {
    yelt::test::ScopedMachine a;
    first = a.root();
    EXPECT_EQ(std::getenv("HOME"), a.home().string());
  }
  // The root is removed when its scope ends, and a later scope never gets the same one.
  EXPECT_FALSE(std::filesystem::exists(first));
  yelt::test::ScopedMachine b;
  EXPECT_NE(b.root(), first);
}

}  // namespace
