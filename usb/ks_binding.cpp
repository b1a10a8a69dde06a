/*
 * Binds the driver's device dispatch table to the kernel-streaming class layer. ks_add creates the
 * AudioDevice through that table and hangs a device_link on the class device's context; every
 * later Plug and Play and power callback finds the device again through device_of. ks_factory_host
 * hands out numeric ids for the filter factories it creates and pins engines to them with a
 * factory_binding. When a filter opens, filter_create swaps that factory binding in the filter's
 * context for a filter_binding that holds a session id, which filter_close and the private
 * property handler read.
 */
#include "usb/ks_binding.h"

#include <new>
#include <string>

#include "common/package_constants.h"
#include "common/wide_text.h"
#include "platform/kernel/pool.h"
#include "platform/ks/ks_guid.h"
#include "usb/driver_globals.h"

namespace usb {
namespace {

// Pool tags for the two binding allocations made in this file, filter bindings and factory
// bindings.
constexpr std::uint32_t filter_binding_pool_tag = 0x646E6246;   // "Fbnd"
constexpr std::uint32_t factory_binding_pool_tag = 0x62636146;  // "Facb"

// A request on a pin reaches the filter through the pin's parent. The binding stays null when
// there is no filter or no context. The handler reads the raw property bytes and writes the
// answered size into request.information.
nt_status ks_private_property(ks::ks_request& request, const ks::ks_property* property, void* data) {
  ks::ks_filter* filter = request.filter;
  if (!filter && request.pin) filter = ks::ks_pin_get_parent_filter(request.pin);
  const auto* binding = filter ? static_cast<const filter_binding*>(filter->context) : nullptr;
  return private_property_handler(binding, reinterpret_cast<const std::uint8_t*>(property), request.input_length,
                                  static_cast<std::uint8_t*>(data), request.output_length, request.information);
}

// The same handler is given in both handler positions of the single item, so every request on the
// private property id goes through ks_private_property.
const ks::ks_property_set private_set{
    common::private_property_set,
    {ks::ks_property_item{common::private_property_id, ks_private_property, minimum_property_size, 4,
                          ks_private_property}}};
const ks::ks_automation_table private_table{{private_set}};

// On entry the filter's context holds the factory_binding that set_context stored. The device
// stamp check rejects a device that is no longer valid, and a gone engine refuses new filters. If
// the session does not open, the new binding is freed and the context is left unchanged.
nt_status filter_create(ks::ks_filter* filter, ks::ks_request&) {
  const auto* factory = static_cast<const factory_binding*>(filter->context);
  if (!factory || !factory->device || factory->device->stamp() != audio_device_stamp || !factory->engine)
    return common::status_invalid_parameter;
  if (factory->engine->gone()) return common::status_unsuccessful;
  auto* binding = platform::kernel::pool_new<filter_binding>(filter_binding_pool_tag, filter_binding{factory->device, 0});
  if (!binding) return common::status_insufficient_resources;
  const nt_status status = factory->device->open_session(factory->engine, 0, binding->session_id);
  if (!common::nt_success(status)) {
    platform::kernel::pool_delete(binding);
    return status;
  }
  filter->context = binding;
  return common::status_success;
}

// A filter whose context is null has nothing to close. The session is closed only while the device
// stamp is still valid, but the binding is freed in every case. Clearing the context makes a
// second close do nothing.
nt_status filter_close(ks::ks_filter* filter, ks::ks_request&) {
  auto* binding = static_cast<filter_binding*>(filter->context);
  if (!binding) return common::status_success;
  if (binding->device && binding->device->stamp() == audio_device_stamp)
    binding->device->close_session(binding->session_id);
  platform::kernel::pool_delete(binding);
  filter->context = nullptr;
  return common::status_success;
}

const ks::ks_filter_dispatch session_dispatch{filter_create, filter_close};

// What the class layer keeps for a device: the object and its factory host.
struct device_link {
  std::unique_ptr<AudioDevice> device;
  std::unique_ptr<ks_factory_host> host;
  ks::ks_device* owner = nullptr;
};

// The class layer frees the link with the device's bag (at removal, or
// when a start fails and the device stays in the tree): the device's
// context forgets it, so that device_of never answers a freed device.
void free_device_link(void* item) {
  auto* link = static_cast<device_link*>(item);
  if (link->owner && link->owner->context == link) link->owner->context = nullptr;
  delete link;
}

// The device dispatch the driver entry handed to the class driver; the
// class layer's entries below call through it.
const device_dispatch_table* given_dispatch = &the_device_dispatch();
void free_factory_binding(void* item) { platform::kernel::pool_delete(static_cast<factory_binding*>(item)); }

// If the allocation of the link fails, the unique_ptr destroys the device just created. The
// context and the bag entry are set only after attach and set_factory_host, so device_of never
// answers a half-built device.
nt_status ks_add(ks::ks_device* device) {
  std::unique_ptr<AudioDevice> created;
  const nt_status status = given_dispatch->add(created);
  if (!common::nt_success(status)) return status;
  auto* link = new (std::nothrow) device_link{std::move(created), nullptr, device};
  if (!link) return common::status_insufficient_resources;
  link->host = std::make_unique<ks_factory_host>(device, *link->device);
  link->device->attach(device);
  link->device->set_factory_host(link->host.get());
  device->context = link;
  device->bag.add(link, free_device_link);
  link->device->load_parameters(255);
  return common::status_success;
}

// Every entry maps the class device to the AudioDevice with device_of, which answers null once
// free_device_link has cleared the context. The given dispatch then receives that null.
const ks::ks_device_dispatch ks_dispatch{
    ks_add,
    [](ks::ks_device* d) { return given_dispatch->start(device_of(d)); },
    [](ks::ks_device* d) { return given_dispatch->post_start(device_of(d)); },
    [](ks::ks_device* d) { return given_dispatch->query_stop(device_of(d)); },
    [](ks::ks_device* d) { given_dispatch->cancel_stop(device_of(d)); },
    [](ks::ks_device* d) { given_dispatch->stop(device_of(d)); },
    [](ks::ks_device* d) { return given_dispatch->query_remove(device_of(d)); },
    [](ks::ks_device* d) { given_dispatch->cancel_remove(device_of(d)); },
    [](ks::ks_device* d) { given_dispatch->remove(device_of(d)); },
    [](ks::ks_device* d, ks::ks_device_capabilities* capabilities) {
      // Only removable and surprise_removal_ok are copied back, and they are copied even when the
      // query fails.
      device_capabilities ours;
      const nt_status status = given_dispatch->query_capabilities(device_of(d), ours);
      capabilities->removable = ours.removable;
      capabilities->surprise_removal_ok = ours.surprise_removal_ok;
      return status;
    },
    [](ks::ks_device* d) { given_dispatch->surprise_removal(device_of(d)); },
    [](ks::ks_device* d, ks::device_power_state, ks::device_power_state) {
      // Both power states are ignored here; only the device is passed on.
      return given_dispatch->query_power(device_of(d));
    },
    [](ks::ks_device* d, ks::device_power_state to, ks::device_power_state from) {
      given_dispatch->set_power(device_of(d), static_cast<std::uint32_t>(to), static_cast<std::uint32_t>(from));
    },
};
const ks::ks_device_descriptor ks_descriptor{&ks_dispatch, {}};

class ks_class_driver : public class_driver_link {
 public:
  nt_status initialize(void* driver_object, std::u16string_view registry_path,
                       const device_dispatch_table& dispatch) override {
    // given_dispatch is set before the class layer initializes, so any callback it makes already
    // goes through the table it was handed.
    given_dispatch = &dispatch;
    auto* driver = static_cast<ks::ks_driver_object*>(driver_object);
    const nt_status status = ks::ks_initialize_driver(driver, common::narrow_8bit(registry_path), &ks_descriptor);
    // The class layer's own unload is saved after initialization and then replaced by
    // driver_unload; unload() below calls the saved one.
    class_unload_ = driver->unload;
    driver->unload = [](ks::ks_driver_object*) { driver_unload(); };
    return status;
  }
  void unload(void* driver_object) override {
    if (class_unload_) class_unload_(static_cast<ks::ks_driver_object*>(driver_object));
  }

 private:
  ks::ks_driver_unload class_unload_ = nullptr;
};

ks_class_driver the_class_driver;

}  // namespace

const ks::ks_property_set& private_property_items() { return private_set; }
const ks::ks_automation_table& private_automation_table() { return private_table; }
const ks::ks_filter_dispatch& session_filter_dispatch() { return session_dispatch; }

// Null for a null device, or for one whose link was never set or has been freed.
AudioDevice* device_of(ks::ks_device* device) {
  if (!device || !device->context) return nullptr;
  return static_cast<device_link*>(device->context)->device.get();
}

ks::ks_filter_factory* ks_factory_host::find(std::uint32_t factory) const {
  auto it = factories_.find(factory);
  return it == factories_.end() ? nullptr : it->second;
}

// Ids count up from next_id_ and are not reused after erase. On failure, factory is left unchanged
// and no id is taken.
nt_status ks_factory_host::create_factory(std::uint32_t, std::u16string_view reference, const void* descriptor,
                                          std::uint32_t& factory) {
  const auto* filter_descriptor = static_cast<const ks::ks_filter_descriptor*>(descriptor);
  if (!filter_descriptor) return common::status_invalid_parameter;
  ks::ks_filter_factory* created = nullptr;
  const nt_status status = ks::ks_create_filter_factory(device_, filter_descriptor, common::narrow_8bit(reference), &created);
  if (!common::nt_success(status)) return status;
  factory = next_id_++;
  factories_[factory] = created;
  return status;
}

nt_status ks_factory_host::open_interface_key(std::uint32_t factory, platform::registry::key_handle& key) {
  ks::ks_filter_factory* found = find(factory);
  if (!found) return common::status_invalid_parameter;
  return ks::ks_open_filter_factory_interface_key(found, platform::registry::key_all_access, &key);
}

// Ownership of item always passes: it is freed with the factory's bag, or at once when the id is
// unknown.
void ks_factory_host::keep_with_factory(std::uint32_t factory, void* item, void (*release)(void*)) {
  ks::ks_filter_factory* found = find(factory);
  if (found)
    found->bag.add(item, release);
  else
    release(item);
}

// The binding holds a shared_ptr to the engine, so the engine lives at least as long as the
// factory's bag. An unknown id or a failed allocation leaves the factory without a context, and
// nothing reports it.
void ks_factory_host::set_context(std::uint32_t factory, std::shared_ptr<stream_engine> engine) {
  ks::ks_filter_factory* found = find(factory);
  if (!found) return;
  auto* binding = platform::kernel::pool_new<factory_binding>(factory_binding_pool_tag, factory_binding{&owner_, std::move(engine)});
  if (!binding) return;
  found->context = binding;
  found->bag.add(binding, free_factory_binding);
}

nt_status ks_factory_host::enable(std::uint32_t factory) {
  ks::ks_filter_factory* found = find(factory);
  return found ? ks::ks_filter_factory_set_device_classes_state(found, true) : common::status_invalid_parameter;
}

void ks_factory_host::disable(std::uint32_t factory) {
  ks::ks_filter_factory* found = find(factory);
  if (!found) return;
  // The device classes are turned off first, so the interfaces go away even when the delete below
  // has to wait for open filters.
  ks::ks_filter_factory_set_device_classes_state(found, false);
  // Without open filters the factory goes now and lets its engine go; else
  // the close of its last filter calls again.
  if (common::nt_success(ks::ks_delete_filter_factory(found))) factories_.erase(factory);
}

// The registry path is widened, and this file's class driver becomes the link through which
// driver_entry initializes the class layer.
nt_status ks_driver_entry(ks::ks_driver_object* driver, std::string_view registry_path, device_creator creator) {
  return driver_entry(driver, common::widen_8bit(registry_path), std::move(creator), the_class_driver);
}

}  // namespace usb
