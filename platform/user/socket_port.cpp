/*
 * Carries device-port calls to a machine host over a Unix socket. round_trip files a call record
 * under a fresh id in the connection's table, sends the encoded request and waits on the
 * connection's condition variable until that connection's reader thread marks the record finished.
 * The reader maps any views an answer carries before it wakes the caller. Each connection gets an
 * epoch that is packed into the top bits of the kernel files it hands out, so a file from an
 * earlier host is refused. Interface notices are queued by the reader and passed to watchers on a
 * separate notice thread.
 */
#include "platform/user/socket_port.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "common/status.h"
#include "platform/core/machine_root.h"
#include "platform/core/process.h"
#include "platform/objects/shared_object.h"
#include "platform/user/port_channel.h"

namespace user {
namespace {

// Size of the low reservation, 64 MiB.
constexpr std::uint32_t reserved_bytes = 64u << 20;
// The wire carries view addresses as 32-bit values, so the whole range must end at or below this
// bound.
constexpr std::uintptr_t four_gib = std::uintptr_t{1} << 32;
// Kernel files handed out carry the connection's epoch above the host's number.
constexpr int epoch_shift = 40;
// Low 40 bits hold the host's number: epoch 2 with host file 7 becomes (2 << 40) | 7.
constexpr std::uint64_t host_file_mask = (std::uint64_t{1} << epoch_shift) - 1;

// A range of address space below 4 GiB that nothing else will take.
bool reserve_low_range(std::uint32_t& base, std::uint32_t size) {
  // PROT_NONE with MAP_NORESERVE only claims address space. The check after the call still rejects
  // a range whose end passes 4 GiB.
  void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED) return false;
  if (reinterpret_cast<std::uintptr_t>(p) + size > four_gib) {
    ::munmap(p, size);
    return false;
  }
  // The cast keeps every bit, because the end was just checked to be at or below 4 GiB.
  base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
  return true;
}

// Looks the handle up in the calling process's table and answers the event's index and serial. A
// null process, meaning the query named no pending call, is reported as an invalid handle.
std::uint32_t event_identity_of(platform::simulated_process* process, std::uint32_t h, std::uint32_t& index,
                                std::uint32_t& serial) {
  if (process == nullptr) return common::status_invalid_handle;
  auto object = process->handles().get(h);
  if (!object) return common::status_invalid_handle;
  auto shared = std::dynamic_pointer_cast<platform::objects::shared_object>(object);
  if (!shared || shared->kind() != platform::objects::object_kind::event) return common::status_object_type_mismatch;
  index = shared->index();
  serial = shared->serial();
  return common::status_success;
}

}  // namespace

// Lives on the stack of round_trip. The reader or finish_calls sets finished under the
// connection's lock; when finish_calls does it, answer stays empty.
struct socket_port::call {
  platform::simulated_process* process = nullptr;
  bool finished = false;
  std::optional<wire::answer> answer;
};

struct socket_port::connection {
  connection(int fd, std::uint64_t e, std::uint32_t base, std::uint32_t size)
      : channel(fd), epoch(e), range_base(base), range_size(size) {}
  port_channel channel;
  // Stamped into the top bits of every kernel file opened through this connection, so
  // connection_of can refuse files of another connection.
  const std::uint64_t epoch;
  // The low range its host places views in, and the views it placed that
  // are still mapped (address → bytes); only its reader touches them.
  const std::uint32_t range_base;
  const std::uint32_t range_size;
  std::map<std::uint32_t, std::uint32_t> views;
  std::mutex mutex;
  std::condition_variable answered;
  // Maps request id to the caller's record. An entry leaves when it is answered or when the
  // connection dies.
  std::map<std::uint64_t, call*> calls;
  std::uint64_t next_id = 1;
  // Set only by finish_calls. live_connection treats a dead connection as absent, and round_trip
  // registers no call on it.
  bool dead = false;
  // Whether the host has been asked to send interface notices on this connection.
  bool watching = false;
  std::thread reader;
};

socket_port::socket_port(std::filesystem::path socket_path) : socket_path_(std::move(socket_path)) {}

// Disconnecting first stops the reader, so no notice is queued after the notice thread is told to
// stop.
socket_port::~socket_port() {
  disconnect();
  {
    std::lock_guard lock(notice_mutex_);
    stopping_ = true;
  }
  notice_ready_.notify_all();
  if (notice_thread_.joinable()) notice_thread_.join();
  if (range_base_ != 0) ::munmap(reinterpret_cast<void*>(std::uintptr_t{range_base_}), range_size_);
}

// Double-checked: a cheap look under mutex_, then a second look under connect_mutex_. Only one
// thread replaces a dead connection; the others return the one it made.
std::shared_ptr<socket_port::connection> socket_port::live_connection(bool connect_if_needed) {
  auto current = [&]() -> std::shared_ptr<connection> {
    std::lock_guard lock(mutex_);
    if (!connection_) return nullptr;
    std::lock_guard inner(connection_->mutex);
    return connection_->dead ? nullptr : connection_;
  };
  // Fast path: a live connection, or a caller that must not connect.
  if (auto link = current(); link || !connect_if_needed) return link;
  // One thread connects at a time; the others find its connection.
  std::lock_guard connecting(connect_mutex_);
  if (auto link = current()) return link;
  std::shared_ptr<connection> old;
  {
    std::lock_guard lock(mutex_);
    if (disconnected_) return nullptr;
    // The port holds no connection while a new one is set up.
    old = std::move(connection_);
  }
  if (old && old->reader.joinable()) old->reader.join();  // it has seen the end and stops
  // Views of an earlier host that are still mapped stay where they are
  // (this process may still use them): a new host gets a fresh range.
  if (old && !old->views.empty()) retire_range(*old);
  const int fd = connect_unix_socket(socket_path_);
  if (fd < 0) return nullptr;
  // A range is reserved once and reused across connections until retire_range clears range_base_.
  // If the reservation fails the base stays 0, and inside() then rejects every view.
  if (range_base_ == 0 && reserve_low_range(range_base_, reserved_bytes)) range_size_ = reserved_bytes;
  // next_epoch_ is only touched under connect_mutex_, so each connection gets a distinct epoch.
  auto link = std::make_shared<connection>(fd, next_epoch_++, range_base_, range_size_);
  {
    std::lock_guard lock(mutex_);
    // Carries watchers over to the new host: a connection made while watchers exist asks for
    // notices right after its hello.
    link->watching = !watchers_.empty();
  }
  // The reader must run before hello, because round_trip only returns once the reader delivers the
  // answer.
  link->reader = std::thread([this, link] { read_answers(link); });

  // Hello tells the host which low range it may place views in.
  wire::request hello;
  hello.call = wire::kind::hello;
  hello.range_base = range_base_;
  hello.range_size = range_size_;
  auto answer = round_trip(hello, link);
  // On a refused or lost hello, shutting the channel ends the reader, which finishes any calls;
  // connection_ stays empty.
  if (!answer || answer->status != common::status_success) {
    link->channel.shut_down();
    link->reader.join();
    return nullptr;
  }
  if (link->watching) {
    wire::request watch;
    watch.call = wire::kind::watch;
    round_trip(watch, link);
  }
  // Published only after hello (and watch) succeeded.
  std::lock_guard lock(mutex_);
  connection_ = link;
  return link;
}

// Gives the range back to the system except where views are still mapped,
// and forgets it, so the next connection reserves another.
void socket_port::retire_range(const connection& old) {
  // Walks the views in address order and unmaps the gaps between them. Example: range 0x10000000
  // of 0x4000000 bytes with one view 0x10001000 of 0x2000 bytes unmaps [0x10000000, 0x10001000)
  // and [0x10003000, 0x14000000).
  std::uint64_t from = old.range_base;
  const std::uint64_t end = std::uint64_t{old.range_base} + old.range_size;
  for (const auto& [address, bytes] : old.views) {
    if (address > from) ::munmap(reinterpret_cast<void*>(from), address - from);
    from = std::uint64_t{address} + bytes;
  }
  if (end > from) ::munmap(reinterpret_cast<void*>(from), end - from);
  // Zeroed so the next live_connection reserves a fresh range.
  range_base_ = 0;
  range_size_ = 0;
}

void socket_port::disconnect() {
  // Taking connect_mutex_ waits out a connect in progress. disconnected_ then makes every later
  // live_connection return null.
  std::lock_guard connecting(connect_mutex_);
  std::shared_ptr<connection> link;
  {
    std::lock_guard lock(mutex_);
    disconnected_ = true;
    link = std::move(connection_);
  }
  if (!link) return;
  // Shutting the channel makes the reader leave its loop and finish every pending call without an
  // answer.
  link->channel.shut_down();
  if (link->reader.joinable()) link->reader.join();
}

bool socket_port::connect() { return live_connection(true) != nullptr; }

bool socket_port::connected() { return live_connection(false) != nullptr; }

std::optional<wire::answer> socket_port::round_trip(wire::request request,
                                                    const std::shared_ptr<connection>& via) {
  // via lets live_connection run hello and watch on a connection it has not published yet.
  std::shared_ptr<connection> link = via ? via : live_connection(true);
  if (!link) return std::nullopt;
  call pending;
  pending.process = &platform::current_process();
  {
    std::lock_guard lock(link->mutex);
    // Checked under the lock so no record is added after finish_calls has cleared the table.
    if (link->dead) return std::nullopt;
    request.id = link->next_id++;
    link->calls[request.id] = &pending;
  }
  const std::vector<std::uint8_t> message = wire::encode(request);
  // After a failed send, shutting the channel ends the reader, whose finish_calls wakes the wait
  // below. Without it this caller would wait for good.
  if (!link->channel.send(message)) link->channel.shut_down();
  std::unique_lock lock(link->mutex);
  link->answered.wait(lock, [&] { return pending.finished; });
  // The record stays in the table until it is finished, and this frame does not return before
  // that. The answer is empty when the connection died.
  return std::move(pending.answer);
}

void socket_port::read_answers(const std::shared_ptr<connection>& link) {
  wire::header h;
  std::vector<std::uint8_t> body;
  std::vector<int> fds;
  // Any malformed message or unknown kind breaks the loop and so ends the connection.
  while (link->channel.receive(h, body, fds) == port_channel::result::message) {
    if (h.message_kind == wire::kind::answer) {
      auto answer = wire::decode_answer(h, body);
      // Views are mapped before the caller is woken, so they are in place when the call returns. A
      // bad view set ends the connection.
      if (!answer || !apply_views(*link, *answer, fds)) break;
      std::lock_guard lock(link->mutex);
      auto found = link->calls.find(h.id);
      // An answer whose id has no pending call is dropped.
      if (found == link->calls.end()) continue;
      found->second->answer = std::move(answer);
      found->second->finished = true;
      link->calls.erase(found);
      link->answered.notify_all();
    } else if (h.message_kind == wire::kind::interface_notice) {
      auto notice = wire::decode_notice(h, body);
      if (!notice) break;
      {
        std::lock_guard lock(notice_mutex_);
        notices_.push_back(notice->change);
      }
      notice_ready_.notify_one();
    } else if (h.message_kind == wire::kind::event_query) {
      auto query = wire::decode_event_query(h, body);
      if (!query) break;
      wire::event_identity identity;
      identity.id = query->id;
      platform::simulated_process* process = nullptr;
      {
        std::lock_guard lock(link->mutex);
        auto found = link->calls.find(query->id);
        if (found != link->calls.end()) process = found->second->process;
      }
      identity.status = event_identity_of(process, query->handle, identity.index, identity.serial);
      link->channel.send(wire::encode(identity));
    } else {
      break;
    }
    // Descriptors carried by any message besides an answer's views are closed; apply_views empties
    // the list on success.
    for (int fd : fds) ::close(fd);
    fds.clear();
  }
  for (int fd : fds) ::close(fd);
  // Shut down before finish_calls so sends on this connection fail from here on.
  link->channel.shut_down();
  finish_calls(*link);
}

void socket_port::finish_calls(connection& link) {
  std::lock_guard lock(link.mutex);
  link.dead = true;
  // Marked finished with no answer, so every waiting round_trip returns nothing.
  for (auto& [id, pending] : link.calls) pending->finished = true;
  link.calls.clear();
  link.answered.notify_all();
}

// Maps each new view at its address inside the connection's range and gives
// unmapped ones back to the reservation. Descriptors are consumed in order.
// A view may land only on free room of the range, never on a view that is
// still mapped.
bool socket_port::apply_views(connection& link, const wire::answer& answer, std::vector<int>& fds) {
  // Descriptors pair with the mapped views by index.
  if (answer.mapped.size() != fds.size()) return false;
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192.
  auto pages = [&](std::uint32_t size) { return (std::uint64_t{size} + page - 1) / page * page; };
  // The view's page-rounded extent must lie wholly in a reserved range, start on a page boundary
  // and have a nonzero size.
  auto inside = [&](const wire::view& v) {
    const std::uint64_t end = std::uint64_t{v.address} + pages(v.size);
    return link.range_base != 0 && v.size != 0 && v.address >= link.range_base &&
           end <= std::uint64_t{link.range_base} + link.range_size && v.address % page == 0;
  };
  // lower_bound finds the first view at or after the address. It must start at or after the new
  // view's end, and the view before must end at or before its start. Example: a view at 0x10000000
  // of 0x2000 bytes rules out one at 0x10001000.
  auto free_room = [&](const wire::view& v) {
    auto after = link.views.lower_bound(v.address);
    if (after != link.views.end() && after->first < std::uint64_t{v.address} + pages(v.size)) return false;
    if (after == link.views.begin()) return true;
    const auto before = std::prev(after);
    return std::uint64_t{before->first} + before->second <= v.address;
  };
  for (std::size_t i = 0; i < answer.mapped.size(); ++i) {
    const wire::view& v = answer.mapped[i];
    if (!inside(v) || !free_room(v)) return false;
    void* want = reinterpret_cast<void*>(std::uintptr_t{v.address});
    // MAP_FIXED replaces the PROT_NONE reservation at that spot. The mapping outlives the
    // descriptor closed next.
    void* p = ::mmap(want, v.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fds[i], 0);
    ::close(fds[i]);
    // Marked -1 so read_answers, which closes what is left after a failure, does not close it
    // again.
    fds[i] = -1;
    if (p != want) return false;
    // Recorded page-rounded, the length free_room, retire_range and unmapping go by.
    link.views[v.address] = static_cast<std::uint32_t>(pages(v.size));
  }
  fds.clear();
  // An unmapped view is replaced by a fresh PROT_NONE reservation, so its room returns to the
  // range rather than to the system.
  for (const wire::view& v : answer.unmapped) {
    if (!inside(v)) return false;
    auto found = link.views.find(v.address);
    if (found == link.views.end()) continue;  // its room is reserved already
    ::mmap(reinterpret_cast<void*>(std::uintptr_t{v.address}), found->second, PROT_NONE,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    link.views.erase(found);
  }
  return true;
}

// Delivers one notice at a time. notice_mutex_ is released while watchers run, and the watchers
// are copied under mutex_, so a watcher may watch or unwatch from its callback. A watcher removed
// after the copy still gets that notice.
void socket_port::run_notices() {
  std::unique_lock lock(notice_mutex_);
  for (;;) {
    notice_ready_.wait(lock, [&] { return stopping_ || !notices_.empty(); });
    // Checked before the queue, so notices still queued at shutdown are dropped.
    if (stopping_) return;
    const interface_change change = notices_.front();
    notices_.pop_front();
    lock.unlock();
    std::vector<interface_watcher> watchers;
    {
      std::lock_guard port_lock(mutex_);
      for (const auto& [id, watcher] : watchers_) watchers.push_back(watcher);
    }
    for (const auto& watcher : watchers) watcher(change);
    lock.lock();
  }
}

std::shared_ptr<socket_port::connection> socket_port::connection_of(kernel_file file, std::uint64_t& host_file) {
  // Example: file (3 << 40) | 9 yields host file 9, and it is accepted only while the live
  // connection has epoch 3. After a new host arrives, callers report the device removed.
  host_file = file & host_file_mask;
  auto link = live_connection(false);
  if (!link || link->epoch != file >> epoch_shift) return nullptr;
  return link;
}

std::optional<std::string> socket_port::control(const std::string& command, std::uint32_t* status) {
  wire::request r;
  r.call = wire::kind::control;
  r.text = command;
  auto answer = round_trip(r);
  if (!answer) return std::nullopt;
  // status is left untouched when no host answered.
  if (status != nullptr) *status = answer->status;
  return answer->text;
}

std::vector<device_record> socket_port::devices() {
  wire::request r;
  r.call = wire::kind::devices;
  auto answer = round_trip(r);
  if (!answer) return {};
  return std::move(answer->devices);
}

std::uint32_t socket_port::open(std::uint32_t process_id, const std::string& path, kernel_file* file) {
  if (file == nullptr) return common::status_invalid_parameter;
  *file = 0;
  wire::request r;
  r.call = wire::kind::open;
  r.process = process_id;
  r.text = path;
  // The connection is fetched first so the file is stamped with the epoch of the connection that
  // carried the open.
  auto link = live_connection(true);
  auto answer = round_trip(r, link);
  if (!answer) return common::status_object_name_not_found;
  // A zero value leaves the file at 0.
  if (answer->value != 0) *file = (link->epoch << epoch_shift) | (answer->value & host_file_mask);
  return answer->status;
}

std::uint32_t socket_port::open_pin(std::uint32_t process_id, kernel_file filter,
                                    const std::vector<std::uint8_t>& create, kernel_file* pin) {
  if (pin == nullptr) return common::status_invalid_parameter;
  *pin = 0;
  wire::request r;
  r.call = wire::kind::open_pin;
  r.process = process_id;
  r.first = create;
  auto link = connection_of(filter, r.file);
  if (!link) return common::status_device_removed;
  auto answer = round_trip(r, link);
  if (!answer) return common::status_device_removed;
  if (answer->value != 0) *pin = (link->epoch << epoch_shift) | (answer->value & host_file_mask);
  return answer->status;
}

std::uint32_t socket_port::io_control(kernel_file file, std::uint32_t code, const std::vector<std::uint8_t>& input,
                                      std::vector<std::uint8_t>& output, std::uint32_t* information) {
  if (information != nullptr) *information = 0;
  wire::request r;
  r.call = wire::kind::io_control;
  r.code = code;
  r.first = input;
  // output's current bytes go to the host as the second buffer and are replaced by the host's
  // first buffer.
  r.second = output;
  auto link = connection_of(file, r.file);
  if (!link) return common::status_device_removed;
  auto answer = round_trip(std::move(r), link);
  if (!answer) return common::status_device_removed;
  if (information != nullptr) *information = answer->information;
  output = std::move(answer->first);
  return answer->status;
}

std::uint32_t socket_port::submit_frame(kernel_file pin, std::uint32_t code, const std::vector<std::uint8_t>& header,
                                        const std::vector<std::uint8_t>& data, std::uint64_t* token) {
  if (token == nullptr) return common::status_invalid_parameter;
  *token = 0;
  wire::request r;
  r.call = wire::kind::submit_frame;
  r.code = code;
  r.first = header;
  r.second = data;
  auto link = connection_of(pin, r.file);
  if (!link) return common::status_device_removed;
  auto answer = round_trip(std::move(r), link);
  if (!answer) return common::status_device_removed;
  *token = answer->value;
  return answer->status;
}

std::uint32_t socket_port::collect_frame(kernel_file pin, std::uint64_t token, std::vector<std::uint8_t>& header,
                                         std::vector<std::uint8_t>& data) {
  wire::request r;
  r.call = wire::kind::collect_frame;
  r.token = token;
  auto link = connection_of(pin, r.file);
  if (!link) return common::status_device_removed;
  auto answer = round_trip(r, link);
  if (!answer) return common::status_device_removed;
  header = std::move(answer->first);
  data = std::move(answer->second);
  return answer->status;
}

std::uint32_t socket_port::close(kernel_file file) {
  wire::request r;
  r.call = wire::kind::close;
  auto link = connection_of(file, r.file);
  if (!link) return common::status_success;  // the host that held it closed it
  auto answer = round_trip(r, link);
  // A host that vanished mid-call also counts as closed.
  return answer ? answer->status : common::status_success;
}

std::uint32_t socket_port::uninstall_device(const std::string& instance_id) {
  wire::request r;
  r.call = wire::kind::uninstall_device;
  r.text = instance_id;
  auto answer = round_trip(r);
  return answer ? answer->status : common::status_no_such_device;
}

std::uint32_t socket_port::install_driver(const std::string& instance_id, const std::string& service) {
  wire::request r;
  r.call = wire::kind::install_driver;
  r.text = instance_id;
  // The service name travels as the bytes of the first buffer.
  r.first.assign(service.begin(), service.end());
  auto answer = round_trip(r);
  return answer ? answer->status : common::status_no_such_device;
}

std::uint64_t socket_port::watch_interfaces(interface_watcher watcher) {
  std::uint64_t id = 0;
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    id = next_watch_++;
    first = watchers_.empty();
    // The notice thread starts with the first watcher and runs until the port is destroyed.
    if (!notice_thread_.joinable()) notice_thread_ = std::thread([this] { run_notices(); });
    watchers_.emplace(id, std::move(watcher));
  }
  // Only the first watcher asks the host for notices. Connections made later ask in
  // live_connection.
  if (first) {
    if (auto link = live_connection(true)) {
      bool send = false;
      {
        std::lock_guard lock(link->mutex);
        // Flipped under the connection's lock, so one watch request goes per connection even when
        // live_connection races with this.
        send = !link->watching;
        link->watching = true;
      }
      if (send) {
        wire::request r;
        r.call = wire::kind::watch;
        round_trip(r, link);
      }
    }
  }
  return id;
}

void socket_port::unwatch_interfaces(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // The host is not told; with no watchers left, notices reach no one.
  watchers_.erase(id);
}

void socket_port::close_process(std::uint32_t process_id) {
  // Never connects: a host that is not running holds nothing for the process.
  auto link = live_connection(false);
  if (!link) return;
  wire::request r;
  r.call = wire::kind::close_process;
  r.process = process_id;
  round_trip(r, link);
}

namespace {

std::mutex& ports_mutex() {
  // Heap-allocated and never destroyed, so exit handlers and late threads can still lock it.
  static auto* mutex = new std::mutex();
  return *mutex;
}
// Kept for the life of the process: handles of any thread may name them.
std::map<std::filesystem::path, std::unique_ptr<socket_port>>& ports() {
  static auto* ports = new std::map<std::filesystem::path, std::unique_ptr<socket_port>>();
  return *ports;
}

// At exit each port's connection ends and its reader is joined.
void disconnect_ports() {
  // Runs as an exit handler registered by host_port_of_current_machine.
  std::lock_guard lock(ports_mutex());
  for (auto& [root, port] : ports()) port->disconnect();
}

}  // namespace

socket_port* host_port_of_current_machine() {
  if (!platform::machine_is_set_up()) return nullptr;
  const std::filesystem::path root = platform::machine_root();
  std::lock_guard lock(ports_mutex());
  // operator[] inserts an empty entry for a new root, which is filled below.
  auto& port = ports()[root];
  if (!port) {
    // Size 1 right after an insertion means the first port ever, so the exit handler is registered
    // once.
    if (ports().size() == 1) std::atexit(disconnect_ports);
    port = std::make_unique<socket_port>(host_socket_path(root));
  }
  return port.get();
}

}  // namespace user
