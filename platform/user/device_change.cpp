/*
 * Carries device-interface changes to windows through small files in the window table folder. A
 * registration is a 20-byte file named by a random nonzero id, holding a window and a category. A
 * notice is a file named by its lParam, holding the category followed by the interface path.
 * broadcast_device_change posts the general notice to every listed window and prunes old or
 * orphaned notices. It then writes one notice per matching registration before posting that
 * message, so the file exists when the receiver calls take_device_interface_notice, which reads
 * and deletes it. start_device_change_broadcast hooks the broadcast onto the device port's
 * interface watcher, guarded by one lock.
 */
#include "platform/user/device_change.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/user/device_port.h"
#include "platform/user/file_api.h"

namespace platform::user {
namespace {

namespace fs = std::filesystem;

// One registration on disk: the window and the category, 20 bytes.
#pragma pack(push, 1)
struct registration_record {
  std::uint32_t window;
  common::guid category;
};
#pragma pack(pop)
// Packing keeps the 4-byte window and 16-byte guid contiguous, so the record
// register_device_notification writes and the 20 bytes registrations() reads back match exactly.
static_assert(sizeof(registration_record) == 20);

constexpr const char* registration_extension = ".devnotify";
constexpr const char* notice_extension = ".notice";
// Paths of device interfaces are short; a longer notice file is no notice.
constexpr std::size_t largest_notice = 4096;

// One shared generator is drawn from under a lock, so calls from several threads don't race on it.
// Zero is redrawn because 0 is what register_device_notification answers on failure.
std::uint64_t fresh_id() {
  static std::mutex lock;
  static std::mt19937_64 ids{std::random_device{}()};
  std::lock_guard guard(lock);
  std::uint64_t id = 0;
  while (id == 0) id = ids();
  return id;
}

fs::path registration_file(std::uint64_t id) {
  return window_table_folder() / (std::to_string(id) + registration_extension);
}
fs::path notice_file(std::uint64_t id) { return window_table_folder() / (std::to_string(id) + notice_extension); }

// A notice's id (its lParam) names its window in the high half, so the
// notices of one window can be found (positive for every window below
// 2^31), and counts in the low half, which orders notices written within
// one tick of the file clock.
std::uint64_t notice_id(window_handle window) {
  // The low half starts from a random value and advances by one per notice, across all windows of
  // this process. Example: window 5 with counter 7 gives id 0x0000000500000007.
  static std::atomic<std::uint32_t> next{static_cast<std::uint32_t>(fresh_id())};
  return (std::uint64_t{window} << 32) | next.fetch_add(1);
}
window_handle window_of_notice(std::uint64_t id) { return static_cast<window_handle>(id >> 32); }

struct notice_on_disk {
  fs::path path;
  fs::file_time_type written;
  std::uint32_t count;
};

// Removes the notices of windows that are gone, and of each window in
// `making_room` the oldest ones until one more fits within the bound.
void sweep_notices(const std::vector<window_handle>& live, const std::vector<window_handle>& making_room) {
  // Only windows in making_room are gathered for trimming; other live windows keep all their
  // notices.
  std::map<window_handle, std::vector<notice_on_disk>> kept;
  std::error_code error;
  for (fs::directory_iterator it(window_table_folder(), error), end; !error && it != end; it.increment(error)) {
    const fs::path path = it->path();
    if (path.extension() != notice_extension) continue;
    // A stem that is not a number parses as 0, which names window 0.
    const std::uint64_t id = std::strtoull(path.stem().c_str(), nullptr, 10);
    const window_handle window = window_of_notice(id);
    std::error_code ignored;
    // A notice whose window is not among the listed ones is deleted, whether or not it was ever
    // taken.
    if (std::find(live.begin(), live.end(), window) == live.end()) {
      fs::remove(path, ignored);
      continue;
    }
    if (std::find(making_room.begin(), making_room.end(), window) != making_room.end())
      kept[window].push_back({path, fs::last_write_time(path, ignored), static_cast<std::uint32_t>(id)});
  }
  for (auto& [window, notices] : kept) {
    // A window holding fewer than notices_per_window notices already has room for one more.
    if (notices.size() < notices_per_window) continue;
    std::sort(notices.begin(), notices.end(),
              [](const notice_on_disk& a, const notice_on_disk& b) {
                // Oldest first: by write time, and within the same timestamp by the low-half
                // counter.
                return a.written != b.written ? a.written < b.written : a.count < b.count;
              });
    // Deletes the oldest until notices_per_window - 1 remain. With 64 notices only i = 0 runs,
    // leaving 63; with 70, i = 0..6 removes seven.
    for (std::size_t i = 0; i + notices_per_window <= notices.size(); ++i) {
      std::error_code ignored;
      fs::remove(notices[i].path, ignored);
    }
  }
}

// Written whole under a temporary name, so readers never see half a file.
bool write_whole(const fs::path& path, const void* bytes, std::size_t size) {
  const fs::path temporary = path.string() + ".tmp";
  {
    // The inner scope closes the stream before the rename, which moves the file into place only
    // after a successful flush.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  return !error;
}

std::vector<char> read_bounded(const fs::path& path, std::size_t largest) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes;
  char block[512];
  // read fails on a short final block but still sets gcount, so that tail is kept; the loop ends
  // once a read yields nothing.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.insert(bytes.end(), block, block + in.gcount());
    // Any file larger than largest answers empty, and every caller treats that as invalid: a
    // 21-byte registration is skipped, and an oversized notice yields no notice.
    if (bytes.size() > largest) return {};
  }
  return bytes;
}

struct registration {
  std::uint64_t id;
  registration_record record;
};

// Lists each registration file of exactly 20 bytes; the id comes from the file name, not from its
// contents.
std::vector<registration> registrations() {
  std::vector<registration> found;
  std::error_code error;
  for (fs::directory_iterator it(window_table_folder(), error), end; !error && it != end; it.increment(error)) {
    const fs::path path = it->path();
    if (path.extension() != registration_extension) continue;
    const std::vector<char> bytes = read_bounded(path, sizeof(registration_record));
    if (bytes.size() != sizeof(registration_record)) continue;
    registration r{std::strtoull(path.stem().c_str(), nullptr, 10), {}};
    std::memcpy(&r.record, bytes.data(), sizeof r.record);
    found.push_back(r);
  }
  return found;
}

// Serializes start and stop, so at most one watch is held at a time.
std::mutex broadcast_lock;
std::uint64_t broadcast_watch = 0;  // under broadcast_lock

}  // namespace

// The record is written whole under a fresh id, so registrations() never reads a partial one.
std::uint64_t register_device_notification(window_handle window, const common::guid& category) {
  if (!is_own_window(window)) return 0;
  const std::uint64_t id = fresh_id();
  const registration_record record{window, category};
  return write_whole(registration_file(id), &record, sizeof record) ? id : 0;
}

// Succeeds only when a registration file by that id existed and was removed; 0 is refused
// outright.
bool unregister_device_notification(std::uint64_t registration) {
  std::error_code error;
  return registration != 0 && fs::remove(registration_file(registration), error);
}

std::optional<device_interface_notice> take_device_interface_notice(std::int64_t lparam) {
  // Non-positive lParams are rejected, including the 0 of the general notice.
  if (lparam <= 0) return std::nullopt;
  const fs::path path = notice_file(static_cast<std::uint64_t>(lparam));
  const std::vector<char> bytes = read_bounded(path, largest_notice);
  std::error_code error;
  // The file is removed before its contents are checked, so even a malformed or oversized notice
  // is answered only once.
  fs::remove(path, error);
  // Fewer bytes than a guid, including the empty read of a missing file, means no notice. Exactly
  // a guid gives an empty path.
  if (bytes.size() < sizeof(common::guid)) return std::nullopt;
  device_interface_notice notice;
  std::memcpy(&notice.category, bytes.data(), sizeof notice.category);
  notice.path.assign(bytes.begin() + sizeof(common::guid), bytes.end());
  return notice;
}

// Each notice file is written before its message is posted, so the receiver finds it when the
// message arrives.
void broadcast_device_change(bool arrival, const common::guid& category, const std::string& path) {
  const std::vector<window_handle> live = list_windows();
  // The general notice carries lParam 0 and goes to every listed window, registered or not.
  for (window_handle window : live) post_message(window, wm_devicechange, dbt_devnodes_changed, 0);
  std::vector<registration> told;
  std::vector<window_handle> making_room;
  // A window registered more than once for the category is listed once per registration and gets
  // one notice for each.
  for (const registration& r : registrations()) {
    if (!(r.record.category == category)) continue;
    told.push_back(r);
    making_room.push_back(r.record.window);
  }
  // Pruning before writing makes room for the notice each matching window is about to receive.
  sweep_notices(live, making_room);
  const std::uint64_t kind = arrival ? dbt_devicearrival : dbt_deviceremovecomplete;
  for (const registration& r : told) {
    std::vector<char> notice(sizeof category);
    std::memcpy(notice.data(), &category, sizeof category);
    notice.insert(notice.end(), path.begin(), path.end());
    const std::uint64_t id = notice_id(r.record.window);
    if (!write_whole(notice_file(id), notice.data(), notice.size())) continue;
    // A posted message leaves the file for the receiver to take.
    if (post_message(r.record.window, wm_devicechange, kind, static_cast<std::int64_t>(id))) continue;
    std::error_code error;
    // If posting failed, the notice is removed so no file outlives a message that was never sent.
    fs::remove(notice_file(id), error);
    // Handles are never reused, so a registration whose window is gone (or
    // whose process ended) ends here; one whose queue is full stays.
    if (::user::get_last_error() == common::error_invalid_window_handle) fs::remove(registration_file(r.id), error);
  }
}

bool start_device_change_broadcast() {
  ::user::device_port* port = ::user::current_device_port();
  if (port == nullptr) return false;
  std::lock_guard guard(broadcast_lock);
  // A second start while a watch is held answers true without watching again.
  if (broadcast_watch != 0) return true;
  broadcast_watch = port->watch_interfaces([](const ::user::interface_change& change) {
    broadcast_device_change(change.arrival, change.category, change.path);
  });
  // A zero id from watch_interfaces counts as failure and leaves the broadcast unstarted.
  return broadcast_watch != 0;
}

void stop_device_change_broadcast() {
  std::lock_guard guard(broadcast_lock);
  ::user::device_port* port = ::user::current_device_port();
  if (port != nullptr && broadcast_watch != 0) port->unwatch_interfaces(broadcast_watch);
  // The id is cleared even without a port, so a later start watches afresh.
  broadcast_watch = 0;
}

}  // namespace platform::user
