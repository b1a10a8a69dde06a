#pragma once
// The panel's private message 0x541: wParam 0 rebuilds the main window's
// device list; wParam 1 asks the main window to check the ASIO presence,
// and the main window sends it on to the page with lParam 1 (enable the
// controls an ASIO host conflicts with) or 0 (disable them).

#include "platform/ui/messages.h"

namespace audcp {

inline constexpr std::uint32_t wm_control_panel = platform::ui::wm_user + 0x141;
inline constexpr std::uint64_t cp_rebuild_list = 0;
inline constexpr std::uint64_t cp_asio_presence = 1;

}  // namespace audcp
