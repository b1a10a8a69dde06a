#pragma once
// Kernel memory that can be mapped into simulated processes (shared
// buffers and pages for clients). It lives in memfd-backed shared memory;
// a process's view lies below 4 GiB, so 32-bit address fields hold it. A
// view belongs to its process: only that process unmaps it, and it goes
// when the process ends.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {
class simulated_process;
}

namespace platform::kernel {

class mapped_memory {
 public:
  // Zeroed memory; null on failure or an injected pool fault.
  static std::unique_ptr<mapped_memory> allocate(size_t bytes);
  // Frees the kernel's view; process views stay until unmapped or their process ends.
  ~mapped_memory();
  mapped_memory(const mapped_memory&) = delete;
  mapped_memory& operator=(const mapped_memory&) = delete;

  void* kernel_address() const { return kernel_; }
  size_t size() const { return size_; }

  // Maps a view into process; answers its user address (below 4 GiB), or 0
  // when it cannot be made. For a process that stands for a program in
  // another real process (a remote_process is attached), the view is made
  // there, at the address the program will see.
  uint32_t map_into(simulated_process& process);

 private:
  mapped_memory(int fd, void* kernel, size_t size);
  int fd_;
  void* kernel_;
  size_t size_;
};

// Unmaps a view of process. It must be the current process (status_access_denied
// otherwise); an address that is not one of its views answers status_invalid_parameter.
uint32_t unmap_view(simulated_process& process, uint32_t user_address);
// True while process has a view at user_address.
bool has_view(simulated_process& process, uint32_t user_address);
// The pointer for a user address of the current process's views.
inline void* user_pointer(uint32_t user_address) { return reinterpret_cast<void*>(uintptr_t{user_address}); }

}  // namespace platform::kernel
