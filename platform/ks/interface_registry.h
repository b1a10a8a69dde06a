#pragma once
// The machine's device interfaces: each filter factory's symbolic link with
// its category, reference string and registry key, whether it is enabled,
// and the watchers told of arrivals and removals.
//
// Threads: safe from any thread, including from inside a driver's start
// (where the class layer registers and enables its factories). The
// registry's locks are leaves; a watcher is never called inside a call that
// changed an interface but later, on the worker given to set_state, as
// Windows posts its notices.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/ks/ks_worker.h"
#include "platform/user/device_port.h"

namespace ks {

class device_object;
class factory_object;
struct interface_entry;

class interface_registry {
 public:
  // The interface's symbolic link; registering it again points it at the new
  // factory, disabled.
  std::string register_interface(const device_object& device, const std::shared_ptr<factory_object>& factory,
                                 const guid& category, std::string_view reference);
  // Enables or disables the interface; answers the changes to tell.
  std::vector<user::interface_change> set_state(const std::string& path, bool enabled);
  // Tells every watcher of the changes, later, on the worker.
  void tell(const std::vector<user::interface_change>& changes, ks_worker& notices);
  std::string key(const std::string& path) const;
  // The factory behind an enabled interface, for opening it.
  std::shared_ptr<factory_object> enabled_factory(const std::string& path) const;
  void forget_device(std::string_view instance_id);
  std::vector<user::interface_record> of_device(std::string_view instance_id, bool present) const;

  std::uint64_t watch(user::interface_watcher watcher);
  void unwatch(std::uint64_t id);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<interface_entry>> interfaces_;
  std::mutex watchers_mutex_;
  std::map<std::uint64_t, std::shared_ptr<user::interface_watcher>> watchers_;
  std::uint64_t next_watcher_ = 1;
};

}  // namespace ks
