/*
 * Works out, without touching the registry, what the co-installer list should become: any text
 * that contains the co-installer file name anywhere counts as the entry, so adding and removing
 * agree on what is already listed.
 */
#include "guisetup/coinstaller_list.h"

#include "common/product_identity.h"

namespace guisetup {
namespace {

bool names_coinstaller(const std::string& text) { return text.find(common::coinstaller_file_name) != std::string::npos; }

}  // namespace

std::string coinstaller_entry() { return std::string(common::coinstaller_file_name) + ",CoInstProc"; }

std::optional<std::vector<std::string>> list_with_coinstaller(const std::optional<std::vector<std::string>>& current) {
  if (!current || current->empty()) return std::vector<std::string>{coinstaller_entry()};
  for (const std::string& text : *current)
    if (names_coinstaller(text)) return std::nullopt;
  std::vector<std::string> list = *current;
  list.push_back(coinstaller_entry());
  return list;
}

list_change list_without_coinstaller(const std::vector<std::string>& current) {
  list_change change;
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (!names_coinstaller(current[i])) continue;
    change.list = current;
    change.list.erase(change.list.begin() + static_cast<std::ptrdiff_t>(i));
    // Only the first matching text is dropped, so a later duplicate stays. An empty remainder
    // measures 1 byte and a single empty text 2; both are below 3, so the value is deleted rather
    // than written empty.
    change.action = multi_string_bytes(change.list) < 3 ? list_change::kind::remove_value : list_change::kind::write;
    return change;
  }
  return change;
}

std::size_t multi_string_bytes(const std::vector<std::string>& list) {
  std::size_t bytes = 1;
  for (const std::string& text : list) bytes += text.size() + 1;
  return bytes;
}

}  // namespace guisetup
