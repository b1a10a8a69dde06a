#pragma once
// machinehost serving one plugged interface with no driver installed, as
// the setup program's end-to-end tests start it first.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/probe_process.h"

namespace setup_test {

// Started and serving, with the interface's instance id; none when it did not come up.
inline std::unique_ptr<yelt::test::probe_process> start_plugged_host(const std::string& machinehost,
                                                                   const std::string& root, std::string& instance) {
  auto host = std::make_unique<yelt::test::probe_process>(machinehost,
                                                        std::vector<std::string>{"--root", root, "--attach", "m9v"});
  for (std::string line = host->read_line(); !line.empty(); line = host->read_line()) {
    if (line.rfind("attached ", 0) == 0) instance = line.substr(line.rfind(' ') + 1);
    if (line.rfind("serving ", 0) == 0) return host;
  }
  return nullptr;
}

}  // namespace setup_test
