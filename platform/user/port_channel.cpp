/*
 * Carries framed messages and file descriptors between processes over Unix stream sockets. Free
 * functions make the machine host's socket path, connect to it, or listen on it. port_channel owns
 * one connected socket. send writes a whole message under a lock and attaches any descriptors to
 * its first chunk. receive reads a fixed-size header, decodes it to learn the body length, reads
 * the body, and gathers every descriptor that arrived along the way.
 */
#include "platform/user/port_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace user {
namespace {

// This bounds both the descriptors one message may carry and the control buffer each read can
// accept.
constexpr std::size_t max_fds_per_read = 16;

// Runs op with a socket address for path: the path itself when it fits,
// else the path through a descriptor of its folder.
template <typename Op>
int with_address(const std::filesystem::path& path, Op op) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string text = path.string();
  int folder = -1;
  // sun_path must also hold the terminating NUL, so a path of exactly its size already does not
  // fit.
  if (text.size() >= sizeof address.sun_path) {
    folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;
    // The folder's descriptor stands in for the folder. For example, descriptor 7 gives
    // "/proc/self/fd/7/machinehost.socket".
    text = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
    if (text.size() >= sizeof address.sun_path) {
      ::close(folder);
      errno = ENAMETOOLONG;
      return -1;
    }
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int rc = op(reinterpret_cast<const sockaddr*>(&address), static_cast<socklen_t>(sizeof address));
  // errno from op is saved across closing the folder, so callers see why bind or connect failed.
  const int saved = errno;
  if (folder >= 0) ::close(folder);
  errno = saved;
  return rc;
}

}  // namespace

std::filesystem::path host_folder(const std::filesystem::path& root) { return root / "host"; }

std::filesystem::path host_socket_path(const std::filesystem::path& root) {
  return host_folder(root) / "machinehost.socket";
}

int connect_unix_socket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int rc = with_address(path, [&](const sockaddr* a, socklen_t n) { return ::connect(fd, a, n); });
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int listen_unix_socket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Created owner-only: no moment when others could connect. The socket's
  // file takes the socket's own mode (less the process's mask, which stays
  // as it is for the process's other threads).
  int rc = ::fchmod(fd, 0600);
  if (rc == 0) rc = with_address(path, [&](const sockaddr* a, socklen_t n) { return ::bind(fd, a, n); });
  // chmod sets the file to exactly 0600 whatever the process mask took away when it was created.
  if (rc == 0) rc = ::chmod(path.c_str(), 0600);
  // The backlog lets up to 64 pending connections wait for accept.
  if (rc == 0) rc = ::listen(fd, 64);
  if (rc != 0) {
    // errno is kept across the close so that listen_unix_socket's caller sees the failing step's
    // error.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

port_channel::port_channel(int fd) : fd_(fd) {}

port_channel::~port_channel() {
  if (fd_ >= 0) ::close(fd_);
}

bool port_channel::send(std::span<const std::uint8_t> message, std::span<const int> fds) {
  // The lock is held for the whole loop, so partial writes of two threads never interleave inside
  // one message.
  std::lock_guard lock(send_mutex_);
  std::size_t sent = 0;
  while (sent < message.size()) {
    iovec part{const_cast<std::uint8_t*>(message.data() + sent), message.size() - sent};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * max_fds_per_read)];
    // Descriptors ride only on the first chunk. Later chunks of a partly written message carry
    // bytes alone, so each descriptor is sent exactly once.
    if (sent == 0 && !fds.empty()) {
      // Too many descriptors fail the send before any byte is written, so the peer never sees half
      // a message.
      if (fds.size() > max_fds_per_read) return false;
      header.msg_control = control;
      header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* c = CMSG_FIRSTHDR(&header);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure instead of a signal that would end
    // the process.
    const ssize_t n = ::sendmsg(fd_, &header, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool port_channel::read_exactly(std::uint8_t* to, std::size_t bytes, std::vector<int>& fds, bool& truncated) {
  std::size_t got = 0;
  while (got < bytes) {
    iovec part{to + got, bytes - got};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * max_fds_per_read)];
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC marks each received descriptor close-on-exec as it arrives.
    const ssize_t n = ::recvmsg(fd_, &header, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the peer closed the stream, which is reported like an error.
    if (n <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The count comes from the control message length minus its header. For example, three
      // descriptors give (CMSG_LEN(12) - CMSG_LEN(0)) / 4 = 3.
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int received = -1;
        std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        fds.push_back(received);
      }
    }
    // Truncation means descriptors were dropped by the kernel; it is recorded here and judged once
    // the whole message has been read.
    if ((header.msg_flags & MSG_CTRUNC) != 0) truncated = true;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

port_channel::result port_channel::receive(wire::header& h, std::vector<std::uint8_t>& body, std::vector<int>& fds) {
  fds.clear();
  bool truncated = false;
  std::uint8_t head[wire::header_bytes];
  // Every failure closes the descriptors gathered so far, so the caller owns descriptors only when
  // a message is returned.
  auto fail = [&](result r) {
    for (int fd : fds) ::close(fd);
    fds.clear();
    return r;
  };
  if (!read_exactly(head, sizeof head, fds, truncated)) return fail(result::closed);
  const auto decoded = wire::decode_header(std::span<const std::uint8_t, wire::header_bytes>(head, sizeof head));
  // The header is decoded before the body is sized, so the body length has already been checked
  // against the limit when the buffer is resized.
  if (!decoded) return fail(result::malformed);
  h = *decoded;
  body.resize(h.body_length);
  if (!read_exactly(body.data(), body.size(), fds, truncated)) return fail(result::closed);
  // The body is read in full before a truncation is rejected, which leaves the stream at the next
  // message's header.
  if (truncated) return fail(result::malformed);
  return result::message;
}

// Shutting down both directions wakes a reader blocked in recvmsg with end of stream. The
// descriptor itself stays open until the channel is destroyed.
void port_channel::shut_down() { ::shutdown(fd_, SHUT_RDWR); }

}  // namespace user
