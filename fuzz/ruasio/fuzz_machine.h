#pragma once
// A machine of the fuzz run's own, set up once per process in a temporary
// folder and removed at exit: the engine's events and options need one.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/support/fuzz_reached.h"
#include "platform/core/machine_root.h"

namespace ruasio_fuzz {

class fuzz_machine {
 public:
  fuzz_machine() {
    std::string folder = (std::filesystem::temp_directory_path() / "yelt-fuzz-XXXXXX").string();
    fuzz_support::require_set_up(mkdtemp(folder.data()) != nullptr, "no temporary folder");
    base_ = folder;
    std::filesystem::create_directories(base_ / "run");
    fuzz_support::require_set_up(platform::set_up_machine(base_ / "machine"), "a fresh machine");
    setenv(platform::machine_root_variable, (base_ / "machine").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base_ / "run").c_str(), 1);
  }
  ~fuzz_machine() {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  fuzz_machine(const fuzz_machine&) = delete;
  fuzz_machine& operator=(const fuzz_machine&) = delete;

 private:
  std::filesystem::path base_;
};

inline void ensure_machine() { static fuzz_machine machine; }

}  // namespace ruasio_fuzz
