#pragma once
// The one way user-mode code reaches the kernel side of the machine: device
// enumeration snapshots, opening device paths and pins, device I/O control,
// stream frames and closing. Everything is plain values and byte buffers,
// so the port can be carried over a socket to a machine host program as
// well as called in-process.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/guid.h"

namespace user {

using kernel_file = std::uint64_t;  // 0: none

struct device_property_record {
  std::uint32_t property;  // the device registry property code
  std::uint32_t type;      // registry value type
  std::vector<std::uint8_t> data;
};

struct interface_record {
  common::guid category{};
  std::string path;
  std::string reference;
  bool enabled = false;
  std::string registry_key;  // kernel-form path of the interface's key
};

struct device_record {
  std::string instance_id;
  std::uint32_t dev_inst = 0;  // the device node's number; stable for its instance id
  bool present = false;
  bool started = false;
  bool failed = false;  // its driver failed to add or start it
  std::string hardware_key;  // kernel-form path of the hardware parameter key
  std::vector<device_property_record> properties;
  std::vector<interface_record> interfaces;
};

// A device interface that became usable (arrival) or went away.
struct interface_change {
  bool arrival = false;
  common::guid category{};
  std::string path;
};
using interface_watcher = std::function<void(const interface_change& change)>;

// Statuses are kernel statuses (0x8… warnings and 0xC… errors fail).
class device_port {
 public:
  virtual ~device_port() = default;

  virtual std::vector<device_record> devices() = 0;
  virtual std::uint32_t open(std::uint32_t process_id, const std::string& path, kernel_file* file) = 0;
  // Creates a pin on an open filter; create holds the connect record and
  // the data format behind it.
  virtual std::uint32_t open_pin(std::uint32_t process_id, kernel_file filter, const std::vector<std::uint8_t>& create,
                                 kernel_file* pin) = 0;
  // output carries the caller's bytes in and the kernel-side buffer out;
  // information is what the driver reported.
  virtual std::uint32_t io_control(kernel_file file, std::uint32_t code, const std::vector<std::uint8_t>& input,
                                   std::vector<std::uint8_t>& output, std::uint32_t* information) = 0;
  // Queues one frame (header and frame_extent bytes) on a pin; the answer
  // is pending while the frame is in the pin's queue.
  virtual std::uint32_t submit_frame(kernel_file pin, std::uint32_t code, const std::vector<std::uint8_t>& header,
                                     const std::vector<std::uint8_t>& data, std::uint64_t* token) = 0;
  // Collects a completed frame: its status (pending while it is queued),
  // the header and the data as the driver left them.
  virtual std::uint32_t collect_frame(kernel_file pin, std::uint64_t token, std::vector<std::uint8_t>& header,
                                      std::vector<std::uint8_t>& data) = 0;
  virtual std::uint32_t close(kernel_file file) = 0;
  // Removes a device from the machine as an uninstaller does: a present
  // device through an orderly removal, then its node and keys are forgotten.
  virtual std::uint32_t uninstall_device(const std::string& instance_id) = 0;
  // Binds a present device that no driver serves to the service's installed
  // driver and starts it, as a driver update does; a device the service's
  // driver already runs stays as it is.
  virtual std::uint32_t install_driver(const std::string& instance_id, const std::string& service) = 0;
  // Calls watcher for every later interface change; answers an id for
  // unwatch_interfaces. Watchers run later, on the machine's worker.
  virtual std::uint64_t watch_interfaces(interface_watcher watcher) = 0;
  virtual void unwatch_interfaces(std::uint64_t id) = 0;
  // Closes every file of a simulated process that ended.
  virtual void close_process(std::uint32_t process_id) = 0;
};

// The port this process uses: the one set by whoever hosts the machine in
// process, else the socket of the current root's machine host; null when
// no machine is set up.
void set_device_port(device_port* port);
device_port* current_device_port();

}  // namespace user
