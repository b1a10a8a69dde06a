// The test ASIO host program of a simulated machine.

#include <iostream>
#include <string>
#include <vector>

#include "platform/core/machine_root.h"
#include "tools/asiohost/asio_host.h"

int main(int argc, char** argv) {
  platform::require_machine("asiohost");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto chosen = asiohost::parse_options(arguments);
  if (!chosen) {
    std::cerr << asiohost::usage() << '\n';
    return 2;
  }
  return asiohost::run(*chosen, std::cout);
}
