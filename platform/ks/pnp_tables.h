#pragma once
// Entries of the Plug and Play manager's interface and file tables.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "platform/ks/ks_internal.h"

namespace ks {

struct interface_entry {
  std::string path;  // the symbolic link user mode opens
  guid category{};
  std::string reference;
  std::string instance_id;
  std::string registry_key;
  bool enabled = false;
  std::weak_ptr<factory_object> factory;
};

// One open kernel file: a filter or a pin, owned by a simulated process.
struct file_entry {
  std::uint32_t process_id = 0;
  std::shared_ptr<filter_object> filter;
  std::shared_ptr<pin_object> pin;  // set for a pin file
  // Calls in flight share the gate; close takes it alone, so the close
  // dispatch never runs beside another call on the same file.
  std::shared_mutex gate;
  bool closed = false;  // under gate
};

}  // namespace ks
