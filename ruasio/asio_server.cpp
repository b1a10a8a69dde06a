/*
 * Registration writes the class key first and the ASIO driver key under the local machine only
 * after it succeeds; unregistration removes them in the same order. The first nonzero registry
 * code stops the sequence and is reported through one error box. The counts live in a
 * function-local static, built on first use.
 */
#include "ruasio/asio_server.h"

#include <cstdio>

#include "common/product_identity.h"
#include "platform/com/guid_text.h"
#include "platform/com/server_registry.h"
#include "platform/registry/registry.h"
#include "platform/user/message_box.h"

using namespace platform::com;

namespace {

// The code fills the %li of format, and the text is cut to 63 characters.
HRESULT fail(const char* format, std::uint32_t code) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<long>(code));
  platform::user::show_message_box(
      {common::asio_driver_name, text, platform::user::box_icon::error, platform::user::box_buttons::ok});
  return -1;
}

// Returns the first nonzero registry code; a key created before a failed value write is left in
// place.
std::uint32_t write_asio_key() {
  platform::scoped_reg_key key;
  std::uint32_t code = platform::reg_create_key(platform::hkey_local_machine, common::asio_driver_key,
                                                platform::registry::key_all_access, key.out());
  if (code != 0) return code;
  code = platform::reg_set_string(key.get(), "CLSID", guid_to_registry_text(asio_class_id));
  if (code != 0) return code;
  return platform::reg_set_string(key.get(), "Description", common::asio_driver_name);
}

}  // namespace

server_counts& asio_server_counts() {
  static server_counts counts;
  return counts;
}

HRESULT register_asio_server(const std::string& server_file) {
  std::uint32_t code = register_inproc_server(asio_class_id, common::asio_driver_name, server_file,
                                              asio_threading_model);
  // The ASIO key is tried only after the class key succeeded, so the box reports whichever step
  // failed first.
  if (code == 0) code = write_asio_key();
  return code == 0 ? S_OK : fail("Register Server failed !(%li)", code);
}

HRESULT unregister_asio_server() {
  std::uint32_t code = unregister_inproc_server(asio_class_id);
  if (code == 0) code = delete_key_tree_if_present(platform::hkey_local_machine, common::asio_driver_key);
  return code == 0 ? S_OK : fail("Unregister server failed !(%li)", code);
}
