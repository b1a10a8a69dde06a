#pragma once
// What the main window's device list holds: the first interface of each
// compatible device, at most eight, and the list index a start opens on.
// No state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ruaudapi/ruaudapi.h"

namespace audcp {

inline constexpr int max_listed_devices = 8;
inline constexpr int enumeration_room = 32;

// Fills up to *count records and sets *count; answers a Win32 code.
using device_enumerator = std::function<int(device_enum_t* items, int* count)>;
// The device API library's enumeration of the panel's client.
device_enumerator library_enumerator();

// The records of ordinal 0 in order, at most eight; none when the
// enumeration fails.
std::vector<device_enum_t> listed_devices(const device_enumerator& enumerate);

// The display name of a record, read within its field.
std::string display_name(const device_enum_t& record);

// The list index a start opens on: 0 (the ASIO item) with " -asio" on the
// command line, else the stored page; the stored value is a DWORD, and one
// that reads negative as an int opens on 0 too.
int starting_page(std::optional<std::uint32_t> stored_page, bool asio_asked);
bool asks_for_asio(const std::string& command_line);

}  // namespace audcp
