// The hardware-ID section comes from the INF beside the program. Whatever
// the text, reading stays in bounds and every ID is whole: not empty, at
// most 67 characters, without a quote or line break, at most 127 of them.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/support/fuzz_reached.h"
#include "guisetup/command_options.h"
#include "guisetup/hardware_id_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ids = guisetup::read_hardware_id_list(text);
  if (!ids.empty()) fuzz_support::reached();
  if (ids.size() > guisetup::max_hardware_ids) std::abort();
  for (const auto& id : ids)
    if (id.empty() || id.size() > guisetup::max_hardware_id_length || id.find_first_of("\"\n") != std::string::npos)
      std::abort();
  return 0;
}
