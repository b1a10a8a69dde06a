/*
 * Keeps the control panel's English strings in one table keyed by resource id and looks texts up
 * through the platform's loader.
 */
#include "audcp/control_panel_strings.h"

namespace audcp {

const platform::ui::string_table& control_panel_strings() {
  // A function-local static, so the table is built once on first use and every lookup shares it.
  static const platform::ui::string_table table{
      {ids_version, "Version"},
      {ids_asio_settings, "ASIO Settings"},
      {ids_latency, "Latency:"},
      {ids_milliseconds, "ms"},
      {ids_sample_rate, "Sample Rate:"},
      {ids_sync_source, "Sync Source:"},
      {ids_advanced, "Advanced..."},
      {ids_advanced_settings, "Advanced Settings"},
      {ids_undefined_clock, "(undefined)"},
      {ids_driver_settings, "Driver Settings"},
      {ids_device_settings, "Device Settings"},
      {ids_restore_defaults, "Restore Defaults"},
      {ids_reset_apply, "Reset/Apply"},
      {ids_settings, "Settings"},
      {ids_lock_sample_rate, "Lock Sample Rate"},
  };
  return table;
}

std::string load_resource_text(std::uint32_t id) { return platform::ui::load_resource_text(control_panel_strings(), id); }

}  // namespace audcp
