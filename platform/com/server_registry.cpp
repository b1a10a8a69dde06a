/*
 * Reads and writes the registry entries that tie a class id to its server file, all under the
 * classes root at class_key_path. Opened keys are held in scoped_reg_key. Writes stop at the first
 * failing code, and the values written before it stay.
 */
#include "platform/com/server_registry.h"

#include "platform/com/guid_text.h"
#include "platform/registry/registry.h"

namespace platform::com {

std::string class_key_path(const common::guid& clsid) { return "CLSID\\" + guid_to_registry_text(clsid); }

std::uint32_t register_inproc_server(const common::guid& clsid, std::string_view description, std::string_view path,
                                     std::string_view threading_model) {
  scoped_reg_key class_key;
  std::uint32_t code = reg_create_key(hkey_classes_root, class_key_path(clsid).c_str(), registry::key_all_access, class_key.out());
  if (code != registry::error_success) return code;
  // A null value name writes the key's default value.
  code = reg_set_string(class_key.get(), nullptr, description);
  if (code != registry::error_success) return code;
  scoped_reg_key server_key;
  code = reg_create_key(class_key.get(), inproc_server_key, registry::key_all_access, server_key.out());
  if (code != registry::error_success) return code;
  code = reg_set_string(server_key.get(), nullptr, path);
  if (code != registry::error_success) return code;
  // The threading model is the last write, so its code is the result.
  return reg_set_string(server_key.get(), threading_model_value, threading_model);
}

std::uint32_t delete_key_tree_if_present(std::uint32_t parent, const char* sub_key) {
  const std::uint32_t code = reg_delete_tree(parent, sub_key);
  // A missing tree counts as success, so unregistering twice answers 0 both times.
  return code == registry::error_file_not_found ? registry::error_success : code;
}

std::uint32_t unregister_inproc_server(const common::guid& clsid) {
  return delete_key_tree_if_present(hkey_classes_root, class_key_path(clsid).c_str());
}

std::optional<std::string> inproc_server_path(const common::guid& clsid) {
  scoped_reg_key server_key;
  const std::string path = class_key_path(clsid) + "\\" + inproc_server_key;
  if (reg_open_key(hkey_classes_root, path.c_str(), registry::key_read, server_key.out()) != registry::error_success)
    return std::nullopt;
  std::string file;
  // An empty default value counts as unregistered, so co_get_class_object answers
  // REGDB_E_CLASSNOTREG instead of trying to load an empty file name.
  if (reg_query_string(server_key.get(), nullptr, file) != registry::error_success || file.empty())
    return std::nullopt;
  return file;
}

}  // namespace platform::com
