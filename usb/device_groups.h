#pragma once
// Device groups: a session binds several devices of the driver under one
// token. One driver-wide table holds the groups by token (small integers,
// never reused while the table lives, so a token of a freed group is
// refused); each group has up to device_group_capacity member devices.
//
// Locks: a group spans devices whose requests run under different device
// mutexes, so one driver-wide spin lock (device-group rank, after the
// device mutex) guards the table, the lookups, every member change, the
// freeing of a group and the status walk. A member's get_group_status runs
// under it and must not block.

#include <cstdint>
#include <unordered_map>

#include "common/records.h"
#include "platform/kernel/spin_lock.h"
#include "usb/request_workers.h"
#include "usb/stamps.h"

namespace usb {

class AudioDevice;

inline constexpr std::uint32_t device_group_capacity = 32;

class DeviceGroupTable {
 public:
  DeviceGroupTable() = default;
  ~DeviceGroupTable();
  DeviceGroupTable(const DeviceGroupTable&) = delete;
  DeviceGroupTable& operator=(const DeviceGroupTable&) = delete;

  // token 0 makes a group with the device as its first member and answers
  // its token; otherwise adds the device to the live group: status_device_busy
  // when it is a member already, status_insufficient_resources when full.
  nt_status join(std::uint32_t& token, AudioDevice& device);
  // Takes the device out; the group ends with its last member.
  nt_status release(std::uint32_t token, AudioDevice& device);
  // Asks the members in slot order for their entries (count 0: for their
  // counts only); a member's failure is the answer.
  nt_status status(std::uint32_t token, std::uint32_t count, common::device_status_t* entries,
                   std::uint32_t& written);
  // The device is going away: it leaves every group.
  void forget(AudioDevice& device);

  std::size_t group_count();

 private:
  struct DeviceGroup;
  DeviceGroup* find_locked(std::uint32_t token);
  void remove_member_locked(std::uint32_t token, DeviceGroup& group, std::uint32_t slot);

  platform::kernel::spin_lock lock_{platform::kernel::lock_class::device_group_lock};
  std::unordered_map<std::uint32_t, DeviceGroup*> groups_;  // under lock_
  std::uint32_t next_token_ = 1;                            // under lock_
};

// The driver's one table.
DeviceGroupTable& driver_device_groups();

// A device's face on the table: the group requests of its sessions, for
// that device. Destroying it takes the device out of every group.
class device_group_member final : public group_services {
 public:
  explicit device_group_member(AudioDevice& device, DeviceGroupTable& table = driver_device_groups())
      : device_(device), table_(table) {}
  ~device_group_member() override { table_.forget(device_); }
  device_group_member(const device_group_member&) = delete;
  device_group_member& operator=(const device_group_member&) = delete;

  nt_status join(std::uint32_t& token) override { return table_.join(token, device_); }
  nt_status leave(std::uint32_t token) override { return table_.release(token, device_); }
  nt_status get_status(std::uint32_t token, std::uint32_t count, common::device_status_t* entries,
                       std::uint32_t& written) override {
    return table_.status(token, count, entries, written);
  }

 private:
  AudioDevice& device_;
  DeviceGroupTable& table_;
};

}  // namespace usb
