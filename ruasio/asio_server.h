#pragma once
// The driver as a COM in-process server: its class (the client identity in
// GUID form), the server's counts for unloading, and the registration that
// DllRegisterServer and DllUnregisterServer run. Registration runs on the
// registration tool's thread; the counts are atomic.

#include <string>

#include "common/package_constants.h"
#include "platform/com/class_factory.h"

inline constexpr common::guid asio_class_id = common::client_id_guid;
inline constexpr const char* asio_threading_model = "Apartment";

platform::com::server_counts& asio_server_counts();

// The class key (in-process server file, threading model) and the ASIO key
// with "CLSID" and "Description"; a failure shows its box and answers -1.
platform::com::HRESULT register_asio_server(const std::string& server_file);
// Removes both keys; keys that are already gone count as removed.
platform::com::HRESULT unregister_asio_server();
