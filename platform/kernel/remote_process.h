#pragma once
// The kernel's reach into a simulated process that stands for a program in
// another real process (a client of a machine host): views of kernel
// memory are placed in that program's address space and its event handles
// are resolved by asking it. A machine host attaches one per client
// connection; mapped_memory and reference_user_event use it when present.
//
// Threads: attach and lookup are safe from any thread (one leaf lock);
// the calls themselves run on the thread serving the client's request.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/handle_table.h"

namespace platform {
class simulated_process;
namespace objects {
class shared_object;
}
}  // namespace platform

namespace platform::kernel {

class remote_process {
 public:
  virtual ~remote_process() = default;
  // Places a view of fd's first size bytes in the program below 4 GiB;
  // answers its address there, or 0 when it cannot be placed.
  virtual uint32_t map_view(int fd, size_t size) = 0;
  // The view at address goes away in the program (or, once the program has
  // ended, only its place is freed).
  virtual void unmap_view(uint32_t address, size_t size) = 0;
  // The shared event that handle h of the calling program names.
  virtual uint32_t reference_event(handle h, std::shared_ptr<objects::shared_object>& out) = 0;
};

// Null detaches.
void attach_remote_process(const simulated_process& process, std::shared_ptr<remote_process> remote);
std::shared_ptr<remote_process> remote_process_of(const simulated_process& process);

}  // namespace platform::kernel
