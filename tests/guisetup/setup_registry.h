#pragma once
// What the setup suites read back from the machine's registry.

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/setup/installation_services.h"

namespace setup_test {

inline constexpr const char* media_class = "{4d36e96c-e325-11ce-bfc1-08002be10318}";

// The media class's co-installer list (empty when missing).
inline std::vector<std::string> coinstallers() {
  platform::scoped_reg_key key;
  std::vector<std::string> list;
  if (platform::reg_open_key(platform::hkey_local_machine, platform::setup::co_device_installers_key,
                             platform::registry::key_read, key.out()) == platform::registry::error_success)
    platform::reg_query_multi_string(key.get(), media_class, list);
  return list;
}

inline bool key_exists(const std::string& path) {
  platform::scoped_reg_key key;
  return platform::reg_open_key(platform::hkey_local_machine, path.c_str(), platform::registry::key_read,
                                key.out()) == platform::registry::error_success;
}

}  // namespace setup_test
