// The control-panel launcher: the command table and the start of the
// control panel program from the machine's system folder.

#include <algorithm>
#include <cstring>

#include "common/product_identity.h"
#include "platform/user/message_box.h"
#include "platform/user/program_start.h"
#include "ruaudapi/ruaudapi.h"

namespace {

constexpr int launcher_ok = 0;
constexpr int launcher_failed = -1;

// Three NUL-terminated texts, one after the other.
constexpr char item_list[] = "Item 1\0Item 2\0Item 3";
// The count includes every NUL: three 6-character texts, two separating NULs and the final NUL
// come to 21 bytes.
constexpr int item_list_size = sizeof item_list;  // with the last NUL
constexpr int item_count = 3;

constexpr const char* launch_error_text =
    "Cannot launch Ru Audio Control Panel.\nFile is not found.\nPlease, reinstall driver.\n";

// Starts the control panel program with the given arguments. If it cannot start, an error box is
// shown and -1 is returned.
int start_control_panel(const char* arguments) {
  if (platform::user::start_system_program(common::control_panel_file_name, arguments)) return launcher_ok;
  platform::user::show_message_box({common::control_panel_title, launch_error_text,
                                    platform::user::box_icon::error, platform::user::box_buttons::ok});
  return launcher_failed;
}

// The count is set even for a size query with length 0 or less. A short buffer gets the first
// length bytes of the list, which may then lack the final NUL.
int copy_item_list(ru_control_panel_record& record) {
  record.count = item_count;
  if (record.length <= 0) return launcher_ok;
  if (record.buffer == nullptr) return launcher_failed;
  std::memcpy(record.buffer, item_list, static_cast<std::size_t>(std::min(record.length, item_list_size)));
  return launcher_ok;
}

}  // namespace

// Only version 1 is accepted. Commands 1 and 2 start the panel plainly, 8 starts it with " -asio",
// 3 copies the item list, 4 reports no items and 5 does nothing. Any other command returns -1.
extern "C" int RuControlPanel(ru_control_panel_record* record) {
  if (record == nullptr || record->version != 1) return launcher_failed;
  switch (record->command) {
    case 1:
    case 2: return start_control_panel("");
    case 8: return start_control_panel(" -asio");
    case 3: return copy_item_list(*record);
    case 4: record->count = 0; return launcher_ok;
    case 5: return launcher_ok;
    default: return launcher_failed;
  }
}
