// The server registration tool of a simulated machine (installed in its
// system folder as regsvr32).

#include <string>
#include <vector>

#include "platform/com/register_server.h"
#include "platform/core/machine_root.h"

int main(int argc, char** argv) {
  platform::require_machine("regsvr32");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return platform::com::run_register_server(arguments);
}
