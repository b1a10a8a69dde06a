#pragma once
// The control panel's string resources.

#include "platform/ui/string_table.h"

namespace audcp {

inline constexpr std::uint32_t ids_version = 200;
inline constexpr std::uint32_t ids_asio_settings = 202;

const platform::ui::string_table& control_panel_strings();

}  // namespace audcp
