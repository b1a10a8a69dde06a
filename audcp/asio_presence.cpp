/*
 * Reports whether the ASIO driver's named presence mutex can be opened, and closes the opened
 * handle at once so the check holds nothing.
 */
#include "audcp/asio_presence.h"

#include <string>

#include "common/product_identity.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"

namespace audcp {

bool asio_driver_present() {
  static const std::string name = std::string(common::asio_file_name) + "::ASIO_PRESENCE_MUTEX";
  platform::handle mutex = 0;
  if (platform::objects::open_mutex(name, mutex) != 0) return false;
  platform::close_handle(mutex);
  return true;
}

}  // namespace audcp
