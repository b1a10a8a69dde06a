/*
 * Finds the /proc/self/maps line whose address range holds the address, and answers whether that
 * line names the platform's kernel memory.
 */
#include "tools/asiohost/kernel_memory.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace asiohost {
namespace {

// The name the platform gives the shared memory behind kernel mappings.
constexpr const char* kernel_memory_name = "yelt-kernel-memory";

}  // namespace

bool in_kernel_memory(const void* address) {
  if (address == nullptr) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) != 2) continue;
    // The range end is exclusive and the first matching line decides; a null address or one in no
    // listed range answers false.
    if (at >= from && at < to) return line.find(kernel_memory_name) != std::string::npos;
  }
  return false;
}

}  // namespace asiohost
