#include "audcp/control_panel_strings.h"

namespace audcp {

const platform::ui::string_table& control_panel_strings() {
  static const platform::ui::string_table table{
      {ids_version, "Version"},
      {ids_asio_settings, "ASIO Settings"},
  };
  return table;
}

}  // namespace audcp
