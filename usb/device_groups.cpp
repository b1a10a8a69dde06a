/*
 * Keeps the driver-wide map from group tokens to pool-allocated groups. Each group is a fixed
 * array of member slots that hold device pointers, plus a live count. join either allocates a
 * group and inserts it under a fresh token, or fills a free slot of an existing group. release and
 * forget clear slots through remove_member_locked, which erases and frees the group when its count
 * reaches zero. status walks the slots in order and lets each member device write its entries into
 * the caller's array. Every lookup in groups_ and every change to a published group happens under
 * lock_.
 */
#include "usb/device_groups.h"

#include <algorithm>
#include <vector>

#include "platform/kernel/pool.h"
#include "usb/audio_device.h"

namespace usb {
namespace {
namespace pk = platform::kernel;
constexpr std::uint32_t group_pool_tag = 0x70477644;  // "DvGp"
}  // namespace

// stamp starts at device_group_stamp and is zeroed just before the group is freed. count is the
// number of slots with in_use set, so a group still in the map has at least one member.
struct DeviceGroupTable::DeviceGroup {
  struct member {
    bool in_use = false;
    AudioDevice* device = nullptr;
  };
  std::uint32_t stamp = device_group_stamp;
  std::uint32_t count = 0;
  member members[device_group_capacity];
};

// Frees each group still in the map when the table is destroyed.
DeviceGroupTable::~DeviceGroupTable() {
  for (auto& [token, group] : groups_) pk::pool_delete(group);
}

// A function-local static, so the one table is built on the first call.
DeviceGroupTable& driver_device_groups() {
  static DeviceGroupTable table;
  return table;
}

// Caller holds lock_. Answers null for any token not in the map, which includes 0 and the tokens
// of freed groups.
DeviceGroupTable::DeviceGroup* DeviceGroupTable::find_locked(std::uint32_t token) {
  const auto it = groups_.find(token);
  return it == groups_.end() ? nullptr : it->second;
}

// Caller holds lock_. When the cleared slot was the last member, the token is erased and the group
// freed, so group must not be touched after this returns.
void DeviceGroupTable::remove_member_locked(std::uint32_t token, DeviceGroup& group, std::uint32_t slot) {
  group.members[slot] = {};
  if (--group.count != 0) return;
  groups_.erase(token);
  group.stamp = 0;
  pk::pool_delete(&group);
}

nt_status DeviceGroupTable::join(std::uint32_t& token, AudioDevice& device) {
  // Token 0 asks for a new group. It is allocated and filled before the spin lock is taken, so the
  // allocation runs outside the lock and nobody sees the group until it is emplaced.
  if (token == 0) {
    DeviceGroup* group = pk::pool_new<DeviceGroup>(group_pool_tag);
    if (!group) return common::status_insufficient_resources;
    group->members[0] = {true, &device};
    group->count = 1;
    pk::spin_lock_guard guard(lock_);
    while (next_token_ == 0 || groups_.count(next_token_)) ++next_token_;
    // The scan skips 0 and every token still in the map. Example: with next_token_ at 5 and 5
    // taken, token becomes 6 and next_token_ 7. After a wrap to 0, the scan moves on to 1 if 1 is
    // free.
    token = next_token_++;
    groups_.emplace(token, group);
    return common::status_success;
  }
  // The lookup, the duplicate check and the slot fill share one lock hold, so two joins cannot
  // take the same free slot.
  pk::spin_lock_guard guard(lock_);
  DeviceGroup* group = find_locked(token);
  if (!group) return common::status_invalid_parameter;
  auto* const end = std::end(group->members);
  if (std::any_of(group->members, end, [&](const auto& m) { return m.in_use && m.device == &device; }))
    return common::status_device_busy;
  // Takes the lowest free slot, so freed slots are refilled before higher ones.
  auto* free = std::find_if(group->members, end, [](const auto& m) { return !m.in_use; });
  if (free == end) return common::status_insufficient_resources;
  *free = {true, &device};
  ++group->count;
  return common::status_success;
}

// Removes the slot holding the device. status_invalid_parameter covers both an unknown token and a
// device that is not in the group.
nt_status DeviceGroupTable::release(std::uint32_t token, AudioDevice& device) {
  pk::spin_lock_guard guard(lock_);
  DeviceGroup* group = find_locked(token);
  if (!group) return common::status_invalid_parameter;
  for (std::uint32_t slot = 0; slot < device_group_capacity; ++slot) {
    if (group->members[slot].in_use && group->members[slot].device == &device) {
      remove_member_locked(token, *group, slot);
      return common::status_success;
    }
  }
  return common::status_invalid_parameter;
}

// With count 0, each member gets no room and a null array, and total sums the sizes they report.
// Otherwise each member writes at entries + total with room count - total, and anything it claims
// beyond that room is not counted. Example: count 10, the first member writes 6, the second gets
// room 4 at entries + 6 and reports 5. Only 4 are counted, and the walk stops at total 10.
nt_status DeviceGroupTable::status(std::uint32_t token, std::uint32_t count, common::device_status_t* entries,
                                   std::uint32_t& written) {
  // written stays 0 on every failure path.
  written = 0;
  pk::spin_lock_guard guard(lock_);
  DeviceGroup* group = find_locked(token);
  if (!group) return common::status_invalid_parameter;
  std::uint32_t total = 0;
  for (const auto& member : group->members) {
    if (!member.in_use) continue;
    if (count != 0 && total >= count) break;
    // A member never gets room beyond the caller's count.
    const std::uint32_t wanted = count == 0 ? 0 : count - total;
    std::uint32_t wrote = 0;
    const nt_status answer =
        member.device->get_group_status(token, wanted, count == 0 ? nullptr : entries + total, wrote);
    // A member's failure ends the walk and is the answer. Entries already written stay in the
    // array, but written remains 0.
    if (!common::nt_success(answer)) return answer;
    total += count == 0 ? wrote : std::min(wrote, wanted);
  }
  written = total;
  return common::status_success;
}

// Works on a copy of the map's pairs because remove_member_locked may erase from groups_, which
// would break an iteration over the map itself.
void DeviceGroupTable::forget(AudioDevice& device) {
  pk::spin_lock_guard guard(lock_);
  std::vector<std::pair<std::uint32_t, DeviceGroup*>> groups(groups_.begin(), groups_.end());
  for (auto& [token, group] : groups)
    for (std::uint32_t slot = 0; slot < device_group_capacity; ++slot)
      if (group->members[slot].in_use && group->members[slot].device == &device) {
        remove_member_locked(token, *group, slot);
        // join refuses duplicates, so a device holds at most one slot per group.
        break;
      }
}

std::size_t DeviceGroupTable::group_count() {
  pk::spin_lock_guard guard(lock_);
  return groups_.size();
}

}  // namespace usb
