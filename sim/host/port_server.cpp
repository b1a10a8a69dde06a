/*
 * Accepts clients on the host's listening socket. One accept thread polls, accepts, turns away any
 * peer whose user differs from the host's effective user, and gives each accepted socket a
 * host_connection sharing the device port and control handler. Connections sit in connections_
 * under mutex_; finished ones are reaped on idle polls. stop joins the accept thread before taking
 * the list, then ends each connection outside the lock.
 */
#include "sim/host/port_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim::host {

port_server::port_server(int listening, user::device_port& port, control_handler control)
    : listening_(listening), port_(port), control_(std::move(control)) {}

port_server::~port_server() {
  stop();
  ::close(listening_);
}

// Called once; the destructor's stop joins this thread.
void port_server::start() { acceptor_ = std::thread([this] { accept_loop(); }); }

void port_server::accept_loop() {
  while (!stopping_.load()) {
    pollfd waiting{listening_, POLLIN, 0};
    // Wakes now and then to see stop and to drop ended connections.
    if (::poll(&waiting, 1, 100) <= 0) {
      reap_finished();
      continue;
    }
    const int socket = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    const auto who = peer_of(socket);
    // A peer whose credentials cannot be read counts as refused, like one of another user.
    if (!who || who->uid != ::geteuid()) {
      refused_.fetch_add(1);
      ::close(socket);
      continue;
    }
    auto connection = std::make_shared<host_connection>(socket, *who, port_, control_);
    connection->start();
    std::lock_guard lock(mutex_);
    connections_.push_back(std::move(connection));
  }
}

void port_server::reap_finished() {
  std::vector<std::shared_ptr<host_connection>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->finished()) {
        ended.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  ended.clear();  // joins their readers outside the lock
}

void port_server::stop() {
  stopping_.store(true);
  // The acceptor is joined before the list is swapped out, so no connection is added after.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::shared_ptr<host_connection>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(connections_);
  }
  for (auto& connection : all) connection->stop();
  all.clear();
}

std::size_t port_server::connection_count() {
  std::lock_guard lock(mutex_);
  std::size_t live = 0;
  for (const auto& connection : connections_) live += connection->finished() ? 0 : 1;
  return live;
}

void port_server::for_each_connection(const std::function<void(host_connection&)>& fn) {
  std::vector<std::shared_ptr<host_connection>> all;
  {
    std::lock_guard lock(mutex_);
    all = connections_;
  }
  for (auto& connection : all) fn(*connection);
}

}  // namespace sim::host
