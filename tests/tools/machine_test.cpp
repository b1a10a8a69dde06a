// The machine tool prepares a root that programs accept, with the platform
// library in its system folder, and says what a root holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/core/machine_root.h"
#include "platform/core/platform_library.h"
#include "tests/support/machine_fixture.h"
#include "tools/machine/machine_command.h"

namespace {

namespace fs = std::filesystem;

struct run_result {
  int code;
  std::string out;
  std::string err;
};

run_result machine(std::initializer_list<const char*> args) {
  std::vector<const char*> argv{"machine"};
  argv.insert(argv.end(), args);
  std::ostringstream out, err;
  const int code =
      yelt::machine_tool::run_machine_command(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MachineTool : public yelt::test::MachineTest {};

TEST_F(MachineTool, InitPreparesARootWithThePlatformLibraryInItsSystemFolder) {
  const fs::path root = machine_.home() / "box";
  const auto result = machine({"init", root.c_str()});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_TRUE(platform::machine_is_set_up(root));
  for (const auto& folder : platform::machine_folders()) EXPECT_TRUE(fs::is_directory(root / folder.relative));
  const auto placed = root / platform::system_folder_name / platform::platform_library_name;
  ASSERT_TRUE(fs::is_regular_file(placed));
  EXPECT_EQ(contents(placed), contents(platform::platform_library_file()));

  // Again on a prepared root: what it holds stays.
  std::ofstream(root / "registry/keep") << "x";
  EXPECT_EQ(machine({"init", root.c_str()}).code, 0);
  EXPECT_TRUE(fs::exists(root / "registry/keep"));
}

TEST_F(MachineTool, InitWithoutRootPreparesTheDefaultMachineThatProgramsThenAccept) {
  unsetenv(platform::machine_root_variable);
  const fs::path expected = machine_.home() / ".local/share/yelt/machine";
  EXPECT_EXIT(platform::require_machine("probe"), ::testing::ExitedWithCode(2), "machine init");
  const auto result = machine({"init"});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_NE(result.out.find(expected.string()), std::string::npos) << result.out;
  EXPECT_EQ(platform::require_machine("probe"), expected);
}

TEST_F(MachineTool, InfoListsWhatEachFolderHolds) {
  ASSERT_EQ(machine({"init", machine_.root().c_str()}).code, 0);
  std::ofstream(platform::drivers_folder() / "ylm9p3au.so") << "driver";
  const auto result = machine({"info"});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_NE(result.out.find("machine root: " + machine_.root().string()), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("drivers folder (windows/system32/drivers): ylm9p3au.so"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("system folder (windows/system32): drivers/, libyelt_platform.so"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("INF store (windows/inf): empty"), std::string::npos) << result.out;
}

TEST_F(MachineTool, RefusesAnUnpreparedRootAndAWrongCommandLine) {
  const auto missing = machine({"info", (machine_.home() / "nothing").c_str()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("machine init"), std::string::npos) << missing.err;
  EXPECT_EQ(machine({}).code, 2);
  EXPECT_EQ(machine({"format"}).code, 2);
  EXPECT_EQ(machine({"init", "a", "b"}).code, 2);
}

}  // namespace
