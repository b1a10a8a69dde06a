#pragma once
// What the device needs from the kernel streaming class layer to publish a
// filter: a factory under the device with a reference string, the registry
// key of its device interface, its context, and enabling it.

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/status.h"
#include "platform/registry/registry_store.h"

namespace usb {

using common::nt_status;
class stream_engine;

class filter_factory_host {
 public:
  virtual ~filter_factory_host() = default;
  // descriptor is the filter descriptor the engine's filter is built from.
  virtual nt_status create_factory(std::uint32_t kind, std::u16string_view reference, const void* descriptor,
                                   std::uint32_t& factory) = 0;
  // Frees item with release when the factory is deleted (its descriptor).
  virtual void keep_with_factory(std::uint32_t factory, void* item, void (*release)(void*)) = 0;
  virtual nt_status open_interface_key(std::uint32_t factory, platform::registry::key_handle& key) = 0;
  virtual void set_context(std::uint32_t factory, std::shared_ptr<stream_engine> engine) = 0;
  virtual nt_status enable(std::uint32_t factory) = 0;
  // Stops the factory from making new filters (its engine is gone) and
  // deletes it, releasing its engine, once none of its filters is open; the
  // device calls again when such a filter closes.
  virtual void disable(std::uint32_t factory) = 0;
};

}  // namespace usb
