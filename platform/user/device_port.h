#pragma once
// The one way user-mode code reaches the kernel side of the machine: device
// enumeration snapshots, opening device paths and pins, device I/O control,
// stream frames and closing. Everything is plain values and byte buffers,
// so the port can be carried over a socket to a machine host program as
// well as called in-process.

#include <cstdint>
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
  bool present = false;
  bool started = false;
  std::string hardware_key;  // kernel-form path of the hardware parameter key
  std::vector<device_property_record> properties;
  std::vector<interface_record> interfaces;
};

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
  // Closes every file of a simulated process that ended.
  virtual void close_process(std::uint32_t process_id) = 0;
};

// The port this process uses (set by whoever hosts the machine or connects
// to it); null when there is none.
void set_device_port(device_port* port);
device_port* current_device_port();

}  // namespace user
