#pragma once
// Kernel memory shared with one client process: whole pages (one more than
// the length fills), zeroed, mapped into the process that asked for them.
// The kernel keeps its own view for the mix; the client's view is unmapped
// when the buffer is freed from the client's own process, or else when that
// process ends, so a client thread still reading it never faults.
//
// Threads: made and freed at passive level (requests, session close); never
// under a spin lock.

#include <cstdint>
#include <memory>

#include "common/status.h"
#include "platform/kernel/mapped_memory.h"

namespace usb {

inline constexpr std::uint32_t mapped_page_size = 4096;

class mapped_buffer {
 public:
  // (length / 4096 + 1) pages in the current process; null when the memory
  // or the view cannot be made.
  static std::unique_ptr<mapped_buffer> create(std::uint32_t length);
  ~mapped_buffer();
  mapped_buffer(const mapped_buffer&) = delete;
  mapped_buffer& operator=(const mapped_buffer&) = delete;

  void* kernel_address() const { return memory_->kernel_address(); }
  std::uint32_t user_address() const { return user_address_; }
  std::uint32_t process_id() const { return process_id_; }
  std::uint32_t bytes() const { return static_cast<std::uint32_t>(memory_->size()); }

 private:
  mapped_buffer(std::unique_ptr<platform::kernel::mapped_memory> memory, std::uint32_t user_address,
                std::uint32_t process_id)
      : memory_(std::move(memory)), user_address_(user_address), process_id_(process_id) {}

  std::unique_ptr<platform::kernel::mapped_memory> memory_;
  std::uint32_t user_address_;
  std::uint32_t process_id_;
};

}  // namespace usb
