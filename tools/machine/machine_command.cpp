#include "tools/machine/machine_command.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/machine_root.h"
#include "platform/setup/machine_preparation.h"

namespace yelt::machine_tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* usage =
    "usage: machine init [ROOT]   prepare a machine (default: $YELT_MACHINE_ROOT, else the default machine)\n"
    "       machine info [ROOT]   say what a machine holds\n";

int init(const fs::path& root, std::ostream& out, std::ostream& err) {
  std::string why;
  if (!platform::setup::prepare_machine(root, why)) {
    err << "machine: " << why << "\n";
    return 1;
  }
  out << "machine prepared at " << root.string() << "\n";
  return 0;
}

// The names directly inside folder, sorted; sub-folders end in '/'.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string() + (entry.is_directory(ec) ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

int info(const fs::path& root, std::ostream& out, std::ostream& err) {
  if (const std::string refusal = platform::machine_refusal("machine", root); !refusal.empty()) {
    err << refusal << "\n";
    return 1;
  }
  out << "machine root: " << root.string() << "\n";
  for (const auto& folder : platform::machine_folders()) {
    const auto names = entries_of(root / folder.relative);
    out << folder.holds << " (" << folder.relative << "): ";
    if (names.empty()) out << "empty";
    for (std::size_t i = 0; i < names.size(); ++i) out << (i ? ", " : "") << names[i];
    out << "\n";
  }
  return 0;
}

}  // namespace

int run_machine_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc < 2 || argc > 3) {
    err << usage;
    return 2;
  }
  const fs::path root = argc == 3 ? fs::path(argv[2]) : platform::machine_root();
  if (root.empty()) {
    err << "machine: no root given and no default machine (HOME is unset)\n";
    return 2;
  }
  if (std::strcmp(argv[1], "init") == 0) return init(root, out, err);
  if (std::strcmp(argv[1], "info") == 0) return info(root, out, err);
  err << usage;
  return 2;
}

}  // namespace yelt::machine_tool
