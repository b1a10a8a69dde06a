#pragma once
// The kernel's reach into one client program of the machine host: views of
// kernel memory are placed inside the low range the client reserved and
// travel with the answer of the call that made them (the client maps them
// at that address before the call returns); an event handle is resolved by
// asking the client, and only an event that the client's process holds is
// taken.
//
// Threads: called on the worker serving the client's call; the place table
// has its own leaf lock.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/kernel/remote_process.h"

namespace sim::host {

class host_connection;

class remote_client final : public platform::kernel::remote_process {
 public:
  remote_client(host_connection& connection, std::uint32_t range_base, std::uint32_t range_size, pid_t pid);

  std::uint32_t map_view(int fd, std::size_t size) override;
  void unmap_view(std::uint32_t address, std::size_t size) override;
  std::uint32_t reference_event(platform::handle h,
                                std::shared_ptr<platform::objects::shared_object>& out) override;

  // Views placed now (for tests and the host's counts).
  std::size_t view_count();

 private:
  bool serving_this_client() const;

  host_connection& connection_;
  const std::uint32_t base_;
  const std::uint32_t size_;
  const pid_t pid_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::uint32_t> places_;  // address → bytes taken
};

}  // namespace sim::host
