// The setup program's command line comes from whoever starts it. Whatever
// the text, parsing stays in bounds, an ID is never cut or empty, and the
// "/run:" program's arguments are the line's own tail.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/support/fuzz_reached.h"
#include "guisetup/command_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto options = guisetup::parse_command_line(line);
  if (line.find('/') != std::string_view::npos) fuzz_support::reached();
  if (options.hardware_id &&
      (options.hardware_id->empty() || options.hardware_id->size() > guisetup::max_hardware_id_length ||
       line.find("/id:" + *options.hardware_id) == std::string_view::npos))
    std::abort();
  if (!options.run_arguments.empty() &&
      line.substr(line.size() - options.run_arguments.size()) != options.run_arguments)
    std::abort();
  return 0;
}
