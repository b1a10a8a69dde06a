// The co-installer list is a registry value that other packages write.
// Whatever it holds, registering leaves one entry naming the package's
// co-installer and keeps every other text; unregistering then removes
// exactly the text it added.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "guisetup/coinstaller_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The value's bytes as the registry returns a multi-string: texts split at NULs.
  std::vector<std::string> list;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      current += static_cast<char>(data[i]);
    } else if (!current.empty()) {
      list.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) list.push_back(current);
  fuzz_support::reached();
  const auto registered = guisetup::list_with_coinstaller(list);
  if (!registered) return 0;  // already listed
  if (list.empty()) {
    if (registered->size() != 1) std::abort();
    return 0;
  }
  if (registered->size() != list.size() + 1 || registered->back() != guisetup::coinstaller_entry()) std::abort();
  const auto removed = guisetup::list_without_coinstaller(*registered);
  if (removed.action != guisetup::list_change::kind::write || removed.list != list) std::abort();
  return 0;
}
