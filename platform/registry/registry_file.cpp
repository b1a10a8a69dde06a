/*
 * Locates the registry file under the machine root and reads, replaces and locks it. Every
 * function goes through registry_folder, so with no machine set up the file calls fail and the
 * lock is not held. Reading loops over read in 64 KiB chunks until end of file. Replacement is
 * handed to common::replace_file_safely. The lock is an exclusive flock on a file beside
 * registry.dat, held as long as the registry_lock object lives.
 */
#include "platform/registry/registry_file.h"

#include "common/safe_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/machine_root.h"

namespace platform::registry {
namespace {

// Empty unless a machine is set up: the registry never lands anywhere else.
std::filesystem::path registry_folder() {
  if (!machine_is_set_up()) return {};
  return machine_path("registry");
}

}  // namespace

std::filesystem::path registry_file_path() {
  const auto folder = registry_folder();
  return folder.empty() ? folder : folder / "registry.dat";
}

file_result read_registry_file(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const auto path = registry_file_path();
  if (path.empty()) return file_result::failed;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only ENOENT counts as missing, which lets the cache start from an empty tree; any other open
  // error is a failure.
  if (fd < 0) return errno == ENOENT ? file_result::missing : file_result::failed;
  std::uint8_t chunk[65536];
  file_result result = file_result::ok;
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // An interrupted read is retried. A real error ends the loop with failed, keeping the bytes
    // read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = file_result::failed;
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return result;
}

file_result replace_registry_file(const std::vector<std::uint8_t>& bytes) {
  const auto path = registry_file_path();
  if (path.empty()) return file_result::failed;
  return common::replace_file_safely(path, bytes.data(), bytes.size()) == 0 ? file_result::ok : file_result::failed;
}

registry_lock::registry_lock() {
  const auto folder = registry_folder();
  if (folder.empty()) return;
  std::error_code ec;
  // The folder is made here so that the first writer on a new machine can create the lock file; an
  // error is left for open to report.
  std::filesystem::create_directories(folder, ec);
  fd_ = ::open((folder / registry_lock_file_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  // Blocks until the lock is free and retries on EINTR. Closing the descriptor in the destructor
  // releases the lock.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

registry_lock::~registry_lock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform::registry
