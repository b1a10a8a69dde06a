// The class device, driver initialisation and filter factories.

#include <cassert>

#include "platform/ks/ks_internal.h"
#include "platform/ks/pnp_manager.h"
#include "platform/kernel/checks.h"

namespace ks {

// Unchecked downcasts, valid only for pointers that really point at the class layer's own device,
// filter and pin objects.
device_object* as_device(ks_device* device) { return static_cast<device_object*>(device); }
filter_object* as_filter(ks_filter* filter) { return static_cast<filter_object*>(filter); }
pin_object* as_pin(ks_pin* pin) { return static_cast<pin_object*>(pin); }

device_object::~device_object() { bag.free_all(); }

void device_object::acquire() {
  platform::kernel::assert_can_block("ks_acquire_device");
  lock_.lock();
  owner_.store(std::this_thread::get_id());
  // The recursive lock can be re-entered by its owner. Only the outermost acquire, where depth
  // goes from 0 to 1, is reported to the lock tracking, so nested calls count once.
  if (++depth_ == 1) platform::kernel::note_lock_acquired(platform::kernel::lock_class::class_device_lock, this);
}

void device_object::release() {
  assert(held_by_me());
  if (--depth_ == 0) {
    platform::kernel::note_lock_released(platform::kernel::lock_class::class_device_lock, this);
    // The owner is cleared before unlocking. Cleared afterwards, it could wipe the id that a
    // thread taking the lock in between has just stored.
    owner_.store(std::thread::id{});
  }
  lock_.unlock();
}

// Any thread may ask, but only the holder can find its own id stored, so only the holder gets
// true.
bool device_object::held_by_me() const { return owner_.load() == std::this_thread::get_id(); }

bool device_object::accepts_io() {
  std::lock_guard lock(objects_mutex_);
  // State is read under the objects mutex that guards it; only a started or stopped device takes
  // I/O.
  return state == pnp_state::started || state == pnp_state::stopped;
}

// ---- Driver ------------------------------------------------------------------

namespace {

void class_driver_unload(ks_driver_object* driver) { driver->device_descriptor = nullptr; }

}  // namespace

nt_status ks_initialize_driver(ks_driver_object* driver, std::string_view /*registry_path*/,
                               const ks_device_descriptor* descriptor) {
  // A descriptor without a dispatch table is refused, because call_set_power later reads that
  // table without checking it.
  if (driver == nullptr || descriptor == nullptr || descriptor->dispatch == nullptr) return status_invalid_parameter;
  // Only the pointer is kept, so the descriptor must outlive the driver.
  driver->device_descriptor = descriptor;
  driver->unload = class_driver_unload;
  return status_success;
}

// ---- Device services -----------------------------------------------------------

void ks_acquire_device(ks_device* device) { as_device(device)->acquire(); }
void ks_release_device(ks_device* device) { as_device(device)->release(); }
bool ks_device_lock_held_by_me(ks_device* device) { return as_device(device)->held_by_me(); }

std::string ks_device_parameters_key(const ks_device* device) {
  // For instance id A\B this gives ...\Enum\A\B\Device Parameters.
  return "\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\" + device->instance_id + "\\Device Parameters";
}

void ks_device_report_power_state(ks_device* device, device_power_state state) {
  device_object* object = as_device(device);
  object->power_state = state;
  // The state is stored before the machine hears of it.
  object->machine()->record_power_report(object, state);
}

bool ks_at_raised_level() { return platform::kernel::at_dispatch_level(); }

void call_set_power(device_object* device, device_power_state to, device_power_state from) {
  const ks_device_dispatch* dispatch = device->descriptor->dispatch;
  if (dispatch->set_power == nullptr) return;
  // The scope keeps the raised level only for the duration of this one call.
  if (device->raised_level_power) {
    platform::kernel::dispatch_level_scope scope;
    dispatch->set_power(device, to, from);
  } else {
    dispatch->set_power(device, to, from);
  }
}

// ---- Filter factories -------------------------------------------------------------

nt_status ks_create_filter_factory(ks_device* device, const ks_filter_descriptor* descriptor,
                                   std::string_view reference_string, ks_filter_factory** factory) {
  // Cleared first, so every failing return leaves the caller's pointer null.
  if (factory != nullptr) *factory = nullptr;
  // An empty reference string is refused; each interface registration is passed this string.
  if (device == nullptr || descriptor == nullptr || reference_string.empty()) return status_invalid_parameter;
  device_object* owner = as_device(device);
  auto created = std::make_shared<factory_object>();
  created->descriptor = descriptor;
  // This needs the device to be owned by a shared_ptr. The factory holds it only weakly, and
  // raw_device gives direct access without locking the weak pointer.
  created->device = owner->shared_from_this();
  created->raw_device = owner;
  created->reference = std::string(reference_string);
  // Registers one link per category, in the descriptor's order; a descriptor with no categories
  // yields no links.
  for (const guid& category : descriptor->categories)
    created->links.push_back(owner->machine()->register_interface(owner, created, category, reference_string));
  {
    // The factory is listed only after all its links are registered.
    std::lock_guard lock(owner->objects_mutex());
    owner->factories.push_back(created);
  }
  // Non-owning: the device's factories list holds the shared pointer.
  if (factory != nullptr) *factory = created.get();
  return status_success;
}

nt_status ks_filter_factory_set_device_classes_state(ks_filter_factory* factory, bool enabled) {
  if (factory == nullptr) return status_invalid_parameter;
  auto* object = static_cast<factory_object*>(factory);
  if (enabled) {
    // The removal check runs only when enabling; disabling proceeds on any device. The lock ends
    // with this block, so the interface state changes below run without it.
    std::lock_guard lock(object->raw_device->objects_mutex());
    // A device on its way out publishes nothing new.
    if (object->raw_device->state == pnp_state::surprise_removed || object->raw_device->state == pnp_state::removed)
      return status_device_removed;
  }
  for (const std::string& link : object->links) object->raw_device->machine()->set_interface_state(link, enabled);
  return status_success;
}

std::vector<std::string> ks_filter_factory_symbolic_links(const ks_filter_factory* factory) {
  // Returns a copy of the links.
  return static_cast<const factory_object*>(factory)->links;
}

std::string ks_filter_factory_interface_key(const ks_filter_factory* factory) {
  const auto* object = static_cast<const factory_object*>(factory);
  // With no categories there are no links and the key is empty; otherwise the first category's
  // link names it.
  if (object->links.empty()) return {};
  return object->raw_device->machine()->interface_key(object->links.front());
}

nt_status ks_delete_filter_factory(ks_filter_factory* factory) {
  if (factory == nullptr) return status_invalid_parameter;
  auto* object = static_cast<factory_object*>(factory);
  device_object* device = object->raw_device;
  // Keeps the factory alive after it leaves the device's list, until its links are disabled and
  // its bag is freed below.
  std::shared_ptr<factory_object> keep;
  {
    std::lock_guard lock(device->objects_mutex());
    // A factory with open filters stays listed, and the device list is left untouched.
    if (object->open_filters > 0) return status_device_busy;
    for (auto it = device->factories.begin(); it != device->factories.end(); ++it) {
      if (it->get() == object) {
        keep = *it;
        device->factories.erase(it);
        break;
      }
    }
    // A factory missing from this device's list, as after a second delete, is refused.
    if (!keep) return status_invalid_parameter;
    object->deleted = true;
  }
  // Runs outside the objects mutex, as do the bag's free routines.
  for (const std::string& link : object->links) device->machine()->set_interface_state(link, false);
  object->bag.free_all();
  return status_success;
}

ks_device* ks_filter_factory_get_device(ks_filter_factory* factory) {
  // Returns the raw pointer, since the factory holds the device only weakly.
  return static_cast<factory_object*>(factory)->raw_device;
}

// ---- Filters and pins -------------------------------------------------------------

filter_object::~filter_object() { bag.free_all(); }

ks_filter_factory* ks_filter_get_factory(ks_filter* filter) { return as_filter(filter)->factory.get(); }
ks_device* ks_filter_get_device(ks_filter* filter) { return as_filter(filter)->device.get(); }

void ks_filter_acquire_control(ks_filter* filter) { as_filter(filter)->control.acquire(); }
void ks_filter_release_control(ks_filter* filter) { as_filter(filter)->control.release(); }

std::uint32_t ks_filter_get_child_pin_count(ks_filter* filter, std::uint32_t pin_id) {
  filter_object* object = as_filter(filter);
  // Pin counts are guarded by the control mutex; a pin id past the table counts as zero.
  std::lock_guard lock(object->control);
  return pin_id < object->pin_counts.size() ? object->pin_counts[pin_id] : 0;
}

ks_filter* ks_pin_get_parent_filter(ks_pin* pin) { return as_pin(pin)->filter.get(); }
// Goes through the parent filter, which holds the device strongly.
ks_device* ks_pin_get_device(ks_pin* pin) { return as_pin(pin)->filter->device.get(); }

}  // namespace ks
