#pragma once
// Gives each test its own fresh simulated machine and HOME, so suites can run
// in parallel (`ctest -j`) without sharing state.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace yelt::test {

// Creates a fresh machine root, HOME, data folder (where the default machine
// lives) and runtime (lock) folder on construction, restores the environment
// and removes them on destruction.
class ScopedMachine {
 public:
  ScopedMachine();
  ~ScopedMachine();
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& runtime() const { return runtime_; }

 private:
  std::filesystem::path base_;
  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path runtime_;
  struct saved_variable {
    const char* name;
    std::string value;
    bool present;
  };
  std::vector<saved_variable> saved_;
};

// Base fixture: every test gets a ScopedMachine.
class MachineTest : public ::testing::Test {
 protected:
  ScopedMachine machine_;
};

}  // namespace yelt::test
