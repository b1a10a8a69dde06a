#pragma once
// Whether an address lies in memory that the machine's kernel mapped into
// this process (the direct-stream buffers and page), read from the
// process's own memory map. The test host tells timer mode by it: a driver
// whose every channel buffer is its own got no buffers from the kernel.
// Any thread; reads /proc/self/maps on each call.

namespace asiohost {

bool in_kernel_memory(const void* address);

}  // namespace asiohost
