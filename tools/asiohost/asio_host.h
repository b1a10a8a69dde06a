#pragma once
// A test ASIO host: finds the ASIO drivers registered under "SOFTWARE\ASIO",
// creates one by its class id and walks through its queries (name,
// version, channels with names and types, rates, buffer sizes, latencies,
// clock sources), a rate change and its control panel, printing what it
// gets. Its callbacks answer the driver's messages (selector supported,
// reset request, time info) and count reset requests. One host per
// process (the callbacks are plain functions); one thread.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/guid.h"
#include "platform/asio/asio.h"
#include "tools/asiohost/command_line.h"

namespace asiohost {

struct registered_driver {
  std::string name;  // the key's name under SOFTWARE\ASIO
  common::guid clsid;
  std::string description;
};

// Drivers whose key holds a valid "CLSID", in key order.
std::vector<registered_driver> list_drivers();

// The driver called `name` (empty: the first one), null when none is.
const registered_driver* pick_driver(const std::vector<registered_driver>& drivers, const std::string& name);
// Creates the driver by its class id, as ASIO hosts do; null on failure.
IASIO* create_driver(const registered_driver& driver);

// Reset requests the driver has sent the host so far.
int reset_requests();

// Lists the drivers and runs one; answers the process's exit code (0 when
// the driver was created and initialised).
int run(const options& chosen, std::ostream& out);

}  // namespace asiohost
