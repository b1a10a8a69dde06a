/*
 * Maps the driver's error text ids 200 to 207 to fixed English messages, and any other id to null.
 */
#include "ruasio/asio_error_texts.h"

const char* asio_error_text(int id) {
  switch (id) {
    case text_no_error: return "No ASIO Error.";
    case text_init_failed: return "Error initializing ASIO driver.";
    case text_no_devices: return "No compatible devices found.";
    case text_no_memory: return "Not enough memory.";
    case text_invalid_mode: return "Driver or hardware is in invalid mode.";
    case text_cannot_start: return "Unexpected error. Can't start streaming.";
    case text_stopped_unexpectedly: return "ASIO Driver stopped unexpectedly.";
    case text_unexpected_allocation: return "Unexpected allocate memory request.";
    // Any id outside 200-207 gives null, so callers must not print the answer unchecked.
    default: return nullptr;
  }
}
