#pragma once
// Where an in-process server's class is registered: the class key
// "CLSID\{id}" under the classes root, with the server's file in
// "InprocServer32" (default value) and its threading model beside it.
// Registry access only; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/guid.h"

namespace platform::com {

inline constexpr const char* inproc_server_key = "InprocServer32";
inline constexpr const char* threading_model_value = "ThreadingModel";

// "CLSID\{id}", relative to the classes root.
std::string class_key_path(const common::guid& clsid);

// Writes the class key: description as its default value, then the server
// key with path and threading model. Answers the first failing Win32 code.
std::uint32_t register_inproc_server(const common::guid& clsid, std::string_view description, std::string_view path,
                                     std::string_view threading_model);

// Deletes the class key with everything below it; a key that is already
// gone counts as removed (0).
std::uint32_t unregister_inproc_server(const common::guid& clsid);

// The registered server file of the class, or nothing.
std::optional<std::string> inproc_server_path(const common::guid& clsid);

// Deletes parent\sub_key with everything below it; 0 also when it is
// already gone.
std::uint32_t delete_key_tree_if_present(std::uint32_t parent, const char* sub_key);

}  // namespace platform::com
