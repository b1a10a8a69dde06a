/*
 * Runs the machine tool's three commands: run_machine_command routes a command line to init, info
 * or controls, each writing results to out and problems to err and answering an exit code. init
 * and info work on a root folder, taken from the command line or from platform::machine_root().
 * controls skips the root and looks a window up on the current machine. info lists the sorted
 * entries under each folder that platform::machine_folders() names.
 */
#include "tools/machine/machine_command.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/machine_root.h"
#include "platform/setup/machine_preparation.h"
#include "platform/user/window_controls.h"
#include "platform/user/window_table.h"

namespace yelt::machine_tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* usage =
    "usage: machine init [ROOT]   prepare a machine (default: $YELT_MACHINE_ROOT, else the default machine)\n"
    "       machine info [ROOT]   say what a machine holds\n"
    "       machine controls NAME what the controls of the window whose class and title are NAME show, one a\n"
    "                             line: id, class, enabled, visible, selection, text (on $YELT_MACHINE_ROOT's machine)\n";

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
  // A folder that is missing or cannot be read leaves ec set and the loop empty, so info prints
  // "empty" for it rather than failing; an entry whose type cannot be read gets no '/'.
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

int controls(const std::string& name, std::ostream& out, std::ostream& err) {
  // The same text is passed as both class and title; 0 means no such window, and then no query is
  // made.
  const auto window = platform::user::find_window(name, name);
  const auto shown = window == 0 ? std::nullopt : platform::user::query_window_controls(window, 10000);
  if (!shown) {
    err << "machine: no window \"" << name << "\" answered\n";
    return 1;
  }
  for (auto c : *shown) {
    // Each '\n' becomes the two characters backslash and n, so the next search starts two past the
    // replaced spot, after what was inserted.
    for (std::size_t at = c.text.find('\n'); at != std::string::npos; at = c.text.find('\n', at + 2))
      c.text.replace(at, 1, "\\n");  // one control a line
    out << c.id << "\t" << c.class_name << "\t" << c.enabled << "\t" << c.visible << "\t" << c.selection << "\t"
        << c.text << "\n";
  }
  return 0;
}

}  // namespace

int run_machine_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // Checked before the argument count so that controls with its NAME never reaches the root
  // lookup; controls without NAME falls through and ends at the usage text or the no-root message,
  // exit 2.
  if (argc == 3 && std::strcmp(argv[1], "controls") == 0) return controls(argv[2], out, err);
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
