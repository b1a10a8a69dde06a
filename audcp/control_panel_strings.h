/*
 * Declares the numeric ids of the control panel's strings, the table that maps them to English
 * texts, and the lookup that pages call with an id.
 */
#pragma once
// The control panel's string resources.

#include <string>

#include "platform/ui/string_table.h"

namespace audcp {

// The ids are not contiguous: gaps such as 201, 204 and 211 have no entry in the table.
inline constexpr std::uint32_t ids_version = 200;
inline constexpr std::uint32_t ids_asio_settings = 202;
inline constexpr std::uint32_t ids_latency = 203;
inline constexpr std::uint32_t ids_milliseconds = 205;
inline constexpr std::uint32_t ids_sample_rate = 206;
inline constexpr std::uint32_t ids_sync_source = 207;
inline constexpr std::uint32_t ids_advanced = 208;
inline constexpr std::uint32_t ids_advanced_settings = 209;
inline constexpr std::uint32_t ids_undefined_clock = 210;
inline constexpr std::uint32_t ids_driver_settings = 212;
inline constexpr std::uint32_t ids_device_settings = 213;
inline constexpr std::uint32_t ids_restore_defaults = 214;
inline constexpr std::uint32_t ids_reset_apply = 216;
inline constexpr std::uint32_t ids_settings = 219;
inline constexpr std::uint32_t ids_lock_sample_rate = 220;

const platform::ui::string_table& control_panel_strings();

// A string of the panel; "???" when it has none.
std::string load_resource_text(std::uint32_t id);

}  // namespace audcp
