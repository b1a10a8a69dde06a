// INF files come from any package folder. Whatever the text, the reader
// stays in bounds, and a package it reads is whole: every model has its
// install section and every copied file is a listed source file.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text_compare.h"
#include "fuzz/support/fuzz_reached.h"
#include "platform/setup/inf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto package = platform::setup::read_inf(text, error);
  if (!package) {
    if (error.empty()) std::abort();
    return 0;
  }
  fuzz_support::reached();
  for (const auto& model : package->models) {
    const auto* install = package->install(model.install_section);
    if (install == nullptr || model.hardware_ids.empty()) std::abort();
    for (const auto& file : install->files) {
      bool listed = false;
      for (const auto& source : package->source_files) listed |= common::equals_ignoring_case(source, file.name);
      if (!listed) std::abort();
    }
  }
  return 0;
}
