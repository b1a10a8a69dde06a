#pragma once
// One machine host per root: an exclusive lock on a file in the root's host
// folder (owner-only), held for the host's life and let go by the system
// when the host dies, so a socket found while holding it was left by a dead
// host and is removed.

#include <filesystem>
#include <optional>
#include <string>

namespace sim::host {

class host_lock {
 public:
  // Nothing, and why, when another host holds the root or the folder cannot be made.
  static std::optional<host_lock> take(const std::filesystem::path& root, std::string& error);
  host_lock(host_lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  host_lock& operator=(host_lock&&) = delete;
  ~host_lock();

 private:
  explicit host_lock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace sim::host
