/*
 * Turns the device library's enumeration into the main list's records. It also works out which
 * list index a start opens on, from the stored value and the command line.
 */
#include "audcp/device_list.h"

#include <array>
#include <cstring>

#include "common/package_constants.h"

namespace audcp {

device_enumerator library_enumerator() {
  return [](device_enum_t* items, int* count) {
    char filter[] = "*";
    return enum_compatible_devices(common::client_id_string, filter, items, count, 1);
  };
}

std::vector<device_enum_t> listed_devices(const device_enumerator& enumerate) {
  std::array<device_enum_t, enumeration_room> found{};
  // count starts at the array's room and is clamped after the call, so a larger reported count
  // never reads past the array.
  int count = enumeration_room;
  std::vector<device_enum_t> listed;
  if (enumerate(found.data(), &count) != 0) return listed;
  count = std::min(count, enumeration_room);
  for (int i = 0; i < count && static_cast<int>(listed.size()) < max_listed_devices; ++i) {
    if (found[static_cast<std::size_t>(i)].ordinal == 0) listed.push_back(found[static_cast<std::size_t>(i)]);
  }
  return listed;
}

std::string display_name(const device_enum_t& record) {
  return {record.display_name, strnlen(record.display_name, sizeof record.display_name)};
}

int starting_page(std::optional<std::uint32_t> stored_page, bool asio_asked) {
  if (asio_asked || !stored_page) return 0;
  const auto page = static_cast<std::int32_t>(*stored_page);
  // Example: a stored 0xFFFFFFFF reads as -1 and opens on 0.
  return page < 0 ? 0 : page;
}

// The leading space is required, so "-asio" at the very start of the command line does not match.
bool asks_for_asio(const std::string& command_line) { return command_line.find(" -asio") != std::string::npos; }

}  // namespace audcp
