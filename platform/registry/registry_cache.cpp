#include "platform/registry/registry_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "platform/registry/registry_file.h"

namespace platform::registry {
namespace {

// The change generation: eight bytes at the start of the lock file, mapped
// shared, so a check costs one load.
class generation_counter {
 public:
  ~generation_counter() { unmap(); }

  // Maps the counter of the lock file beside the registry file (again when
  // that file was replaced); without it the counter reads 0 and the file's
  // identity alone tells versions apart.
  void attach(const std::filesystem::path& lock_path) {
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return unmap();
    struct stat info {};
    if (::fstat(fd, &info) == 0 && counter_ != nullptr && info.st_dev == device_ && info.st_ino == inode_) {
      ::close(fd);
      return;
    }
    unmap();
    if (::fstat(fd, &info) == 0 && (info.st_size >= 8 || ::ftruncate(fd, 8) == 0)) {
      void* mapped = ::mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (mapped != MAP_FAILED) {
        counter_ = static_cast<std::uint64_t*>(mapped);
        device_ = info.st_dev;
        inode_ = info.st_ino;
      }
    }
    ::close(fd);
  }

  std::uint64_t value() const {
    return counter_ == nullptr ? 0 : std::atomic_ref<std::uint64_t>(*counter_).load(std::memory_order_acquire);
  }
  void raise() {
    if (counter_ != nullptr) std::atomic_ref<std::uint64_t>(*counter_).fetch_add(1, std::memory_order_acq_rel);
  }

 private:
  void unmap() {
    if (counter_ != nullptr) ::munmap(counter_, 8);
    counter_ = nullptr;
  }

  std::uint64_t* counter_ = nullptr;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

struct file_version {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t generation = 0;
  bool operator==(const file_version&) const = default;
};

registry_key& child_or_new(registry_tree& tree, registry_key& parent, std::u16string_view name) {
  if (auto* existing = parent.find_subkey(name)) return *existing;
  return tree.add_subkey(parent, name);
}

// The hives and the keys behind the predefined handles always exist; when
// the file lacks them they are made in memory (and saved with the next write).
void add_predefined_keys(registry_tree& tree) {
  auto& machine = child_or_new(tree, tree.root, machine_hive_name);
  auto& user = child_or_new(tree, tree.root, user_hive_name);
  child_or_new(tree, user, current_user_name);
  child_or_new(tree, child_or_new(tree, machine, u"SOFTWARE"), u"Classes");
}

std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

class registry_cache {
 public:
  result read(const std::function<result(registry_tree&)>& operation) {
    const auto path = registry_file_path();
    if (path.empty()) return result::io_failed;
    {
      std::shared_lock shared(mutex_);
      if (fresh(path)) return operation(tree_);
    }
    std::unique_lock alone(mutex_);
    if (!fresh(path))
      if (auto r = reload(path); r != result::ok) return r;
    return operation(tree_);
  }

  result change(const std::function<result(registry_tree&, bool&)>& operation) {
    registry_lock writer;
    if (!writer.held()) return result::io_failed;
    const auto path = registry_file_path();
    if (path.empty()) return result::io_failed;
    std::unique_lock alone(mutex_);
    if (!fresh(path))
      if (auto r = reload(path); r != result::ok) return r;
    bool changed = false;
    const result r = operation(tree_, changed);
    if (!changed) return r;
    if (r != result::ok) {
      drop();
      return r;
    }
    if (replace_registry_file(serialize_tree(tree_)) != file_result::ok) {
      drop();
      return result::io_failed;
    }
    generation_.raise();
    if (!probe(path, version_)) drop();
    return result::ok;
  }

 private:
  bool probe(const std::filesystem::path& path, std::optional<file_version>& version) const {
    file_version now;
    now.generation = generation_.value();
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      now.exists = true;
      now.device = info.st_dev;
      now.inode = info.st_ino;
      now.size = info.st_size;
      now.modified_ns = nanoseconds(info.st_mtim);
      now.changed_ns = nanoseconds(info.st_ctim);
    } else if (errno != ENOENT) {
      return false;
    }
    version = now;
    return true;
  }

  bool fresh(const std::filesystem::path& path) const {
    if (!version_ || path != path_) return false;
    std::optional<file_version> now;
    return probe(path, now) && *now == *version_;
  }

  // Parses the file as it is now. The version is taken before the read: a
  // write in between makes the next check parse once more, never miss it.
  result reload(const std::filesystem::path& path) {
    drop();
    generation_.attach(path.parent_path() / registry_lock_file_name);
    std::optional<file_version> version;
    if (!probe(path, version)) return result::io_failed;
    std::vector<std::uint8_t> bytes;
    switch (read_registry_file(bytes)) {
      case file_result::failed: return result::io_failed;
      case file_result::missing: tree_ = registry_tree{}; break;
      case file_result::ok:
        if (!parse_tree(bytes.data(), bytes.size(), tree_)) return result::corrupt;
        break;
    }
    add_predefined_keys(tree_);
    path_ = path;
    version_ = version;
    return result::ok;
  }

  void drop() {
    version_.reset();
    tree_ = registry_tree{};
  }

  std::shared_mutex mutex_;
  std::filesystem::path path_;  // the file the tree was read from
  std::optional<file_version> version_;  // empty while there is no valid tree
  registry_tree tree_;
  generation_counter generation_;
};

registry_cache& cache() {
  static registry_cache* instance = new registry_cache;  // used until the process ends
  return *instance;
}

}  // namespace

result read_registry(const std::function<result(registry_tree&)>& read) { return cache().read(read); }

result change_registry(const std::function<result(registry_tree&, bool&)>& change) { return cache().change(change); }

}  // namespace platform::registry
