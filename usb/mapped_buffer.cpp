/*
 * Allocates whole pages of kernel memory, maps them into the calling process, and records that
 * process's id. The destructor then unmaps the user view only when it runs in that same process.
 */
#include "usb/mapped_buffer.h"

#include "platform/core/process.h"

namespace usb {

std::unique_ptr<mapped_buffer> mapped_buffer::create(std::uint32_t length) {
  // There is always one page more than the length fills: a length of 100 gives one page, and 4096
  // gives two.
  const std::size_t bytes = (std::size_t{length} / mapped_page_size + 1) * mapped_page_size;
  auto memory = platform::kernel::mapped_memory::allocate(bytes);
  if (!memory) return nullptr;
  platform::simulated_process& process = platform::current_process();
  const std::uint32_t address = memory->map_into(process);
  if (address == 0) return nullptr;
  return std::unique_ptr<mapped_buffer>(new mapped_buffer(std::move(memory), address, process.id()));
}

mapped_buffer::~mapped_buffer() {
  // Only the owner unmaps its view; from anywhere else it goes with the process.
  platform::simulated_process& process = platform::current_process();
  if (process.id() == process_id_) platform::kernel::unmap_view(process, user_address_);
}

}  // namespace usb
