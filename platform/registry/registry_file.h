#pragma once
// The registry's file under the machine root: read as one snapshot, replaced
// atomically (temporary file, checked writes, flush, rename), and changed
// only under an exclusive lock that every process takes.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace platform::registry {

enum class file_result { ok, missing, failed };

std::filesystem::path registry_file_path();
// The writers' lock file beside the registry file; it also holds the change
// generation (see registry_cache.h).
inline constexpr const char* registry_lock_file_name = "registry.lock";

// Reads the whole file; missing when there is none yet.
file_result read_registry_file(std::vector<std::uint8_t>& bytes);
// Replaces the file with bytes so that readers see the old or the new
// contents, never a mix.
file_result replace_registry_file(const std::vector<std::uint8_t>& bytes);

// Holds the cross-process writer lock for its lifetime (flock on a lock file
// beside the registry file; threads of one process exclude each other too).
class registry_lock {
 public:
  registry_lock();
  ~registry_lock();
  registry_lock(const registry_lock&) = delete;
  registry_lock& operator=(const registry_lock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform::registry
