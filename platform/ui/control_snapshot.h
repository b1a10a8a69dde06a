#pragma once
// What a window shows, control by control in the order they were made
// (descending into child windows), as the table's controls query answers
// it. Main thread.

#include <vector>

#include "platform/ui/window.h"
#include "platform/user/window_controls.h"

namespace platform::ui {

std::vector<platform::user::control_state> describe_controls(window& root);

}  // namespace platform::ui
