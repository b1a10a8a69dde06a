#pragma once
// The caller's side of in-process servers: creating an object by class id
// (the class key names the server file, which is loaded once per process
// and asked for its class factory) and unloading the servers whose
// DllCanUnloadNow agrees. One table of loaded servers per process, under
// one lock; no server code runs under it except DllCanUnloadNow.

#include <cstddef>

#include "platform/com/unknown.h"

namespace platform::com {

// The class factory (or another iid) of the registered class.
// REGDB_E_CLASSNOTREG without a registered server file, CO_E_DLLNOTFOUND when
// the file does not load, CO_E_ERRORINDLL when it lacks DllGetClassObject,
// else the server's answer.
HRESULT co_get_class_object(REFCLSID clsid, REFIID iid, void** object);

// A new object of the registered class, asked for iid.
HRESULT co_create_instance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object);

// Unloads every loaded server whose DllCanUnloadNow answers S_OK.
void co_free_unused_libraries();

// Servers loaded now (for tests and hosts that report).
std::size_t loaded_server_count();

}  // namespace platform::com
