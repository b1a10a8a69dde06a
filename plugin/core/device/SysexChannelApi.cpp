/*
 * Loads the device API library from the machine's system folder at run time and fills a table with
 * its five entry points, looked up by name. The table is complete only when the library opened and
 * every symbol was found. It holds the library open through a shared handle that closes it when
 * the last copy of the table goes.
 */
#include "plugin/core/device/SysexChannelApi.h"

#include <dlfcn.h>

#include <string>

#include "common/file_names.h"
#include "common/product_identity.h"
#include "platform/core/machine_root.h"

namespace VendorIO {

namespace {

// A symbol the library lacks leaves the pointer null, which makes the table's complete() false.
template <typename Function>
void find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

SysexChannelApi loadSystemSysexChannelApi() {
  SysexChannelApi api;
  const std::string file =
      (platform::system_folder() / common::linux_file_name(common::api_library_file_name)).string();
  // RTLD_NOW resolves the library's references at once rather than on first call, and RTLD_LOCAL
  // keeps its symbols out of the process's global lookup.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  // No library: the table comes back with every entry null and no handle.
  if (library == nullptr) return api;
  // Held before any lookup, so a table that misses an entry point still closes the library when
  // its last copy is destroyed.
  api.library = std::shared_ptr<void>(library, [](void* handle) { dlclose(handle); });
  find(library, "ZOVOZUZ_create", api.create);
  find(library, "ZOVOZUZ_destroy", api.destroy);
  find(library, "ZOVOZUZ_send_sysex", api.send);
  find(library, "ZOVOZUZ_recv_sysex", api.receive);
  find(library, "ZOVOZUZ_get_info", api.getInfo);
  return api;
}

}  // namespace VendorIO
