/*
 * Reads and writes REG_DWORD values under the panel's local-machine key, opening and closing the
 * key on every call, and turns pairs of them into window positions.
 */
#include "audcp/panel_settings.h"

#include "common/product_identity.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"

namespace audcp {

std::optional<std::uint32_t> read_panel_value(const char* name) {
  platform::reg_key key{};
  if (platform::reg_open_key(platform::hkey_local_machine, common::control_panel_key, platform::registry::key_read,
                             key) != 0)
    return std::nullopt;
  std::uint32_t value = 0;
  const auto code = platform::reg_query_dword(key, name, value);
  platform::reg_close_key(key);
  if (code != 0) return std::nullopt;
  return value;
}

void write_panel_value(const char* name, std::uint32_t value) {
  platform::reg_key key{};
  // Creating rather than opening lets the first write make the key; a failed write is dropped.
  if (platform::reg_create_key(platform::hkey_local_machine, common::control_panel_key,
                               platform::registry::key_all_access, key) != 0)
    return;
  platform::reg_set_dword(key, name, value);
  platform::reg_close_key(key);
}

juce::Point<int> stored_position(const char* x_name, const char* y_name) {
  const auto coordinate = [](const char* name) {
    const auto value = read_panel_value(name);
    return value ? static_cast<std::int32_t>(*value) : missing_position;
  };
  return {coordinate(x_name), coordinate(y_name)};
}

void store_position(const char* x_name, const char* y_name, juce::Point<int> position) {
  // Negative coordinates go in as two's-complement DWORDs: -5 is stored as 4294967291 and read
  // back as -5.
  write_panel_value(x_name, static_cast<std::uint32_t>(position.x));
  write_panel_value(y_name, static_cast<std::uint32_t>(position.y));
}

std::optional<juce::Point<int>> usable_position(juce::Point<int> stored, juce::Rectangle<int> desktop) {
  // JUCE counts the right and bottom edges as outside: on a 1920x1080 desktop at 0,0, both
  // (1920,0) and the missing (-20,-20) give nullopt.
  if (!desktop.contains(stored)) return std::nullopt;
  return stored;
}

}  // namespace audcp
