// The package's control-panel applet ("ylm9p3audio.cpl"): a stand-in whose
// applet entry opens the driver control panel through the device API
// library's launcher, from the machine's system folder.

#include <dlfcn.h>

#include <cstdint>

#include "common/file_names.h"
#include "common/product_identity.h"
#include "platform/core/machine_root.h"
#include "ruaudapi/ruaudapi.h"

namespace {

constexpr std::uint32_t cpl_dblclk = 5;

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t CPlApplet(void*, std::uint32_t message, std::intptr_t,
                                                                          std::intptr_t) {
  if (message != cpl_dblclk) return 0;
  const auto library = platform::system_folder() / common::linux_file_name(common::api_library_file_name);
  void* api = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (api == nullptr) return 1;
  auto launch = reinterpret_cast<int (*)(ru_control_panel_record*)>(dlsym(api, "RuControlPanel"));
  ru_control_panel_record record{1, 1, nullptr, 0, 0};
  const int result = launch != nullptr ? launch(&record) : -1;
  dlclose(api);
  return result == 0 ? 0 : 1;
}
