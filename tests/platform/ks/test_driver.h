#pragma once
// A small minidriver of the tests' own: it records what the class layer
// asks of it, publishes a render filter and a capture filter at start, and
// answers a property that returns whatever status the caller asks for.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/user_event.h"
#include "platform/ks/ks.h"
#include "platform/ks/pnp_manager.h"

namespace ks_test {

inline constexpr ks::guid test_property_set = ks::guid_from_text("0D1F6A2E-3B5C-4E7A-9C1B-2A3D4E5F6071");
// Item 1: the property carries {u32 status, u32 bytes}; the handler adds 1 to
// every byte of the data buffer and answers that status and byte count.
inline constexpr std::uint32_t echo_status_item = 1;
// Item 2: get only, at least 32 bytes of property and 8 of data.
inline constexpr std::uint32_t sized_item = 2;
// The kernel's reach into the caller, each a get with a u32 after the
// property. Item 3: a page of kernel memory filled with that byte is mapped
// into the caller and the kernel frees its own side at once; answers the
// caller's address (4 bytes). Item 4: unmaps the caller's view at that
// address. Item 5: references the caller's event handle and sets it; the
// driver keeps the reference. Item 6: sets every kept event again.
inline constexpr std::uint32_t map_page_item = 3;
inline constexpr std::uint32_t unmap_item = 4;
inline constexpr std::uint32_t take_event_item = 5;
inline constexpr std::uint32_t set_events_item = 6;

#pragma pack(push, 1)
struct word_property {
  ks::ks_property property;
  std::uint32_t value;
};
#pragma pack(pop)

inline constexpr const char* service_name = "ks_test_driver";
inline constexpr std::uint32_t render_pin = 0;
inline constexpr std::uint32_t render_bridge_pin = 1;
inline constexpr std::uint32_t capture_pin = 1;
inline constexpr std::uint32_t volume_node = 0;

#pragma pack(push, 1)
struct echo_property {
  ks::ks_property property;
  std::uint32_t status;
  std::uint32_t bytes;
};
#pragma pack(pop)

// One call the driver saw, with what the calling thread held at the time.
struct call_record {
  std::string what;
  bool device_lock_held = false;
  bool raised_level = false;
};

struct driver_log {
  std::mutex mutex;
  std::vector<call_record> calls;
  std::string registry_path;
  std::vector<std::string> unloads;
  std::vector<std::string> pin_states;  // "from>to"
  std::vector<std::uint8_t> rendered;   // bytes the render pin took in
  std::uint32_t render_room = 0xFFFFFFFF;  // bytes the render sink still takes before it is full
  std::uint8_t capture_next = 0;           // next byte the capture pin gives out
  bool hold_frames = false;                // the render pin keeps a clone of each frame it took
  std::vector<ks::ks_stream_pointer*> held;
  int open_filter_contexts = 0;
  int device_contexts = 0;
  ks::nt_status fail_start = ks::status_success;
  ks::nt_status fail_query_remove = ks::status_success;
  ks::nt_status fail_filter_create = ks::status_success;
  std::function<void(ks::ks_device*)> during_start;  // runs inside the start entry
  std::function<void(ks::ks_device*)> during_surprise_removal;  // runs inside the surprise-removal entry
  // Runs inside the start entry once it enabled its filters' interfaces;
  // then the start answers `fail_after_publishing`.
  std::function<void(ks::ks_device*)> after_publishing;
  ks::nt_status fail_after_publishing = ks::status_success;
  std::vector<std::shared_ptr<platform::kernel::user_event>> events;  // taken with item 5

  std::vector<std::string> names();
  bool called(const std::string& what);
  void reset();
};

driver_log& log();

extern "C" ks::nt_status driver_entry(ks::ks_driver_object* driver, std::string_view registry_path);

// Deletes the index-th clone the render pin kept.
void release_held_frame(std::size_t index);

// The device's render filter factory, and forgetting it after a test deleted it.
ks::ks_filter_factory* render_factory(ks::ks_device* device);
void forget_render_factory(ks::ks_device* device);

// Lets the render sink take up to `bytes` more bytes and asks the pin to run.
void drain_render_sink(std::uint32_t bytes);
// The filter of the open render pin, or null.
ks::ks_filter* live_render_filter();

inline constexpr const char* device_instance_default = "USB\\VID_1234&PID_5678\\SERIAL01";
ks::device_description test_device(const std::string& instance_id = device_instance_default);

}  // namespace ks_test
