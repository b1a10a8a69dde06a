#pragma once
// For end-to-end runs: what another program's window shows, control by
// control. The asker enters a reply window of its own in the window table
// and posts wm_query_controls (wParam: the reply window) to the window; the
// owner's window layer writes the answer into a file of the table's folder
// and posts back. Any program may write such a file, so reading it takes
// the text as outside input. Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user/window_table.h"

namespace platform::user {

inline constexpr std::uint32_t wm_query_controls = 0xBF00;

struct control_state {
  std::uint32_t id = 0;
  std::string class_name;
  std::string text;
  bool enabled = false;
  bool visible = false;
  // The chosen item of a list, the check state of a button, the position of
  // a slider or up-down; -1 for none.
  std::int32_t selection = -1;

  bool operator==(const control_state&) const = default;
};

std::string format_controls(const std::vector<control_state>& controls);
// Nothing unless the whole text reads.
std::optional<std::vector<control_state>> parse_controls(std::string_view text);

// The controls of another program's window; nothing when the window is gone
// or gives no answer within the time-out (on the platform clock).
std::optional<std::vector<control_state>> query_window_controls(window_handle window, std::uint32_t timeout_ms);
// The owner's side: answers a query whose wParam named `reply`.
bool answer_controls_query(window_handle reply, const std::vector<control_state>& controls);

}  // namespace platform::user
