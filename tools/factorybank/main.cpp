// factorybank write BANK.qvb RESOURCES   the factory bank, from the modules in RESOURCES
// factorybank register FOLDER            records FOLDER as the plug-in's install folder
//                                        on the machine ($YELT_MACHINE_ROOT, else the default)
#include <cstring>
#include <iostream>
#include <string>

#include <juce_events/juce_events.h>

#include "platform/core/machine_root.h"
#include "tools/factorybank/factory_bank.h"

int main(int argc, char** argv) {
  const char* usage =
      "usage: factorybank write BANK.qvb RESOURCES_FOLDER\n"
      "       factorybank register INSTALL_FOLDER\n";
  std::string error;
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
    const juce::ScopedJuceInitialiser_GUI juce;
    if (yelt::factorybank::write_factory_bank(argv[2], argv[3], error)) return 0;
  } else if (argc == 3 && std::strcmp(argv[1], "register") == 0) {
    platform::require_machine("factorybank");
    if (yelt::factorybank::register_install_folder(argv[2], error)) return 0;
  } else {
    std::cerr << usage;
    return 2;
  }
  std::cerr << "factorybank: " << error << "\n";
  return 1;
}
