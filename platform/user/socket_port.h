#pragma once
// The device port of a program that does not host its machine: every call
// goes over the Unix socket of the root's machine host and comes back with
// the host's statuses, counts and bytes unchanged. Without a running host
// the machine has no devices. Views that the kernel maps into this process
// land in a low range reserved when the port connects, at the address the
// kernel chose, before the call returns. Views of a host that went away
// stay mapped where they are (this process may still use them): a
// connection to a new host gets a range of its own while any of them is
// left.
//
// Threads: any number of threads may have calls in flight at once; one
// reader thread per connection hands answers to their callers and answers
// the host's event queries; interface notices run on a notice thread.
// Locks: the port's lock guards the connection and the watchers; it is
// never held while a call waits or a watcher runs.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/user/device_port.h"
#include "platform/user/port_wire.h"

namespace user {

class socket_port final : public device_port {
 public:
  explicit socket_port(std::filesystem::path socket_path);
  ~socket_port() override;
  socket_port(const socket_port&) = delete;
  socket_port& operator=(const socket_port&) = delete;

  // Connects when not connected; false when no host answers.
  bool connect();
  bool connected();
  // Ends the connection and joins its reader; the port connects no more.
  void disconnect();
  // The low range that the kernel's views land in now (0 before the first connection).
  std::uint32_t reserved_base() const { return range_base_; }
  std::uint32_t reserved_size() const { return range_size_; }

  // Sends a control command to the host; answers its text, nothing without a host.
  std::optional<std::string> control(const std::string& command, std::uint32_t* status = nullptr);

  std::vector<device_record> devices() override;
  std::uint32_t open(std::uint32_t process_id, const std::string& path, kernel_file* file) override;
  std::uint32_t open_pin(std::uint32_t process_id, kernel_file filter, const std::vector<std::uint8_t>& create,
                         kernel_file* pin) override;
  std::uint32_t io_control(kernel_file file, std::uint32_t code, const std::vector<std::uint8_t>& input,
                           std::vector<std::uint8_t>& output, std::uint32_t* information) override;
  std::uint32_t submit_frame(kernel_file pin, std::uint32_t code, const std::vector<std::uint8_t>& header,
                             const std::vector<std::uint8_t>& data, std::uint64_t* token) override;
  std::uint32_t collect_frame(kernel_file pin, std::uint64_t token, std::vector<std::uint8_t>& header,
                              std::vector<std::uint8_t>& data) override;
  std::uint32_t close(kernel_file file) override;
  std::uint32_t uninstall_device(const std::string& instance_id) override;
  std::uint32_t install_driver(const std::string& instance_id, const std::string& service) override;
  std::uint64_t watch_interfaces(interface_watcher watcher) override;
  void unwatch_interfaces(std::uint64_t id) override;
  void close_process(std::uint32_t process_id) override;

 private:
  struct connection;
  struct call;

  std::shared_ptr<connection> live_connection(bool connect_if_needed);
  // Nothing when there is no host or it went away during the call.
  std::optional<wire::answer> round_trip(wire::request request, const std::shared_ptr<connection>& via = nullptr);
  // The connection a file was opened on, and the host's number for it.
  std::shared_ptr<connection> connection_of(kernel_file file, std::uint64_t& host_file);
  void read_answers(const std::shared_ptr<connection>& link);
  void finish_calls(connection& link);
  bool apply_views(connection& link, const wire::answer& answer, std::vector<int>& fds);
  void retire_range(const connection& old);
  void run_notices();

  const std::filesystem::path socket_path_;
  std::uint32_t range_base_ = 0;
  std::uint32_t range_size_ = 0;

  std::mutex connect_mutex_;  // before mutex_
  std::mutex mutex_;
  std::shared_ptr<connection> connection_;
  bool disconnected_ = false;
  std::uint64_t next_epoch_ = 1;
  std::map<std::uint64_t, interface_watcher> watchers_;
  std::uint64_t next_watch_ = 1;

  std::mutex notice_mutex_;
  std::condition_variable notice_ready_;
  std::deque<interface_change> notices_;
  bool stopping_ = false;
  std::thread notice_thread_;
};

// The socket port of the current machine root (made on first use, kept for
// the life of the process); null when no machine is set up.
socket_port* host_port_of_current_machine();

}  // namespace user
