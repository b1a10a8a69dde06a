/*
 * Runs command-line tools without a shell and turns their standard output into facts about a
 * shared library. run_program spawns the tool with its standard output piped back, reads to end of
 * file, and throws unless the child exits with status zero. exported_symbols parses the defined
 * dynamic symbols from nm into mangled and demangled names, which unexpected_exports and
 * exported_function then search by prefix. read_dynamic_section scans readelf's output for NEEDED
 * entries and the run path, and copy_library puts a copy of a library into a folder.
 */
#include "tests/support/deliverable_library.h"

#include <cxxabi.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

// Passed to posix_spawnp so the tool inherits the test's environment, including the PATH it is
// looked up in.
extern char** environ;

namespace yelt::test {
namespace {

// A failed demangle gives a nonzero status, as for a plain C name, and the name comes back
// unchanged; the unique_ptr frees the buffer __cxa_demangle allocates.
std::string demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

// The text between the first '[' and the following ']' of line.
std::string bracketed(const std::string& line) {
  const auto open = line.find('[');
  // The search for ']' starts at the '[', so an earlier ']' is ignored; with no '[' both finds
  // give npos. For "(NEEDED) Shared library: [libc.so.6]" the result is "libc.so.6".
  const auto close = line.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

}  // namespace

std::string run_program(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, and the child closes the read end it
  // inherited.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end, or read would never see end of file once the child
  // exits.
  close(out[1]);
  std::string text;
  char buffer[4096];
  // Output is drained before waitpid, so a child that writes more than the pipe holds is not left
  // blocked on a full pipe.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  // Checked only after both pipe ends are closed, so a failed spawn still releases them before
  // throwing.
  if (spawned != 0) throw std::runtime_error("cannot run " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal counts as failure, as does any nonzero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return text;
}

std::vector<exported_symbol> exported_symbols(const std::filesystem::path& library) {
  std::istringstream lines(run_program({"nm", "-D", "--defined-only", library.string()}));
  std::vector<exported_symbol> symbols;
  for (std::string line; std::getline(lines, line);) {
    // "<address> <type> <name>"
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    symbols.push_back({name, demangle(name)});
  }
  return symbols;
}

std::vector<std::string> unexpected_exports(const std::vector<exported_symbol>& symbols,
                                            const std::vector<std::string>& allowed) {
  std::vector<std::string> unexpected;
  for (const auto& symbol : symbols) {
    bool known = false;
    // rfind(prefix, 0) == 0 is a starts-with test; an empty allowed list makes every symbol
    // unexpected, and an empty prefix matches all.
    for (const auto& prefix : allowed) known = known || symbol.demangled.rfind(prefix, 0) == 0;
    if (!known) unexpected.push_back(symbol.demangled);
  }
  return unexpected;
}

std::string exported_function(const std::vector<exported_symbol>& symbols, const std::string& function) {
  for (const auto& symbol : symbols)
    if (symbol.demangled.rfind(function + "(", 0) == 0 || symbol.demangled == function) return symbol.name;
  return {};
}

dynamic_section read_dynamic_section(const std::filesystem::path& library) {
  std::istringstream lines(run_program({"readelf", "-d", "-W", library.string()}));
  dynamic_section section;
  for (std::string line; std::getline(lines, line);) {
    // Every NEEDED line is kept in order, while for run paths a later RUNPATH or RPATH line
    // replaces an earlier one.
    if (line.find("(NEEDED)") != std::string::npos) section.needed.push_back(bracketed(line));
    if (line.find("(RUNPATH)") != std::string::npos || line.find("(RPATH)") != std::string::npos)
      section.runpath = bracketed(line);
  }
  return section;
}

std::filesystem::path copy_library(const std::filesystem::path& library, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto copy = folder / library.filename();
  std::filesystem::copy_file(library, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

}  // namespace yelt::test
