/*
 * Serves one client program over its socket. A reader thread decodes each message: answers to the
 * host's event queries wake the thread waiting in ask_event, and calls go onto a queue that a pool
 * of worker threads drains. While a worker serves a call, it publishes that call through a
 * thread-local pointer so kernel-side code can reach the answer being built. Each file the client
 * opens is recorded with the client process that opened it, and calls on a file first check that
 * record. When the reader's loop ends for any reason, it stops the workers, then releases the
 * watch, the files and the simulated process.
 */
#include "sim/host/host_connection.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>


#include "common/status.h"
#include "platform/objects/arena.h"
#include "sim/host/remote_client.h"

namespace sim::host {
namespace {

namespace wire = user::wire;

// A new worker starts only when no worker is idle, so with three busy workers a fourth call starts
// a fourth thread; past this count, calls wait in the queue.
constexpr std::size_t max_workers = 32;
// A client that stops reading does not hold the host's threads for long.
constexpr int send_timeout_seconds = 5;
constexpr auto event_query_timeout = std::chrono::seconds(5);

// Set only for the span of handle on a worker thread; null on every other thread and between
// calls.
thread_local host_connection::call_context* serving = nullptr;

}  // namespace

std::optional<peer> peer_of(int socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // SO_PEERCRED gives the credentials of the process that connected the socket; pairing its pid
  // with its start time tells it apart from a later process that reuses the pid.
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  peer who;
  who.pid = credentials.pid;
  who.uid = credentials.uid;
  who.start_time = platform::objects::process_start_time(credentials.pid);
  return who;
}

host_connection::call_context* host_connection::current_call() { return serving; }

host_connection::host_connection(int socket, peer who, user::device_port& port, control_handler control)
    : channel_(socket), who_(who), port_(port), control_(std::move(control)),
      process_("client " + std::to_string(who.pid)) {
  timeval timeout{send_timeout_seconds, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // Until the client names its range, nothing can be mapped into it (and
  // never into the host in its place).
  remote_ = std::make_shared<remote_client>(*this, 0, 0, who.pid);
  platform::kernel::attach_remote_process(process_, remote_);
}

host_connection::~host_connection() {
  stop();
  // Joining the reader also waits for the workers, since the reader joins them and releases
  // everything before it returns; only after that is the remote client taken off the process.
  if (reader_.joinable()) reader_.join();
  platform::kernel::attach_remote_process(process_, nullptr);
}

void host_connection::start() {
  reader_ = std::thread([this] { read_messages(); });
}

void host_connection::stop() { channel_.shut_down(); }

bool host_connection::finished() {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::size_t host_connection::open_files() {
  std::lock_guard lock(mutex_);
  return files_.size();
}

void host_connection::read_messages() {
  wire::header h;
  std::vector<std::uint8_t> body;
  std::vector<int> fds;
  while (channel_.receive(h, body, fds) == user::port_channel::result::message) {
    for (int fd : fds) ::close(fd);  // clients send none
    // An answer is stored only for a query still pending in queries_; an answer for an unknown or
    // finished id is dropped.
    if (h.message_kind == wire::kind::event_identity) {
      auto identity = wire::decode_event_identity(h, body);
      if (!identity) break;
      std::lock_guard lock(mutex_);
      auto found = queries_.find(identity->id);
      if (found != queries_.end()) found->second = identity;
      query_answered_.notify_all();
      continue;
    }
    auto request = wire::decode_request(h, body);
    if (!request) break;  // malformed: this client is dropped, the others go on
    const bool hello = request->call == wire::kind::hello;
    std::lock_guard lock(mutex_);
    // Both wrong orders end the connection: a first call that is not hello, or a second hello.
    if (said_hello_ == hello) break;  // hello first, and only once
    said_hello_ = true;
    queue_.push_back(std::move(*request));
    if (idle_workers_ == 0 && workers_.size() < max_workers)
      workers_.emplace_back([this] { run_worker(); });
    work_ready_.notify_one();
  }
  // The order matters: the socket is shut, stopping_ wakes any ask_event waiter, and the workers
  // are joined before release_everything, so no call still uses a file when the files are closed.
  channel_.shut_down();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    query_answered_.notify_all();
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  release_everything();
  std::lock_guard lock(mutex_);
  finished_ = true;
}

void host_connection::run_worker() {
  platform::process_scope scope(process_);
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_workers_;
    work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_workers_;
    // Queued calls are still served after stopping_ is set; a worker returns only once the queue
    // is empty.
    if (queue_.empty()) return;  // stopping
    wire::request request = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    serve(request);
    lock.lock();
  }
}

void host_connection::serve(const wire::request& request) {
  wire::answer answer;
  std::vector<int> fds;
  call_context context{this, request.id, &answer, &fds};
  serving = &context;
  handle(request, answer);
  serving = nullptr;
  answer.id = request.id;
  // Descriptors the kernel added to fds during the call travel with the answer and are then closed
  // on this side.
  channel_.send(wire::encode(answer), fds);
  for (int fd : fds) ::close(fd);
}

bool host_connection::owns(std::uint64_t file) {
  std::lock_guard lock(mutex_);
  return files_.count(file) != 0;
}

// Fills a in place: views that the kernel maps during the call are added to it.
void host_connection::handle(const wire::request& r, wire::answer& a) {
  auto adopt = [&](std::uint64_t file) {
    if (file == 0) return;
    std::lock_guard lock(mutex_);
    files_[file] = r.process;
  };
  switch (r.call) {
    case wire::kind::hello: {
      // Replaces the placeholder remote client made in the constructor with one covering the range
      // the client names.
      auto remote = std::make_shared<remote_client>(*this, r.range_base, r.range_size, who_.pid);
      platform::kernel::attach_remote_process(process_, remote);
      std::lock_guard lock(mutex_);
      remote_ = std::move(remote);
      break;
    }
    case wire::kind::devices:
      a.devices = port_.devices();
      break;
    case wire::kind::open:
      a.status = port_.open(process_.id(), r.text, &a.value);
      adopt(a.value);
      break;
    case wire::kind::open_pin:
      if (!owns(r.file)) {
        a.status = common::status_invalid_handle;
        break;
      }
      a.status = port_.open_pin(process_.id(), r.file, r.first, &a.value);
      adopt(a.value);
      break;
    case wire::kind::io_control:
      // a.first is filled from the request before the ownership check, so the answer carries it
      // even when the call is refused; it is then passed to io_control.
      a.first = r.second;
      if (!owns(r.file)) {
        a.status = common::status_invalid_handle;
        break;
      }
      a.status = port_.io_control(r.file, r.code, r.first, a.first, &a.information);
      break;
    case wire::kind::submit_frame:
      a.status = owns(r.file) ? port_.submit_frame(r.file, r.code, r.first, r.second, &a.value)
                              : common::status_invalid_handle;
      break;
    case wire::kind::collect_frame:
      a.status = owns(r.file) ? port_.collect_frame(r.file, r.token, a.first, a.second)
                              : common::status_invalid_handle;
      break;
    case wire::kind::close:
      if (!owns(r.file)) {
        a.status = common::status_invalid_handle;
        break;
      }
      a.status = port_.close(r.file);
      {
        std::lock_guard lock(mutex_);
        files_.erase(r.file);
      }
      break;
    case wire::kind::uninstall_device:
      a.status = port_.uninstall_device(r.text);
      break;
    case wire::kind::install_driver:
      a.status = port_.install_driver(r.text, std::string(r.first.begin(), r.first.end()));
      break;
    case wire::kind::watch: {
      std::lock_guard lock(mutex_);
      // A connection keeps at most one host watch, so later watch calls change nothing. The
      // callback holds only a weak pointer, so a notice after the connection is gone is dropped.
      if (watch_ != 0) break;
      watch_ = port_.watch_interfaces([weak = weak_from_this()](const user::interface_change& change) {
        if (auto self = weak.lock()) self->send_notice(change);
      });
      break;
    }
    case wire::kind::unwatch:
      break;  // the client keeps its own watchers; the host's watch lasts the connection
    case wire::kind::close_process: {
      // Files of one simulated process inside the client, newest first.
      std::vector<std::uint64_t> owned;
      {
        std::lock_guard lock(mutex_);
        for (const auto& [file, process] : files_)
          if (process == r.process) owned.push_back(file);
      }
      // Files are collected under the lock, then closed one by one in descending id order, with
      // the lock released around each port close.
      for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        port_.close(*it);
        std::lock_guard lock(mutex_);
        files_.erase(*it);
      }
      break;
    }
    case wire::kind::control: {
      if (!control_) {
        a.status = common::status_not_supported;
        break;
      }
      auto [status, text] = control_(r.text);
      a.status = status;
      a.text = std::move(text);
      break;
    }
    default:
      a.status = common::status_invalid_parameter;
      break;
  }
}

std::optional<wire::event_identity> host_connection::ask_event(std::uint64_t call, std::uint32_t handle) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return std::nullopt;
    queries_[call].reset();
  }
  if (!channel_.send(wire::encode(wire::event_query{call, handle}))) {
    std::lock_guard lock(mutex_);
    queries_.erase(call);
    return std::nullopt;
  }
  std::unique_lock lock(mutex_);
  // The wait ends at the answer, at teardown or after five seconds; in the last two cases the
  // entry is still empty and nothing is returned.
  query_answered_.wait_for(lock, event_query_timeout, [&] { return stopping_ || queries_[call].has_value(); });
  auto identity = queries_[call];
  queries_.erase(call);
  return identity;
}

void host_connection::send_notice(const user::interface_change& change) {
  // A failed notice send shuts the channel, which ends the reader loop and with it the whole
  // connection.
  if (!channel_.send(wire::encode(wire::notice{0, change}))) channel_.shut_down();
}

void host_connection::release_everything() {
  std::uint64_t watch = 0;
  {
    std::lock_guard lock(mutex_);
    // The watch id is taken and zeroed under the lock so that unwatch runs once and outside it.
    watch = watch_;
    watch_ = 0;
    files_.clear();
  }
  if (watch != 0) port_.unwatch_interfaces(watch);
  // As the client's handles would close when it ends: its files (pins
  // before filters), then its views and event references.
  port_.close_process(process_.id());
  process_.end();
}

}  // namespace sim::host
