/*
 * Connects the simulated USB bus to the Plug and Play manager. Arrivals get a free port and a
 * description built from the device's own descriptors, and removals undo that; both are recorded
 * in devices_ under lock_. attach marks the calling thread and its preparation. device_arrived
 * runs on that thread inside bus.attach, so it can hand the chosen instance id to the preparation
 * before plugging. attach_started repeats attach with fresh models until the manager reports the
 * device started or waiting for a driver.
 */
#include "sim/usb_pnp_bridge.h"

#include <cstdio>
#include <vector>

#include "platform/core/status.h"
#include "platform/core/text_case.h"
#include "platform/registry/registry.h"
#include "platform/usb/urb.h"
#include "platform/usb/usb_descriptors.h"

namespace sim {

namespace pu = platform::usb;

namespace {

constexpr std::uint16_t language_english_us = 0x0409;

bool read_descriptor(pu::usb_bus_device& device, std::uint8_t type, std::uint8_t index, std::uint16_t language,
                     std::vector<uint8_t>& bytes) {
  pu::urb_control_descriptor_request urb;
  urb.hdr.length = sizeof(urb);
  urb.hdr.function = pu::urb_function_get_descriptor_from_device;
  urb.transfer_buffer = bytes.data();
  urb.transfer_buffer_length = static_cast<uint32_t>(bytes.size());
  urb.descriptor_type = type;
  urb.index = index;
  urb.language_id = language;
  // On success the buffer is trimmed to urb.transfer_buffer_length as it stands after the submit.
  if (device.submit_urb(&urb.hdr, {}) != pu::status_success) return false;
  bytes.resize(urb.transfer_buffer_length);
  return true;
}

// What a serial number in an instance id may hold.
bool usable_in_instance_id(std::uint32_t c) { return c > 0x20 && c < 0x7F && c != ','; }

// The serial number string, or empty when the device has none that an
// instance id may hold.
std::string usable_serial_number(pu::usb_bus_device& device, std::uint8_t index) {
  if (index == 0) return {};
  std::vector<uint8_t> d(255);
  if (!read_descriptor(device, pu::descriptor_type_string, index, language_english_us, d)) return {};
  // Rejects a reply too short to hold one character, a reply that is not a string descriptor, or
  // one claiming more bytes than were read.
  if (d.size() < 4 || d[1] != pu::descriptor_type_string || d[0] > d.size()) return {};
  std::string serial;
  // Characters are little-endian 16-bit units within the declared length: a length of 10 yields
  // four, and an odd last byte is skipped. One unusable character discards the whole serial.
  for (std::size_t i = 2; i + 1 < d[0]; i += 2) {
    const std::uint16_t c = pu::read_le16(&d[i]);
    if (!usable_in_instance_id(c)) return {};
    serial += static_cast<char>(c);
  }
  return serial;
}

std::string device_part(const ks::device_description& description) {
  // The last hardware id is the one without the release number.
  return description.hardware_ids.empty() ? std::string() : description.hardware_ids.back();
}

}  // namespace

std::string location_instance_id(const ks::device_description& description, std::uint32_t port) {
  return device_part(description) + "\\5&1&0&" + std::to_string(port);
}

ks::device_description describe_usb_device(pu::usb_bus_device& device, const std::string& service,
                                           std::uint32_t port) {
  ks::device_description description;
  std::vector<uint8_t> d(pu::device_descriptor_size);
  if (!read_descriptor(device, pu::descriptor_type_device, 0, 0, d) || d.size() < pu::device_descriptor_size)
    return description;
  char ids[64];
  // Vendor, product and release come from offsets 8, 10 and 12 of the device descriptor. Vendor
  // 0x1234, product 0x0005 and release 0x0100 give USB\VID_1234&PID_0005&REV_0100 and
  // USB\VID_1234&PID_0005.
  std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X", pu::read_le16(&d[8]), pu::read_le16(&d[10]));
  std::string base = ids;
  std::snprintf(ids, sizeof ids, "&REV_%04X", pu::read_le16(&d[12]));
  description.hardware_ids = {base + ids, base};
  std::snprintf(ids, sizeof ids, "USB\\Class_%02X", d[4]);
  description.compatible_ids = {ids};
  const std::string serial = usable_serial_number(device, d[16]);
  // On port 2 without a usable serial, that device's id becomes USB\VID_1234&PID_0005\5&1&0&2.
  description.instance_id = serial.empty() ? location_instance_id(description, port) : base + "\\" + serial;
  description.service = service;
  description.device_description = "USB device";
  std::snprintf(ids, sizeof ids, "Port_#%04u", port);
  description.location = ids;
  description.physical_device = &device;
  return description;
}

std::string store_device_parameters(const std::string& instance_id, const device_parameters& parameters) {
  const std::string key = "System\\CurrentControlSet\\Enum\\" + instance_id + "\\Device Parameters";
  platform::scoped_reg_key stored;
  if (platform::reg_create_key(platform::hkey_local_machine, key.c_str(), platform::registry::key_all_access,
                               stored.out()) != platform::registry::error_success)
    return "cannot store the device parameters under " + key;
  // Values are written in order and the first failure stops the loop, leaving earlier values
  // stored.
  for (const auto& [name, value] : parameters)
    if (platform::reg_set_dword(stored.get(), name.c_str(), value) != platform::registry::error_success)
      return "cannot store the device parameter " + name;
  return {};
}

void usb_pnp_bridge::device_arrived(const std::shared_ptr<pu::usb_bus_device>& device) {
  ks::device_description description;
  const preparation* prepare = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto taken = [&](std::uint32_t port) {
      for (const auto& [id, other] : devices_)
        if (other.port == port) return true;
      return false;
    };
    // Takes the lowest port no plugged device holds: with ports 1 and 3 in use, the new device
    // gets 2. Choosing and recording happen under one lock, so two arrivals cannot take the same
    // port.
    std::uint32_t port = 1;
    while (taken(port)) ++port;
    description = describe_usb_device(*device, service_, port);
    if (description.instance_id.empty()) return;
    // Two present devices with one serial number: the later one is known by
    // its place, as Windows does.
    for (const auto& [id, other] : devices_)
      if (platform::equal_ignoring_case(other.instance_id, description.instance_id))
        description.instance_id = location_instance_id(description, port);
    devices_[device->id()] = {port, description.instance_id};
    // Only an arrival reported on the thread inside attach gets its preparation. Arrivals reported
    // on other threads are plugged unprepared.
    if (preparation_ != nullptr && preparing_thread_ == std::this_thread::get_id()) prepare = preparation_;
  }
  // The preparation and the plug run outside lock_. The preparation runs first, so the parameters
  // it stores exist when the driver starts.
  if (prepare != nullptr && *prepare) (*prepare)(description.instance_id);
  pnp_.plug(description);
}

void usb_pnp_bridge::device_removed(const std::shared_ptr<pu::usb_bus_device>& device) {
  std::string instance;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = devices_.find(device->id());
    // A device the bridge never plugged is ignored, such as one whose device descriptor could not
    // be read.
    if (it == devices_.end()) return;
    instance = it->second.instance_id;
    devices_.erase(it);
  }
  // A device that leaves while the bus runs its frames (inside the clock's
  // advance in virtual time) is removed later on the manager's worker, so the
  // driver's removal may wait on the clock.
  if (platform::usb::usb_bus::running_frames()) {
    ks::pnp_manager* pnp = &pnp_;
    // The lambda holds copies of the manager pointer and the instance id, because the device's
    // entry is already erased.
    pnp_.worker().post([pnp, instance] { pnp->surprise_remove(instance); });
    return;
  }
  pnp_.surprise_remove(instance);
}

std::string usb_pnp_bridge::instance_id(const pu::usb_bus_device& device) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = devices_.find(device.id());
  return it == devices_.end() ? std::string() : it->second.instance_id;
}

std::shared_ptr<pu::usb_bus_device> usb_pnp_bridge::attach(pu::usb_bus& bus,
                                                           std::shared_ptr<pu::usb_device_model> model,
                                                           const preparation& prepare) {
  // attach_mutex_ stays held across bus.attach, so a second preparing attach cannot replace
  // preparation_ while the first arrival reads it. It is taken before lock_.
  std::lock_guard attaching(attach_mutex_);
  {
    std::lock_guard<std::mutex> guard(lock_);
    preparation_ = &prepare;
    preparing_thread_ = std::this_thread::get_id();
  }
  // Plug and Play adds and starts the device inside the attach.
  std::shared_ptr<pu::usb_bus_device> port = bus.attach(std::move(model));
  std::lock_guard<std::mutex> guard(lock_);
  // Cleared before returning, because it points at the caller's prepare, which need not outlive
  // this call.
  preparation_ = nullptr;
  return port;
}

std::shared_ptr<pu::usb_bus_device> usb_pnp_bridge::attach_started(
    pu::usb_bus& bus, const std::function<std::shared_ptr<pu::usb_device_model>()>& make, int attempts,
    const preparation& prepare) {
  // make is called on each attempt to get a fresh model. With attempts of zero or less, nothing is
  // attached and null is returned.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::shared_ptr<pu::usb_bus_device> port = attach(bus, make(), prepare);
    const std::string instance = instance_id(*port);
    if (!instance.empty() && (pnp_.device_started(instance) || pnp_.device_waiting_for_driver(instance))) return port;
    bus.detach(port);
  }
  return nullptr;
}

}  // namespace sim
