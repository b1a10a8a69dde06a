#pragma once
// A deliverable library as its users meet it: a copy outside the build tree,
// its dynamic symbol table and dynamic section as `nm -D` and `readelf -d`
// show them. For the tests that load each deliverable in a fresh process.
// Not thread-safe; one test at a time.

#include <filesystem>
#include <string>
#include <vector>

namespace yelt::test {

struct exported_symbol {
  std::string name;       // as the dynamic linker sees it
  std::string demangled;  // C++ names demangled, others as they are
};

// The symbols that `library` defines and exports. Throws when nm fails.
std::vector<exported_symbol> exported_symbols(const std::filesystem::path& library);

// The exported symbols whose demangled name begins with none of `allowed`
// (the deliverable's entry points and the classes it hands out).
std::vector<std::string> unexpected_exports(const std::vector<exported_symbol>& symbols,
                                            const std::vector<std::string>& allowed);

// The mangled name of the exported function whose demangled name is
// `function(...`; empty when there is none.
std::string exported_function(const std::vector<exported_symbol>& symbols, const std::string& function);

struct dynamic_section {
  std::vector<std::string> needed;
  std::string runpath;
};
dynamic_section read_dynamic_section(const std::filesystem::path& library);

// Copies `library` into `folder` (made when missing) and answers the copy's path.
std::filesystem::path copy_library(const std::filesystem::path& library, const std::filesystem::path& folder);

// Standard output of a program run without a shell; throws when it fails.
std::string run_program(const std::vector<std::string>& argv);

}  // namespace yelt::test
