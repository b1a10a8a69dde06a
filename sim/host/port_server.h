#pragma once
// The machine host's listening socket: accepts client programs of the
// machine's user (others are turned away at once), gives each a
// host_connection over the one device port, and ends them all when the
// host stops, so their calls fail instead of hanging.
//
// Threads: one accept thread; the list of connections has its own lock,
// never held while a connection is ended.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/host/host_connection.h"

namespace sim::host {

class port_server {
 public:
  // listening: a listening socket (taken).
  port_server(int listening, user::device_port& port, control_handler control = {});
  ~port_server();
  port_server(const port_server&) = delete;
  port_server& operator=(const port_server&) = delete;

  void start();
  // Stops accepting and ends every connection, waiting for each to release
  // what its client held.
  void stop();

  // Connections whose clients are still there.
  std::size_t connection_count();
  // Calls fn for each live connection.
  void for_each_connection(const std::function<void(host_connection&)>& fn);
  std::size_t refused_count() const { return refused_.load(); }

 private:
  void accept_loop();
  void reap_finished();

  int listening_;
  user::device_port& port_;
  control_handler control_;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> refused_{0};
  std::mutex mutex_;
  std::vector<std::shared_ptr<host_connection>> connections_;
};

}  // namespace sim::host
