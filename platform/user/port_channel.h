#pragma once
// One end of a device-port connection: whole messages sent and received
// over a Unix stream socket, with file descriptors travelling beside a
// message (the memory of a mapped view). The socket of a machine lives
// under its root; a path longer than a socket address holds is reached
// through the folder's descriptor, so any root works.
//
// Threads: send is safe from any thread (one lock keeps messages whole);
// receive is for one reader thread; shut_down from any thread wakes it.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

#include "platform/user/port_wire.h"

namespace user {

// The machine host's folder and socket under a machine root.
std::filesystem::path host_folder(const std::filesystem::path& root);
std::filesystem::path host_socket_path(const std::filesystem::path& root);

// A connected socket to path, or -1.
int connect_unix_socket(const std::filesystem::path& path);
// A listening socket at path with owner-only access, or -1 (errno kept).
int listen_unix_socket(const std::filesystem::path& path);

class port_channel {
 public:
  explicit port_channel(int fd);  // takes the socket
  ~port_channel();
  port_channel(const port_channel&) = delete;
  port_channel& operator=(const port_channel&) = delete;

  // False once the peer is gone.
  bool send(std::span<const std::uint8_t> message, std::span<const int> fds = {});

  enum class result { message, closed, malformed };
  // Reads one message with the descriptors that came with it (the caller
  // owns them). A header that does not decode is malformed.
  result receive(wire::header& h, std::vector<std::uint8_t>& body, std::vector<int>& fds);

  void shut_down();
  int fd() const { return fd_; }

 private:
  bool read_exactly(std::uint8_t* to, std::size_t bytes, std::vector<int>& fds, bool& truncated);

  int fd_;
  std::mutex send_mutex_;
};

}  // namespace user
