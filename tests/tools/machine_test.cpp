// The machine tool prepares a root that programs accept, with the platform
// library in its system folder, and says what a root holds; every program
// that needs a machine refuses a root that is not one with the same words.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Read through the stream buffer in blocks: the platform library is tens of
// megabytes, which a character at a time took seconds to compare.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class MachineTool : public yelt::test::MachineTest {};

TEST_F(MachineTool, InitPreparesARootWithThePlatformAndSystemLibrariesInItsSystemFolder) {
  const fs::path root = machine_.home() / "box";
  const auto result = machine({"init", root.c_str()});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_TRUE(platform::machine_is_set_up(root));
  for (const auto& folder : platform::machine_folders()) EXPECT_TRUE(fs::is_directory(root / folder.relative));
  const auto placed = root / platform::system_folder_name / platform::platform_library_name;
  ASSERT_TRUE(fs::is_regular_file(placed));
  EXPECT_EQ(contents(placed), contents(platform::platform_library_file()));
  // The scheduler's system library staged beside the platform library.
  const auto scheduler = root / platform::system_folder_name / "Avrt.so";
  ASSERT_TRUE(fs::is_regular_file(scheduler));
  EXPECT_EQ(contents(scheduler), contents(platform::platform_library_file().parent_path() / "Avrt.so"));
  // The server registration tool, still a program.
  const auto tool = root / platform::system_folder_name / "regsvr32";
  ASSERT_TRUE(fs::is_regular_file(tool));
  EXPECT_EQ(contents(tool), contents(platform::platform_library_file().parent_path() / "regsvr32"));
  EXPECT_NE(fs::status(tool).permissions() & fs::perms::owner_exec, fs::perms::none);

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
  EXPECT_NE(result.out.find("system folder (windows/system32): Avrt.so, drivers/, libyelt_platform.so, regsvr32"),
            std::string::npos)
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

// Runs a program to its end with YELT_MACHINE_ROOT naming root; its exit
// code and what it wrote to stderr.
run_result run_program(const std::string& command, const fs::path& root) {
  setenv(platform::machine_root_variable, root.c_str(), 1);
  FILE* pipe = ::popen((command + " 2>&1 >/dev/null </dev/null").c_str(), "r");
  run_result result{-1, "", ""};
  if (pipe == nullptr) return result;
  char block[256];
  while (std::fgets(block, sizeof block, pipe) != nullptr) result.err += block;
  const int status = ::pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST_F(MachineTool, ProgramsThatNeedAMachineRefuseARootThatIsNotOneAlike) {
  const fs::path nowhere = machine_.home() / "nowhere";
  const struct {
    const char* name;
    std::string command;
  } programs[] = {
      {"machinehost", MACHINEHOST},
      {"machinehost", std::string(MACHINEHOST) + " control list"},
      {"ksplay", std::string(KSPLAY) + " --host --midi"},
      {"asiohost", ASIOHOST},
      {"regsvr32", std::string(REGSVR32) + " /s driver.so"},
      {"factorybank", std::string(FACTORYBANK) + " register " + machine_.home().string()},
  };
  const std::string expected = platform::machine_refusal("NAME", nowhere).substr(4);
  for (const auto& program : programs) {
    SCOPED_TRACE(program.command);
    const run_result result = run_program(program.command, nowhere);
    EXPECT_EQ(result.code, 2);
    // Its last line (JUCE greets first in a program that links it).
    const std::size_t from = result.err.rfind('\n', result.err.size() - 2);
    EXPECT_EQ(result.err.substr(from == std::string::npos ? 0 : from + 1), program.name + expected + "\n");
  }
  EXPECT_EQ(machine({"info", nowhere.c_str()}).err, platform::machine_refusal("machine", nowhere) + "\n");
}

}  // namespace
