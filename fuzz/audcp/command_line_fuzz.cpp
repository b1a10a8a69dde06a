// The panel's command line and its stored page: whatever they hold, the
// start opens on an item of the list, and " -asio" anywhere opens on the
// ASIO item.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audcp/device_list.h"
#include "fuzz/support/fuzz_reached.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t stored;
  std::memcpy(&stored, data, 4);
  const std::string command_line(reinterpret_cast<const char*>(data) + 4, size - 4);
  fuzz_support::reached();
  const bool asio = audcp::asks_for_asio(command_line);
  if (asio != (command_line.find(" -asio") != std::string::npos)) std::abort();
  const int page = audcp::starting_page(stored, asio);
  if (page < 0 || (asio && page != 0)) std::abort();
  if (audcp::starting_page(std::nullopt, asio) != 0) std::abort();
  return 0;
}
