#pragma once
// The package's hardware IDs from its INF text: after each line holding
// "; $setup: begin", every line up to one holding "; $setup: end" (or the
// end of the text) that holds a comma followed by a double quote gives the
// text after them up to the next double quote. Every line is examined
// whole; an ID that is empty or longer than 67 characters is skipped (a
// cut ID is a wrong one), and at most 127 IDs are kept. Pure.

#include <string>
#include <string_view>
#include <vector>

namespace guisetup {

inline constexpr std::size_t max_hardware_ids = 127;

std::vector<std::string> read_hardware_id_list(std::string_view inf_text);

}  // namespace guisetup
