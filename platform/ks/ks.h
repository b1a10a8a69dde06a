#pragma once
// The kernel streaming class layer as a minidriver sees it: driver
// initialisation, the device dispatch table of Plug and Play and power,
// filter factories created at run time, filters, pins, stream pointers over
// the pins' frame queues, and the class device lock.
//
// Locks the layer holds around minidriver callbacks:
// - Plug and Play and power dispatch (add, start, post-start, the stop and
//   remove queries, stop, remove, surprise removal, capabilities, power):
//   called WITHOUT the class device lock, as Windows does, so a minidriver
//   may take it itself (its staged reset does) from inside them.
// - Filter create and close dispatch: called WITH the class device lock held.
// - Pin create, close, set-format and set-state dispatch: called with the
//   filter's control mutex held, not the device lock. Set-format swaps the
//   pin's format between two process calls.
// - Pin process: called on a worker, never inline, one call at a time per pin,
//   with no lock of this layer held.
// - Property handlers: called with no lock of this layer held.
// Creating, enabling and deleting filter factories takes no lock a minidriver
// sees, so it may do so from start while holding its own device mutex.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/ks_automation.h"
#include "platform/ks/ks_object_bag.h"
#include "platform/ks/ks_records.h"
#include "platform/registry/registry_store.h"

namespace ks {

struct ks_device;
struct ks_filter_factory;
struct ks_filter;
struct ks_pin;
struct ks_driver_object;

enum class device_power_state : std::uint32_t { unspecified = 0, d0 = 1, d1 = 2, d2 = 3, d3 = 4 };

struct ks_device_capabilities {
  bool removable = false;
  bool surprise_removal_ok = false;
  bool eject_supported = false;
  bool lock_supported = false;
  bool unique_id = false;
  bool silent_install = false;
};

// The thirteen Plug and Play and power entries, in the order of the table.
struct ks_device_dispatch {
  nt_status (*add)(ks_device* device) = nullptr;
  nt_status (*start)(ks_device* device) = nullptr;
  nt_status (*post_start)(ks_device* device) = nullptr;
  nt_status (*query_stop)(ks_device* device) = nullptr;
  void (*cancel_stop)(ks_device* device) = nullptr;
  void (*stop)(ks_device* device) = nullptr;
  nt_status (*query_remove)(ks_device* device) = nullptr;
  void (*cancel_remove)(ks_device* device) = nullptr;
  void (*remove)(ks_device* device) = nullptr;
  nt_status (*query_capabilities)(ks_device* device, ks_device_capabilities* capabilities) = nullptr;
  void (*surprise_removal)(ks_device* device) = nullptr;
  nt_status (*query_power)(ks_device* device, device_power_state to, device_power_state from) = nullptr;
  // Also called at raised level (see ks_at_raised_level) for a device that
  // is not power-pageable.
  void (*set_power)(ks_device* device, device_power_state to, device_power_state from) = nullptr;
};

struct ks_filter_descriptor;

struct ks_device_descriptor {
  const ks_device_dispatch* dispatch = nullptr;
  // Filters published at start for every device; this system creates its
  // factories at run time instead and leaves it empty.
  std::vector<const ks_filter_descriptor*> filter_descriptors;
};

// ---- Filter and pin descriptors -------------------------------------------

struct ks_filter_dispatch {
  nt_status (*create)(ks_filter* filter, ks_request& request) = nullptr;
  nt_status (*close)(ks_filter* filter, ks_request& request) = nullptr;
};

// The intersection callback, given the filter the request came to:
// caller_range is one range the caller offered,
// pin_range the pin's range whose types matched; with buffer_size 0 the
// callback answers status_buffer_overflow and the size in *data_size.
using ks_intersect_handler = nt_status (*)(ks_filter* filter, ks_request& request, std::uint32_t pin_id,
                                           const ks_data_range* caller_range, const ks_data_range* pin_range,
                                           std::uint32_t buffer_size, void* data, std::uint32_t* data_size);

struct ks_pin_dispatch {
  nt_status (*create)(ks_pin* pin, ks_request& request) = nullptr;
  nt_status (*close)(ks_pin* pin, ks_request& request) = nullptr;
  // Answers status_pending to stop until ks_pin_attempt_processing.
  nt_status (*process)(ks_pin* pin) = nullptr;
  // old_format is null at creation; matched_range is the pin's range the
  // new format (pin->connection_format) fell into.
  nt_status (*set_data_format)(ks_pin* pin, const ks_data_format* old_format, const ks_data_range* matched_range) =
      nullptr;
  nt_status (*set_device_state)(ks_pin* pin, ks_state to, ks_state from) = nullptr;
};

// Pin descriptor flags.
inline constexpr std::uint32_t pin_flag_dispatch_level_processing = 0x1;
inline constexpr std::uint32_t pin_flag_critical_processing = 0x2;
inline constexpr std::uint32_t pin_flag_hypercritical_processing = 0x4;
inline constexpr std::uint32_t pin_flag_process_in_run_state_only = 0x8;
// The pin offers the end-of-stream event, set when a frame marked as the
// stream's end completes.
inline constexpr std::uint32_t pin_flag_generate_eos_events = 0x10;

struct ks_pin_descriptor {
  const ks_pin_dispatch* dispatch = nullptr;  // null for bridge pins
  const ks_automation_table* automation = nullptr;
  // Ranges live in the minidriver's memory, so it can rebuild them in place.
  std::vector<const ks_data_range*> data_ranges;
  ks_pin_data_flow data_flow = ks_pin_data_flow::in;
  ks_pin_communication communication = ks_pin_communication::none;
  const guid* category = nullptr;
  const guid* name = nullptr;
  std::uint32_t flags = 0;
  std::uint32_t instances_possible = 0;
  std::uint32_t instances_necessary = 0;
  ks_intersect_handler intersect_handler = nullptr;
};

struct ks_node_descriptor {
  const ks_automation_table* automation = nullptr;
  const guid* type = nullptr;
  const guid* name = nullptr;
};

struct ks_topology_connection {
  std::uint32_t from_node;
  std::uint32_t from_node_pin;
  std::uint32_t to_node;
  std::uint32_t to_node_pin;
};

inline constexpr std::uint32_t filter_flag_hypercritical_processing = 0x4;

struct ks_filter_descriptor {
  const ks_filter_dispatch* dispatch = nullptr;
  const ks_automation_table* automation = nullptr;
  std::uint32_t version = 0xFFFFFFFF;
  std::uint32_t flags = 0;
  const guid* reference_guid = nullptr;
  std::vector<ks_pin_descriptor> pins;
  std::vector<guid> categories;
  std::vector<ks_node_descriptor> nodes;
  std::vector<ks_topology_connection> connections;
  const guid* component_id = nullptr;
};

// ---- Objects ---------------------------------------------------------------

struct ks_device {
  const ks_device_descriptor* descriptor = nullptr;
  ks_driver_object* driver = nullptr;
  void* context = nullptr;  // the minidriver's own
  ks_object_bag bag;
  // The bus's physical device object (what the bus gave when it plugged the
  // device) and the device's instance id.
  void* physical_device = nullptr;
  std::string instance_id;
  device_power_state power_state = device_power_state::d3;
  ks_device_capabilities capabilities;

 protected:
  ks_device() = default;
  ~ks_device() = default;
};

struct ks_filter_factory {
  const ks_filter_descriptor* descriptor = nullptr;
  void* context = nullptr;  // becomes each new filter's context
  ks_object_bag bag;

 protected:
  ks_filter_factory() = default;
  ~ks_filter_factory() = default;
};

struct ks_filter {
  const ks_filter_descriptor* descriptor = nullptr;
  void* context = nullptr;  // the factory's context until the create dispatch replaces it
  ks_object_bag bag;

 protected:
  ks_filter() = default;
  ~ks_filter() = default;
};

struct ks_pin {
  const ks_pin_descriptor* descriptor = nullptr;
  std::uint32_t id = 0;
  void* context = nullptr;  // the filter's context until the create dispatch replaces it
  ks_pin_data_flow data_flow = ks_pin_data_flow::in;
  ks_pin_communication communication = ks_pin_communication::sink;
  ks_state device_state = ks_state::stop;
  const ks_data_format* connection_format = nullptr;  // valid while the pin lives
  ks_object_bag bag;

 protected:
  ks_pin() = default;
  ~ks_pin() = default;
};

// One position in a pin's frame queue. offset_in describes the data still
// to be taken from a frame that flows into the pin, offset_out the room
// still free in a frame that flows out of it.
struct ks_stream_pointer_offset {
  std::uint8_t* data = nullptr;
  std::uint32_t count = 0;
  std::uint32_t remaining = 0;
};

// The kernel's view of one frame's header: the caller's header with the
// data pointer replaced by the kernel-side copy of the frame.
struct ks_frame_header {
  std::uint32_t type_specific_flags = 0;
  ks_time presentation_time{};
  std::int64_t duration = 0;
  std::uint32_t frame_extent = 0;
  std::uint32_t data_used = 0;
  std::uint8_t* data = nullptr;
  std::uint32_t options_flags = 0;
};

struct ks_stream_pointer {
  ks_pin* pin = nullptr;
  void* context = nullptr;
  ks_frame_header* stream_header = nullptr;
  ks_stream_pointer_offset offset_in;
  ks_stream_pointer_offset offset_out;

 protected:
  ks_stream_pointer() = default;
  ~ks_stream_pointer() = default;
};

// ---- Driver ----------------------------------------------------------------

using ks_driver_unload = void (*)(ks_driver_object* driver);

struct ks_driver_object {
  std::string service_name;
  // The routine the machine calls to unload the driver; a minidriver may
  // replace it with its own and call the saved one (chaining).
  ks_driver_unload unload = nullptr;
  const ks_device_descriptor* device_descriptor = nullptr;  // set by ks_initialize_driver
  void* library = nullptr;  // the loaded library, when the driver came from a file
};

// registry_path: the kernel-form path of the driver's service key.
using ks_driver_entry = nt_status (*)(ks_driver_object* driver, std::string_view registry_path);

// Registers the device descriptor: the class layer handles the driver's
// devices from now on, and sets the driver's unload routine to its own.
nt_status ks_initialize_driver(ks_driver_object* driver, std::string_view registry_path,
                               const ks_device_descriptor* descriptor);

// ---- Device services ---------------------------------------------------------

// The class device lock (recursive for its owner).
void ks_acquire_device(ks_device* device);
void ks_release_device(ks_device* device);
bool ks_device_lock_held_by_me(ks_device* device);

// The kernel-form path of the device's hardware parameter key.
std::string ks_device_parameters_key(const ks_device* device);

// Opens the hardware parameter key (kernel face of the registry; the caller
// closes it with nt_close_key).
nt_status ks_open_device_parameters_key(ks_device* device, std::uint32_t access, platform::registry::key_handle* key);

// Reports the device's new power state to the power manager.
void ks_device_report_power_state(ks_device* device, device_power_state state);

// True while the calling thread runs at raised (dispatch) level, as the
// kernel services mark it.
bool ks_at_raised_level();

// ---- Filter factories ---------------------------------------------------------

// Creates a factory for the descriptor under the device; its device
// interfaces (one per category) are registered disabled.
nt_status ks_create_filter_factory(ks_device* device, const ks_filter_descriptor* descriptor,
                                   std::string_view reference_string, ks_filter_factory** factory);
nt_status ks_filter_factory_set_device_classes_state(ks_filter_factory* factory, bool enabled);
// The device-interface paths of the factory, one per category in order.
std::vector<std::string> ks_filter_factory_symbolic_links(const ks_filter_factory* factory);
// The kernel-form path of the registry key of the factory's interface in
// its first category (empty when the factory has no category).
std::string ks_filter_factory_interface_key(const ks_filter_factory* factory);
// Opens the key of the factory's interface in its first category.
nt_status ks_open_filter_factory_interface_key(ks_filter_factory* factory, std::uint32_t access,
                                               platform::registry::key_handle* key);
// Disables the interfaces and deletes the factory; refused with
// status_device_busy while filters of it are open.
nt_status ks_delete_filter_factory(ks_filter_factory* factory);
ks_device* ks_filter_factory_get_device(ks_filter_factory* factory);

// ---- Filters and pins -------------------------------------------------------------

ks_filter_factory* ks_filter_get_factory(ks_filter* filter);
ks_device* ks_filter_get_device(ks_filter* filter);
// The filter's control mutex (recursive for its holder). It comes after the
// class device lock and before a driver's device mutex in the checked lock
// order: a handler that holds its device mutex and needs the filter's child
// pins takes the control mutex first.
void ks_filter_acquire_control(ks_filter* filter);
void ks_filter_release_control(ks_filter* filter);
// Takes the control mutex for the count.
std::uint32_t ks_filter_get_child_pin_count(ks_filter* filter, std::uint32_t pin_id);
ks_filter* ks_pin_get_parent_filter(ks_pin* pin);
ks_device* ks_pin_get_device(ks_pin* pin);

// Asks for the pin's process dispatch to run again; it always runs later on
// a worker, never inside this call.
void ks_pin_attempt_processing(ks_pin* pin);

// The stream pointer at the first frame not yet processed, locked; null when
// no frame is queued. Only one leading edge exists per pin.
ks_stream_pointer* ks_pin_get_leading_edge_stream_pointer(ks_pin* pin);
// Moves the offsets on; a frame whose bytes are used up (or with eject) is
// left and the pointer moves to the next one. Answers
// status_device_not_ready when no next frame is queued (the pointer is then
// unlocked and points at no frame).
nt_status ks_stream_pointer_advance_offsets(ks_stream_pointer* pointer, std::uint32_t in_used,
                                            std::uint32_t out_used, bool eject);
// Leaves the current frame and moves to the next one.
nt_status ks_stream_pointer_advance(ks_stream_pointer* pointer);
// The status the pointer's frame completes with (success unless set).
void ks_stream_pointer_set_status_code(ks_stream_pointer* pointer, nt_status status);
// Releases the leading edge; with eject the frame is left behind.
void ks_stream_pointer_unlock(ks_stream_pointer* pointer, bool eject);
// A clone holds its frame: the frame is not completed until the clone is deleted.
nt_status ks_stream_pointer_clone(ks_stream_pointer* pointer, ks_stream_pointer** clone);
void ks_stream_pointer_delete(ks_stream_pointer* clone);
std::uint32_t ks_pin_queued_frame_count(ks_pin* pin);

}  // namespace ks
