#pragma once
// Whether a host has the ASIO driver loaded: its presence mutex exists.
// Any thread.

namespace audcp {

bool asio_driver_present();

}  // namespace audcp
