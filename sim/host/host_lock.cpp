/*
 * Takes the root's single-host lock: it makes the owner-only host folder, opens the lock file and
 * takes a non-blocking exclusive flock, returning the descriptor inside a host_lock, or nothing
 * with a message.
 */
#include "sim/host/host_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/user/port_channel.h"

namespace sim::host {

std::optional<host_lock> host_lock::take(const std::filesystem::path& root, std::string& error) {
  const std::filesystem::path folder = user::host_folder(root);
  // An existing folder is accepted, and chmod then sets owner-only mode on it whatever mode it
  // had.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + folder.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  ::chmod(folder.c_str(), 0700);
  const std::filesystem::path file = folder / "machinehost.lock";
  // O_CLOEXEC keeps child programs from inheriting the descriptor, which would keep the lock held
  // after this host dies.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    error = "another machine host serves " + root.string();
    return std::nullopt;
  }
  // Ours now: a socket still there belongs to a host that died.
  std::error_code ignored;
  std::filesystem::remove(user::host_socket_path(root), ignored);
  return host_lock(fd);
}

host_lock::~host_lock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace sim::host
