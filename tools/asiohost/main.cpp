// The test ASIO host program of a simulated machine: walks through a
// driver's queries, or streams through it (--stream).

#include <iostream>
#include <string>
#include <vector>

#include "platform/core/machine_root.h"
#include "tools/asiohost/asio_host.h"
#include "tools/asiohost/stream_command.h"

int main(int argc, char** argv) {
  platform::require_machine("asiohost");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto chosen = asiohost::parse_options(arguments);
  if (!chosen) {
    std::cerr << asiohost::usage() << '\n';
    return 2;
  }
  if (chosen->stream) return asiohost::run_stream(*chosen, std::cout);
  return asiohost::run(*chosen, std::cout);
}
