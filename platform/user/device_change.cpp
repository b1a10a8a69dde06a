#include "platform/user/device_change.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/user/device_port.h"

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
static_assert(sizeof(registration_record) == 20);

constexpr const char* registration_extension = ".devnotify";
constexpr const char* notice_extension = ".notice";
// Paths of device interfaces are short; a longer notice file is no notice.
constexpr std::size_t largest_notice = 4096;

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

// Written whole under a temporary name, so readers never see half a file.
bool write_whole(const fs::path& path, const void* bytes, std::size_t size) {
  const fs::path temporary = path.string() + ".tmp";
  {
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
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.insert(bytes.end(), block, block + in.gcount());
    if (bytes.size() > largest) return {};
  }
  return bytes;
}

struct registration {
  std::uint64_t id;
  registration_record record;
};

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

std::mutex broadcast_lock;
std::uint64_t broadcast_watch = 0;  // under broadcast_lock

}  // namespace

std::uint64_t register_device_notification(window_handle window, const common::guid& category) {
  if (!is_own_window(window)) return 0;
  const std::uint64_t id = fresh_id();
  const registration_record record{window, category};
  return write_whole(registration_file(id), &record, sizeof record) ? id : 0;
}

bool unregister_device_notification(std::uint64_t registration) {
  std::error_code error;
  return registration != 0 && fs::remove(registration_file(registration), error);
}

std::optional<device_interface_notice> take_device_interface_notice(std::int64_t lparam) {
  if (lparam <= 0) return std::nullopt;
  const fs::path path = notice_file(static_cast<std::uint64_t>(lparam));
  const std::vector<char> bytes = read_bounded(path, largest_notice);
  std::error_code error;
  fs::remove(path, error);
  if (bytes.size() < sizeof(common::guid)) return std::nullopt;
  device_interface_notice notice;
  std::memcpy(&notice.category, bytes.data(), sizeof notice.category);
  notice.path.assign(bytes.begin() + sizeof(common::guid), bytes.end());
  return notice;
}

void broadcast_device_change(bool arrival, const common::guid& category, const std::string& path) {
  for (window_handle window : list_windows()) post_message(window, wm_devicechange, dbt_devnodes_changed, 0);
  const std::uint64_t kind = arrival ? dbt_devicearrival : dbt_deviceremovecomplete;
  for (const registration& r : registrations()) {
    if (!(r.record.category == category)) continue;
    std::vector<char> notice(sizeof category);
    std::memcpy(notice.data(), &category, sizeof category);
    notice.insert(notice.end(), path.begin(), path.end());
    // Handles are never reused, so a registration whose window is gone (or
    // whose process ended) ends here.
    const std::uint64_t id = fresh_id() >> 1;  // a positive lParam
    if (!write_whole(notice_file(id), notice.data(), notice.size())) continue;
    if (!post_message(r.record.window, wm_devicechange, kind, static_cast<std::int64_t>(id))) {
      std::error_code error;
      fs::remove(notice_file(id), error);
      fs::remove(registration_file(r.id), error);
    }
  }
}

bool start_device_change_broadcast() {
  ::user::device_port* port = ::user::current_device_port();
  if (port == nullptr) return false;
  std::lock_guard guard(broadcast_lock);
  if (broadcast_watch != 0) return true;
  broadcast_watch = port->watch_interfaces([](const ::user::interface_change& change) {
    broadcast_device_change(change.arrival, change.category, change.path);
  });
  return broadcast_watch != 0;
}

void stop_device_change_broadcast() {
  std::lock_guard guard(broadcast_lock);
  ::user::device_port* port = ::user::current_device_port();
  if (port != nullptr && broadcast_watch != 0) port->unwatch_interfaces(broadcast_watch);
  broadcast_watch = 0;
}

}  // namespace platform::user
