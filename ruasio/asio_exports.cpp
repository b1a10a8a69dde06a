// The four functions the driver library exports to COM and to the
// registration tool.

#include <dlfcn.h>

#include "common/product_identity.h"
#include "ruasio/asio_driver.h"
#include "ruasio/asio_server.h"

using namespace platform::com;

#define ASIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const factory_template templates[] = {{common::asio_short_name_wide, asio_class_id, create_asio_driver}};

// This library's own file, as the process loaded it.
std::string own_file() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&create_asio_driver), &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace

ASIO_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return get_class_object(templates, asio_server_counts(), clsid, iid, object);
}

ASIO_EXPORT HRESULT DllCanUnloadNow() { return can_unload_now(asio_server_counts()); }

ASIO_EXPORT HRESULT DllRegisterServer() { return register_asio_server(own_file()); }

ASIO_EXPORT HRESULT DllUnregisterServer() { return unregister_asio_server(); }
