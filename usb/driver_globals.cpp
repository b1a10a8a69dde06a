/*
 * Holds the one process-wide driver_globals, built on the first call; C++ makes that construction
 * thread-safe.
 */
#include "usb/driver_globals.h"

namespace usb {

driver_globals& the_driver() {
  static driver_globals globals;
  return globals;
}

}  // namespace usb
