/*
 * Extracts hardware IDs from INF text one newline-split line at a time. IDs are collected only
 * between begin and end marker lines, and the walk stops once the list is full.
 */
#include "guisetup/hardware_id_list.h"

#include "guisetup/command_options.h"

namespace guisetup {

std::vector<std::string> read_hardware_id_list(std::string_view text) {
  std::vector<std::string> ids;
  bool inside = false;
  while (!text.empty() && ids.size() < max_hardware_ids) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!inside) {
      inside = line.find("; $setup: begin") != std::string_view::npos;
      continue;
    }
    if (line.find("; $setup: end") != std::string_view::npos) {
      inside = false;
      continue;
    }
    const std::size_t open = line.find(",\"");
    if (open == std::string_view::npos) continue;
    const std::size_t close = line.find('"', open + 2);
    if (close == std::string_view::npos) continue;
    // For a line such as `x,"AB\CD",y`, open points at the comma, the ID starts at open + 2 and
    // runs up to the next quote, which gives AB\CD.
    const std::string_view id = line.substr(open + 2, close - open - 2);
    if (!id.empty() && id.size() <= max_hardware_id_length) ids.emplace_back(id);
  }
  return ids;
}

}  // namespace guisetup
