// The package's co-installer ("ylm9p3coinst.dll"): a stand-in whose one
// entry point records each call in the machine's settings, so the machine's
// installations can be seen to call it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/machine_settings.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t CoInstProc(std::uint32_t install_function,
                                                                            const char* instance_id,
                                                                            const char* hardware_id) {
  std::vector<std::string> calls = platform::read_machine_texts("CoInstallerCalls");
  calls.push_back(std::to_string(install_function) + " " + (instance_id != nullptr ? instance_id : "") + " " +
                  (hardware_id != nullptr ? hardware_id : ""));
  platform::write_machine_texts("CoInstallerCalls", calls);
  return 0;
}
