/*
 * Gives a test a throwaway machine: a unique temp folder holding the machine root, a home with its
 * data folder, and a runtime folder, with four environment variables pointed at them. The
 * destructor puts each variable back as it was and deletes the whole folder.
 */
#include "tests/support/machine_fixture.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/core/machine_root.h"

namespace yelt::test {
namespace {

std::filesystem::path make_temp_folder() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
  // null-terminated buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / "yelt-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return std::filesystem::path(buffer.data());
}

}  // namespace

ScopedMachine::ScopedMachine() {
  base_ = make_temp_folder();
  root_ = base_ / "machine";
  home_ = base_ / "home";
  runtime_ = base_ / "run";
  const auto data = home_ / ".local/share";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(runtime_);
  // Thrown before any variable is changed, so a failed set-up leaves the environment untouched.
  if (!platform::set_up_machine(root_)) throw std::runtime_error("cannot set up test machine");
  const std::pair<const char*, std::string> variables[] = {
      {platform::machine_root_variable, root_.string()},
      {"HOME", home_.string()},
      {"XDG_DATA_HOME", data.string()},
      {"XDG_RUNTIME_DIR", runtime_.string()},
  };
  for (const auto& [name, value] : variables) {
    const char* current = std::getenv(name);
    // Records whether each variable existed, so restoring can tell an unset variable from an empty
    // one.
    saved_.push_back({name, current ? current : "", current != nullptr});
    setenv(name, value.c_str(), 1);
  }
}

ScopedMachine::~ScopedMachine() {
  for (const auto& variable : saved_) {
    if (variable.present)
      setenv(variable.name, variable.value.c_str(), 1);
    else
      unsetenv(variable.name);
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(base_, ec);
}

}  // namespace yelt::test
