#include "tests/support/machine_fixture.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/core/machine_root.h"

namespace yelt::test {
namespace {

std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "yelt-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return std::filesystem::path(buffer.data());
}

void save(const char* name, std::string& value, bool& had) {
  const char* current = std::getenv(name);
  had = current != nullptr;
  if (had) value = current;
}

void restore(const char* name, const std::string& value, bool had) {
  if (had)
    setenv(name, value.c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

ScopedMachine::ScopedMachine() {
  base_ = make_temp_folder();
  root_ = base_ / "machine";
  home_ = base_ / "home";
  runtime_ = base_ / "run";
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(runtime_);
  if (!platform::set_up_machine(root_)) throw std::runtime_error("cannot set up test machine");
  save(platform::machine_root_variable, saved_root_, had_root_);
  save("HOME", saved_home_, had_home_);
  save("XDG_RUNTIME_DIR", saved_runtime_, had_runtime_);
  setenv(platform::machine_root_variable, root_.c_str(), 1);
  setenv("HOME", home_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
}

ScopedMachine::~ScopedMachine() {
  restore(platform::machine_root_variable, saved_root_, had_root_);
  restore("HOME", saved_home_, had_home_);
  restore("XDG_RUNTIME_DIR", saved_runtime_, had_runtime_);
  std::error_code ec;
  std::filesystem::remove_all(base_, ec);
}

}  // namespace yelt::test
