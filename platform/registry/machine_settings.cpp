/*
 * Reads and writes single values under the machine settings key of the local-machine hive through
 * the registry wrappers. Readers open the key read-only and answer the fallback, or an empty list,
 * when either the key or the value cannot be read. Writers create the key when it is missing and
 * report success as a bool. Each call opens its own key, held in a scoped_reg_key for that call
 * only, so nothing is kept between calls.
 */
#include "platform/registry/machine_settings.h"

#include "platform/registry/registry.h"

namespace platform {
namespace {

// Only writers pass create, so they get full access and make the key on first use; readers open
// with key_read and never create it.
bool open_settings(bool create, platform::scoped_reg_key& key) {
  using namespace platform::registry;
  if (create)
    return platform::reg_create_key(platform::hkey_local_machine, machine_settings_key, key_all_access, key.out()) ==
           error_success;
  return platform::reg_open_key(platform::hkey_local_machine, machine_settings_key, key_read, key.out()) ==
         error_success;
}

}  // namespace

std::uint32_t read_machine_dword(const char* name, std::uint32_t fallback) {
  platform::scoped_reg_key key;
  std::uint32_t value = 0;
  // A missing key and a missing or unreadable value both give fallback, so a stored value equal to
  // fallback cannot be told from an absent one.
  if (!open_settings(false, key) || platform::reg_query_dword(key.get(), name, value) != platform::registry::error_success)
    return fallback;
  return value;
}

bool write_machine_dword(const char* name, std::uint32_t value) {
  platform::scoped_reg_key key;
  return open_settings(true, key) && platform::reg_set_dword(key.get(), name, value) == platform::registry::error_success;
}

std::vector<std::string> read_machine_texts(const char* name) {
  platform::scoped_reg_key key;
  std::vector<std::string> texts;
  if (!open_settings(false, key) ||
      platform::reg_query_multi_string(key.get(), name, texts) != platform::registry::error_success)
    return {};
  return texts;
}

bool write_machine_texts(const char* name, const std::vector<std::string>& texts) {
  platform::scoped_reg_key key;
  return open_settings(true, key) &&
         platform::reg_set_multi_string(key.get(), name, texts) == platform::registry::error_success;
}

std::string read_machine_text(const char* name, const std::string& fallback) {
  platform::scoped_reg_key key;
  std::string text;
  if (!open_settings(false, key) || platform::reg_query_string(key.get(), name, text) != platform::registry::error_success)
    return fallback;
  return text;
}

bool write_machine_text(const char* name, const std::string& text) {
  platform::scoped_reg_key key;
  return open_settings(true, key) && platform::reg_set_string(key.get(), name, text) == platform::registry::error_success;
}

}  // namespace platform
