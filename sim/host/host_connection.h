#pragma once
// One client program of the machine host: its socket, the simulated
// process that stands for it on the kernel side (its own files, views and
// event references), and the threads that serve its calls. A client names
// only kernel files it opened itself; when it goes (exit, crash or a
// malformed message) everything it held is closed as a handle close would.
//
// Threads: one reader thread decodes messages and queues calls; a small
// pool of workers (grown while every worker is busy, up to a limit) runs
// them, each acting for the client's process, so several threads of one
// client may have calls in flight. The connection's lock guards its files,
// queue and pending event queries; it is never held while the port runs.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/process.h"
#include "platform/user/device_port.h"
#include "platform/user/port_channel.h"
#include "platform/user/port_wire.h"

namespace sim::host {

// Who is on the other end of a socket, from the socket itself.
struct peer {
  pid_t pid = 0;
  uid_t uid = 0;
  std::uint64_t start_time = 0;  // the process's start, in clock ticks since boot
};
std::optional<peer> peer_of(int socket);

// Answers a control command: its status and its text.
using control_handler = std::function<std::pair<std::uint32_t, std::string>(const std::string& command)>;

class host_connection : public std::enable_shared_from_this<host_connection> {
 public:
  host_connection(int socket, peer who, user::device_port& port, control_handler control);
  // Ends the connection and waits for its threads.
  ~host_connection();
  host_connection(const host_connection&) = delete;
  host_connection& operator=(const host_connection&) = delete;

  void start();
  // Closes the socket; the reader then releases everything.
  void stop();
  // True once the reader has released everything.
  bool finished();
  const peer& who() const { return who_; }
  std::uint32_t process_id() const { return process_.id(); }
  std::size_t open_files();

  // The call a worker thread is serving: what the kernel's remote views
  // and event queries attach to (see remote_client).
  struct call_context {
    host_connection* connection = nullptr;
    std::uint64_t id = 0;
    user::wire::answer* answer = nullptr;
    std::vector<int>* fds = nullptr;  // descriptors sent with the answer
  };
  static call_context* current_call();
  // Asks the client which shared event a handle of the calling process
  // names; nothing when it does not answer.
  std::optional<user::wire::event_identity> ask_event(std::uint64_t call, std::uint32_t handle);

 private:
  friend class remote_client;
  void read_messages();
  void run_worker();
  void serve(const user::wire::request& request);
  void handle(const user::wire::request& request, user::wire::answer& answer);
  bool owns(std::uint64_t file);
  void release_everything();
  void send_notice(const user::interface_change& change);

  user::port_channel channel_;
  const peer who_;
  user::device_port& port_;
  control_handler control_;
  platform::simulated_process process_;
  std::shared_ptr<class remote_client> remote_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<user::wire::request> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_workers_ = 0;
  bool stopping_ = false;
  bool finished_ = false;
  bool said_hello_ = false;
  std::map<std::uint64_t, std::uint32_t> files_;  // host file → the client's process
  std::uint64_t watch_ = 0;
  // Event queries waiting for the client's answer, by call id.
  std::map<std::uint64_t, std::optional<user::wire::event_identity>> queries_;
  std::condition_variable query_answered_;
  std::thread reader_;
};

}  // namespace sim::host
