/*
 * Derives the machine's root from the environment on every call, builds and marks a fresh machine,
 * and refuses programs whose root lacks the mark. machine_is_set_up looks only for the mark file.
 * set_up_machine writes that file after every folder exists, so a half-made machine reads as not
 * set up. require_machine joins the root lookup and that check for programs.
 */
#include "platform/core/machine_root.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace platform {
namespace {

constexpr const char* set_up_mark = ".yelt-machine";

constexpr machine_folder folders[] = {
    {"registry", "the registry"},
    {"objects", "named objects"},
    {"windows/system32", "system folder"},
    {"windows/system32/drivers", "drivers folder"},
    {"windows/inf", "INF store"},
    {"devices", "device tree"},
    {"pipes", "named pipes"},
};

std::filesystem::path from_variable(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  if (value == nullptr || *value == '\0') return {};
  return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path default_machine_root() {
  auto data = from_variable("XDG_DATA_HOME");
  if (data.empty()) {
    const auto home = from_variable("HOME");
    if (home.empty()) return {};
    // With HOME=/home/u and XDG_DATA_HOME unset, the result is /home/u/.local/share/yelt/machine.
    data = home / ".local/share";
  }
  return data / "yelt/machine";
}

std::filesystem::path machine_root() {
  auto root = from_variable(machine_root_variable);
  return root.empty() ? default_machine_root() : root;
}

bool machine_is_set_up(const std::filesystem::path& root) {
  if (root.empty()) return false;
  std::error_code ec;
  // The error_code overload does not throw, so a missing or unreadable root simply reads as not
  // set up.
  return std::filesystem::is_regular_file(root / set_up_mark, ec);
}

bool machine_is_set_up() { return machine_is_set_up(machine_root()); }

bool set_up_machine(const std::filesystem::path& root) {
  std::error_code ec;
  for (const auto& folder : folders) {
    // Existing folders are no error, so running it again over a set-up machine succeeds. The first
    // real failure returns before the mark is written.
    std::filesystem::create_directories(root / folder.relative, ec);
    if (ec) return false;
  }
  // Mode "w" creates or empties the mark; only its existence is ever checked.
  FILE* mark = std::fopen((root / set_up_mark).c_str(), "w");
  if (mark == nullptr) return false;
  return std::fclose(mark) == 0;
}

std::string machine_refusal(const char* program_name, const std::filesystem::path& root) {
  if (machine_is_set_up(root)) return {};
  return std::string(program_name) + ": no simulated machine is set up at " +
         (root.empty() ? std::string("(no root: HOME is unset)") : root.string()) +
         "; prepare one with `machine init [ROOT]` and name it with " + machine_root_variable +
         " (unset: the default machine)";
}

std::filesystem::path require_machine(const char* program_name) {
  const std::filesystem::path root = machine_root();
  if (const std::string refusal = machine_refusal(program_name, root); !refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    // Exits the whole process with status 2 rather than returning to the caller.
    std::exit(2);
  }
  return root;
}

std::span<const machine_folder> machine_folders() { return folders; }

std::filesystem::path machine_path(const char* relative) { return machine_root() / relative; }
std::filesystem::path program_files_folder() { return machine_path(program_files_folder_name); }

std::filesystem::path system_folder() { return machine_path(system_folder_name); }

std::filesystem::path drivers_folder() { return machine_path("windows/system32/drivers"); }

}  // namespace platform
