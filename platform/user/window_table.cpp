#include "platform/user/window_table.h"

#include "platform/user/window_entry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/machine_root.h"
#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/objects/objects.h"
#include "platform/user/file_api.h"

namespace platform::user {
namespace {

namespace fs = std::filesystem;

constexpr const char* table_folder = "desktop";

// A window's queue file: the count of messages already taken, then the
// messages in posting order. Emptied when the last one is taken.
#pragma pack(push, 1)
struct message_record {
  std::uint32_t message;
  std::uint64_t wparam;
  std::int64_t lparam;
};
#pragma pack(pop)
constexpr off_t queue_header_bytes = sizeof(std::uint32_t);

struct queue_state {
  std::uint32_t taken = 0;
  std::uint32_t count = 0;  // whole records in the file
};

queue_state read_queue_state(int fd) {
  queue_state q;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < queue_header_bytes) return q;
  if (pread(fd, &q.taken, sizeof q.taken, 0) != sizeof q.taken) q.taken = 0;
  q.count = static_cast<std::uint32_t>((st.st_size - queue_header_bytes) / sizeof(message_record));
  if (q.taken > q.count) q.taken = q.count;
  return q;
}

off_t record_offset(std::uint32_t index) { return queue_header_bytes + off_t{index} * off_t{sizeof(message_record)}; }

using entry = window_entry;

fs::path folder() { return platform::machine_path(table_folder); }
fs::path entry_file(window_handle w) { return folder() / (std::to_string(w) + ".window"); }
fs::path queue_file(window_handle w) { return folder() / (std::to_string(w) + ".queue"); }
std::string event_name(window_handle w) { return "window_table::" + std::to_string(w) + "::posted"; }

// Field 22 of /proc/<pid>/stat, empty when the process does not exist.
std::string start_time_of(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return field;
  }
  return {};
}

// Runs body with an exclusive lock on the file (made when missing).
template <class Body>
bool with_locked_file(const fs::path& path, int flags, Body&& body) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  flock(fd, LOCK_EX);
  const bool done = body(fd);
  flock(fd, LOCK_UN);
  close(fd);
  return done;
}

std::optional<entry> read_entry(window_handle w) {
  std::ifstream in(entry_file(w), std::ios::binary);
  std::string text;
  char block[512];
  // Entries are short; a longer file is no entry of this table.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
    if (text.size() > 64 * 1024) return std::nullopt;
  }
  return parse_window_entry(text);
}

// This process's own windows: their events and the end actions that remove
// them with their simulated process.
struct own_window {
  handle posted_event = null_handle;
  simulated_process* process = nullptr;
  uint64_t end_action = 0;
  // The queue file held open to see it empty without a path walk; -1 when
  // it could not be opened.
  int queue_fd = -1;
};
std::mutex own_mutex;
// Never destroyed: a library's static window may be destroyed after this
// table during exit (an exit from inside Xlib's I/O error handler, for one).
std::map<window_handle, own_window>& own_windows() {
  static auto* const windows = new std::map<window_handle, own_window>;
  return *windows;
}

bool owner_alive(const entry& e) {
  if (e.pid != static_cast<long>(getpid())) return !e.start_time.empty() && start_time_of(e.pid) == e.start_time;
  // A window of this real process lives while its simulated process has not ended.
  return true;
}

void remove_files(window_handle w) {
  std::error_code ignored;
  fs::remove(entry_file(w), ignored);
  fs::remove(queue_file(w), ignored);
}

window_handle next_handle() {
  window_handle next = 0;
  with_locked_file(folder() / "next_window", O_RDWR | O_CREAT, [&](int fd) {
    std::uint32_t value = 0;
    if (pread(fd, &value, sizeof value, 0) != sizeof value) value = 0;
    next = value + 1;
    if (next == 0) next = 1;
    return pwrite(fd, &next, sizeof next, 0) == sizeof next;
  });
  return next;
}

}  // namespace

window_handle create_window(std::string_view class_name, std::string_view title) {
  simulated_process& process = current_process();
  const window_entry e{std::string(class_name), std::string(title), static_cast<long>(getpid()),
                       start_time_of(getpid()), process.id()};
  if (!fits_window_entry(e)) return 0;
  std::error_code error;
  fs::create_directories(folder(), error);
  const window_handle w = next_handle();
  if (w == 0) return 0;

  own_window own;
  if (objects::create_event(event_name(w), objects::event_reset::automatic, false, own.posted_event) !=
      common::status_success)
    return 0;
  // Written whole under a temporary name, so finders never read half an entry.
  const fs::path temporary = folder() / (std::to_string(w) + ".tmp");
  {
    std::ofstream out(temporary, std::ios::trunc | std::ios::binary);
    out << format_window_entry(e);
    if (!out.flush()) {
      close_handle(own.posted_event);
      return 0;
    }
  }
  fs::rename(temporary, entry_file(w), error);
  if (error) {
    close_handle(own.posted_event);
    return 0;
  }
  own.process = &process;
  own.end_action = process.add_end_action([w] { remove_files(w); });
  own.queue_fd = open(queue_file(w).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  std::lock_guard lock(own_mutex);
  own_windows()[w] = std::move(own);
  return w;
}

single_window create_single_window(std::string_view class_name, std::string_view title) {
  single_window answer;
  std::error_code error;
  fs::create_directories(folder(), error);
  // One finder-and-creator at a time across the machine's processes (and
  // this process's threads: each holds its own open file).
  with_locked_file(folder() / "single_window.lock", O_RDWR | O_CREAT, [&](int) {
    answer.existing = find_window(class_name, title);
    if (answer.existing == 0) answer.created = create_window(class_name, title);
    return true;
  });
  return answer;
}

void destroy_window(window_handle window) {
  own_window own;
  {
    std::lock_guard lock(own_mutex);
    auto found = own_windows().find(window);
    if (found == own_windows().end()) return;
    own = std::move(found->second);
    own_windows().erase(found);
  }
  remove_files(window);
  if (own.queue_fd >= 0) close(own.queue_fd);
  if (own.process != nullptr && own.end_action != 0) own.process->remove_end_action(own.end_action);
  // A loop waiting for this window wakes and finds it gone.
  objects::set_event(own.posted_event);
  close_handle(own.posted_event);
}

namespace {

// Calls visit(handle, entry) for each live window; removes the files of
// windows whose owner has ended.
template <class Visit>
void for_each_live_window(Visit&& visit) {
  std::error_code error;
  for (fs::directory_iterator it(folder(), error), end; !error && it != end; it.increment(error)) {
    const fs::path path = it->path();
    if (path.extension() != ".window") continue;
    const auto w = static_cast<window_handle>(std::strtoul(path.stem().c_str(), nullptr, 10));
    const auto e = read_entry(w);
    if (!e) continue;
    if (!owner_alive(*e)) {
      remove_files(w);
      continue;
    }
    visit(w, *e);
  }
}

}  // namespace

std::vector<window_handle> list_windows() {
  std::vector<window_handle> windows;
  for_each_live_window([&](window_handle w, const entry&) { windows.push_back(w); });
  std::sort(windows.begin(), windows.end());
  return windows;
}

std::filesystem::path window_table_folder() { return folder(); }

bool is_own_window(window_handle window) {
  std::lock_guard lock(own_mutex);
  return window != 0 && own_windows().count(window) != 0;
}

window_handle find_window(std::string_view class_name, std::string_view title) {
  window_handle found = 0;
  for_each_live_window([&](window_handle w, const entry& e) {
    if (e.class_name == class_name && e.title == title && (found == 0 || w < found)) found = w;
  });
  return found;
}

bool post_message(window_handle window, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
  const auto e = read_entry(window);
  handle posted = null_handle;
  if (!e || !owner_alive(*e) || objects::open_event(event_name(window), posted) != common::status_success) {
    ::user::set_last_error(common::error_invalid_window_handle);
    return false;
  }
  const message_record record{message, wparam, lparam};
  bool full = false;
  const bool queued = with_locked_file(queue_file(window), O_RDWR | O_CREAT, [&](int fd) {
    const queue_state q = read_queue_state(fd);
    full = q.count - q.taken >= posted_message_quota;
    if (full) return false;
    if (q.count == 0 && pwrite(fd, &q.taken, sizeof q.taken, 0) != sizeof q.taken) return false;
    return pwrite(fd, &record, sizeof record, record_offset(q.count)) == static_cast<ssize_t>(sizeof record);
  });
  if (queued) objects::set_event(posted);
  close_handle(posted);
  if (!queued) ::user::set_last_error(full ? common::error_not_enough_quota : common::error_gen_failure);
  return queued;
}

namespace {

// The oldest message of the window's queue file, taken out of it.
bool take_queued(window_handle window, posted_message& out) {
  bool taken = false;
  with_locked_file(queue_file(window), O_RDWR | O_CREAT, [&](int fd) {
    queue_state q = read_queue_state(fd);
    if (q.taken >= q.count) return true;
    message_record record{};
    if (pread(fd, &record, sizeof record, record_offset(q.taken)) != static_cast<ssize_t>(sizeof record)) return false;
    out = {record.message, record.wparam, record.lparam};
    taken = true;
    ++q.taken;
    if (q.taken == q.count) return ftruncate(fd, 0) == 0;
    return pwrite(fd, &q.taken, sizeof q.taken, 0) == sizeof q.taken;
  });
  return taken;
}

// False only when the window's queue surely holds nothing: its file, held
// open, is still the table's and empty (taking the last message empties it,
// a post writes before it sets the event). The window's loops poll often, and
// this costs them one call where a take opens, locks and reads the file.
// Own-window lock held.
bool may_hold_messages(window_handle window, own_window& own) {
  struct stat st {};
  if (own.queue_fd >= 0 && fstat(own.queue_fd, &st) == 0 && st.st_nlink > 0) return st.st_size > 0;
  // Removed behind the window's back: posts open the file by its name again.
  if (own.queue_fd >= 0) close(own.queue_fd);
  own.queue_fd = open(queue_file(window).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  return true;
}

}  // namespace

bool get_message(window_handle window, posted_message& out, std::uint32_t timeout_ms) {
  const int64_t deadline = the_clock().deadline_after_ms(timeout_ms);
  // A handle of this wait's own on the window's event: destroying the
  // window closes the window's handle, never the one waited on.
  handle posted = null_handle;
  struct closer {
    handle& h;
    ~closer() {
      if (h != null_handle) close_handle(h);
    }
  } close_at_end{posted};
  for (;;) {
    {
      std::lock_guard lock(own_mutex);
      const auto own = own_windows().find(window);
      if (own == own_windows().end()) {
        // Passes a destroy's wake-up on to any other loop of this window.
        if (posted != null_handle) objects::set_event(posted);
        return false;
      }
      if (may_hold_messages(window, own->second) && take_queued(window, out)) return true;
      // A poll never waits, so it needs no handle on the event: opening one
      // sweeps the named objects of ended processes on every poll.
      if (timeout_ms == 0) return false;
      if (posted == null_handle && objects::open_event(event_name(window), posted) != common::status_success)
        return false;
    }
    std::uint32_t wait_ms = infinite_ms;
    if (timeout_ms != infinite_ms) {
      const int64_t now = the_clock().now();
      if (now >= deadline) return false;
      wait_ms = static_cast<std::uint32_t>((deadline - now + ticks_per_ms - 1) / ticks_per_ms);
    }
    objects::wait_one(posted, wait_ms);
  }
}

bool restore_and_raise(window_handle window) { return post_message(window, wm_syscommand, sc_restore, 0); }

}  // namespace platform::user
