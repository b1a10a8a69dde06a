#pragma once
// The setup utility's message texts by resource number, and the one routine
// that shows them: captioned "Setup", through the platform's box seam.

#include <cstdint>
#include <string>

#include "platform/user/message_box.h"

namespace guisetup {

inline constexpr const char* box_caption = "Setup";

// The text of message n; empty when there is none.
std::string message_text(std::uint32_t n);

platform::user::box_answer show_setup_box(std::uint32_t n, platform::user::box_icon icon = platform::user::box_icon::none,
                                          platform::user::box_buttons buttons = platform::user::box_buttons::ok);

}  // namespace guisetup
