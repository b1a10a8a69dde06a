// A driver built as its own library, as the machine loads drivers from the
// drivers folder: it binds to the one platform library of the process that
// loads it.

#include "platform/ks/ks.h"

namespace {

ks::nt_status add(ks::ks_device* device) {
  static int context = 1;
  device->context = &context;
  return ks::status_success;
}

const ks::ks_device_dispatch dispatch{add};
const ks::ks_device_descriptor descriptor{&dispatch, {}};

}  // namespace

extern "C" ks::nt_status driver_entry(ks::ks_driver_object* driver, std::string_view registry_path) {
  return ks::ks_initialize_driver(driver, registry_path, &descriptor);
}
