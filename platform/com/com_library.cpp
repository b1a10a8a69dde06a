/*
 * Loads in-process servers on demand and keeps them loaded. co_get_class_object looks up the
 * class's server file in the registry. load_server opens that file once and records its handle and
 * exports, keyed by the file text; later calls copy the stored entry. DllGetClassObject then runs
 * after the table lock is released. co_create_instance goes through the class factory and releases
 * it, and co_free_unused_libraries closes each server whose DllCanUnloadNow answers S_OK.
 */
#include "platform/com/com_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/com/server_registry.h"

namespace platform::com {
namespace {

struct loaded_server {
  void* library = nullptr;
  get_class_object_function get_class_object = nullptr;
  can_unload_now_function can_unload_now = nullptr;
};

struct server_table {
  std::mutex mutex;
  std::map<std::string, loaded_server> servers;  // by file
};

server_table& table() {
  // Built on first use, so no static-order question arises with other files.
  static server_table servers;
  return servers;
}

HRESULT load_server(const std::string& file, loaded_server& out) {
  server_table& servers = table();
  std::lock_guard lock(servers.mutex);
  if (auto found = servers.servers.find(file); found != servers.servers.end()) {
    out = found->second;
    return S_OK;
  }
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return CO_E_DLLNOTFOUND;
  loaded_server server;
  server.library = library;
  server.get_class_object = reinterpret_cast<get_class_object_function>(dlsym(library, get_class_object_export));
  // DllCanUnloadNow is optional; a server without it stays loaded, because
  // co_free_unused_libraries skips entries whose pointer is null.
  server.can_unload_now = reinterpret_cast<can_unload_now_function>(dlsym(library, can_unload_now_export));
  if (server.get_class_object == nullptr) {
    // Closed without being recorded, so a later call tries to load the file again.
    dlclose(library);
    return CO_E_ERRORINDLL;
  }
  servers.servers.emplace(file, server);
  out = server;
  return S_OK;
}

}  // namespace

HRESULT co_get_class_object(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const auto file = inproc_server_path(clsid);
  if (!file) return REGDB_E_CLASSNOTREG;
  loaded_server server;
  if (const HRESULT loaded = load_server(*file, server); !succeeded(loaded)) return loaded;
  // The lock was released when load_server returned, so server code may itself create objects or
  // load servers here.
  return server.get_class_object(clsid, iid, object);
}

HRESULT co_create_instance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  void* factory_object = nullptr;
  HRESULT result = co_get_class_object(clsid, IID_IClassFactory, &factory_object);
  if (!succeeded(result)) return result;
  auto* factory = static_cast<IClassFactory*>(factory_object);
  result = factory->CreateInstance(outer, iid, object);
  // The object made by CreateInstance keeps the server's counts up on its own, so the factory can
  // go now.
  factory->Release();
  return result;
}

void co_free_unused_libraries() {
  server_table& servers = table();
  std::lock_guard lock(servers.mutex);
  for (auto it = servers.servers.begin(); it != servers.servers.end();) {
    const loaded_server& server = it->second;
    // DllCanUnloadNow runs under the table lock, the one server call that does.
    if (server.can_unload_now != nullptr && server.can_unload_now() == S_OK) {
      dlclose(server.library);
      it = servers.servers.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t loaded_server_count() {
  server_table& servers = table();
  std::lock_guard lock(servers.mutex);
  return servers.servers.size();
}

}  // namespace platform::com
