#include "platform/core/machine_root.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace platform {
namespace {

constexpr const char* set_up_mark = ".yelt-machine";

const char* const machine_folders[] = {
    "registry", "objects", "windows/system32/drivers", "windows/inf", "devices", "pipes",
};

}  // namespace

std::filesystem::path machine_root() {
  const char* value = std::getenv(machine_root_variable);
  if (value == nullptr || *value == '\0') return {};
  return std::filesystem::path(value);
}

bool machine_is_set_up() {
  const auto root = machine_root();
  if (root.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(root / set_up_mark, ec);
}

bool set_up_machine(const std::filesystem::path& root) {
  std::error_code ec;
  for (const char* folder : machine_folders) {
    std::filesystem::create_directories(root / folder, ec);
    if (ec) return false;
  }
  FILE* mark = std::fopen((root / set_up_mark).c_str(), "w");
  if (mark == nullptr) return false;
  return std::fclose(mark) == 0;
}

std::filesystem::path require_machine(const char* program_name) {
  if (!machine_is_set_up()) {
    std::fprintf(stderr, "%s: no simulated machine is set up; set %s to a folder prepared by the machine tool\n",
                 program_name, machine_root_variable);
    std::exit(2);
  }
  return machine_root();
}

std::filesystem::path machine_path(const char* relative) { return machine_root() / relative; }

std::filesystem::path system_folder() { return machine_path("windows/system32"); }

std::filesystem::path drivers_folder() { return machine_path("windows/system32/drivers"); }

}  // namespace platform
