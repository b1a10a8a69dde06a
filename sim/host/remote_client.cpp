/*
 * Places a client's views of kernel memory in its reserved range and resolves its event handles,
 * only while the current thread serves a call from this client's connection. map_view takes the
 * first gap in places_ big enough, duplicates the descriptor and adds both to the current call's
 * answer. unmap_view frees the place and, during the client's own call, reports the unmap in the
 * answer. reference_event asks the client for the handle's identity, then takes the event only if
 * the object table shows the client's pid holds it.
 */
#include "sim/host/remote_client.h"

#include <unistd.h>

#include "common/status.h"
#include "platform/objects/objects.h"
#include "sim/host/host_connection.h"

namespace sim::host {

remote_client::remote_client(host_connection& connection, std::uint32_t range_base, std::uint32_t range_size,
                             pid_t pid)
    : connection_(connection), base_(range_base), size_(range_size), pid_(pid) {}

bool remote_client::serving_this_client() const {
  const host_connection::call_context* call = host_connection::current_call();
  return call != nullptr && call->connection == &connection_;
}

std::uint32_t remote_client::map_view(int fd, std::size_t size) {
  // Zero sizes and sizes larger than the whole range are refused.
  if (!serving_this_client() || size == 0 || size > size_) return 0;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // Rounded up to whole pages: with 4096-byte pages, 5000 bytes take 8192.
  const std::uint64_t taken = (size + page - 1) / page * page;
  std::uint32_t address = 0;
  {
    std::lock_guard lock(mutex_);
    // First fit between the places already taken.
    std::uint64_t candidate = base_;
    // places_ is ordered by address; e.g. base 0x10000, one place 0x10000 of 0x2000, and 0x1000
    // wanted: the candidate moves to 0x12000, which fits if 0x13000 is within the range.
    for (const auto& [at, bytes] : places_) {
      if (candidate + taken <= at) break;
      candidate = std::uint64_t{at} + bytes;
    }
    // A zero base is refused, which also keeps 0 free as the failure answer.
    if (base_ == 0 || candidate + taken > std::uint64_t{base_} + size_) return 0;
    address = static_cast<std::uint32_t>(candidate);
    // The place is taken before the descriptor is duplicated, and given back below if dup fails.
    places_[address] = static_cast<std::uint32_t>(taken);
  }
  const int copy = ::dup(fd);
  host_connection::call_context* call = host_connection::current_call();
  if (copy < 0) {
    std::lock_guard lock(mutex_);
    places_.erase(address);
    return 0;
  }
  call->fds->push_back(copy);
  // The answer records the requested size, not the page-rounded one.
  call->answer->mapped.push_back({address, static_cast<std::uint32_t>(size)});
  return address;
}

void remote_client::unmap_view(std::uint32_t address, std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    places_.erase(address);
  }
  // Within the client's own call its view goes with the answer; after the
  // client has gone only the place is freed.
  if (serving_this_client())
    host_connection::current_call()->answer->unmapped.push_back({address, static_cast<std::uint32_t>(size)});
}

std::uint32_t remote_client::reference_event(platform::handle h,
                                             std::shared_ptr<platform::objects::shared_object>& out) {
  out.reset();
  if (!serving_this_client()) return common::status_invalid_handle;
  const auto identity = connection_.ask_event(host_connection::current_call()->id, h);
  if (!identity) return common::status_invalid_handle;
  // A type mismatch is passed through; every other failure becomes status_invalid_handle.
  if (identity->status == common::status_object_type_mismatch) return identity->status;
  if (identity->status != common::status_success) return common::status_invalid_handle;
  // The client's word is checked against the table: its process must hold it.
  return platform::objects::reference_held_event(identity->index, identity->serial, pid_, out);
}

std::size_t remote_client::view_count() {
  std::lock_guard lock(mutex_);
  return places_.size();
}

}  // namespace sim::host
