/*
 * Maps the machine's object table from a shared file and keeps it consistent across processes. The
 * first opener sizes and initialises the file under an exclusive flock; later openers only check
 * its size, magic and version. The guard holds the table's robust mutex, and on unlock it copies
 * and clears the pending wake bits before letting go, then sends futex wakes. Objects live in
 * fixed slots found by name and stamped with a fresh serial. Per-process reference counts free a
 * slot after waking its waiters. Liveness checks read /proc start times, so sweeps can drop what
 * dead processes left and abandon mutexes whose owners are gone.
 */
#include "platform/objects/arena.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/machine_root.h"

namespace platform::objects {
namespace {

constexpr uint64_t arena_magic = 0x59454c544f424a31;  // "YELTOBJ1"
// open refuses a file whose stored version differs, just as it refuses one whose size is not
// sizeof(arena_layout).
constexpr uint32_t arena_version = 3;

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

bool init_layout(arena_layout* layout) {
  // Zeroing leaves every object kind none, every reference record free and no waiter slot claimed
  // before the mutex is built.
  std::memset(static_cast<void*>(layout), 0, sizeof(arena_layout));
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  // Robust: when a holder dies, the next locker gets EOWNERDEAD instead of blocking forever;
  // guard::lock handles that case.
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  // Real-time threads (the kernel's workers setting a client's event, a
  // host's buffer thread) take it beside ordinary ones of every process.
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  const bool ok = pthread_mutex_init(&layout->lock, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (!ok) return false;
  layout->version = arena_version;
  // Serials start at 1, and create skips 0 on wrap, so a live object's serial is never 0.
  layout->next_serial = 1;
  // Others read the table only after taking the file lock we hold.
  layout->magic = arena_magic;
  return true;
}

int32_t self_pid() { return static_cast<int32_t>(getpid()); }

}  // namespace

namespace {

// The state letter and start time of /proc/<pid>/stat; false when it cannot be read.
bool read_stat(int32_t pid, char& state, uint64_t& start_time) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char buffer[1024];
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  // The name may hold anything; the fields follow its last ')'.
  const char* paren = std::strrchr(buffer, ')');
  // paren[2] is the state letter after ") "; both characters must be present.
  if (paren == nullptr || paren[1] == '\0' || paren[2] == '\0') return false;
  state = paren[2];
  // The loop steps over 19 spaces, moving from field 3 to field 22, the start time; too few fields
  // leave start_time 0 while still returning true.
  const char* field = paren + 2;  // field 3
  for (int i = 3; i < 22 && field != nullptr; ++i) {
    field = std::strchr(field, ' ');
    if (field != nullptr) ++field;
  }
  start_time = field == nullptr ? 0 : std::strtoull(field, nullptr, 10);
  return true;
}

}  // namespace

uint64_t process_start_time(int32_t pid) {
  char state = 0;
  uint64_t start = 0;
  // A zombie or dead state reads as gone, the same as an unreadable entry.
  if (pid <= 0 || !read_stat(pid, state, start) || state == 'Z' || state == 'X') return 0;
  return start;
}

uint64_t own_start_time() {
  // Read again in a forked child, which has a start of its own.
  static std::atomic<int32_t> read_for{0};
  static std::atomic<uint64_t> start{0};
  const int32_t self = self_pid();
  // The cache is keyed by pid: after fork, self no longer equals read_for, so the start time is
  // read again.
  if (read_for.load() != self) {
    start.store(process_start_time(self));
    read_for.store(self);
  }
  return start.load();
}

bool process_alive(int32_t pid, uint64_t start_time) {
  if (pid <= 0) return false;
  // Signal 0 only probes; other errors such as EPERM still mean the pid exists, so the check goes
  // on.
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  char state = 0;
  uint64_t start = 0;
  if (!read_stat(pid, state, start)) return start_time == 0;  // no /proc: trust kill()
  // A child that ended but was not reaped yet is dead for us.
  if (state == 'Z' || state == 'X') return false;
  // A start_time of 0 accepts any process with this pid; otherwise a reused pid with a different
  // start reads as dead.
  return start_time == 0 || start == start_time;
}

bool thread_alive(int32_t pid, int32_t tid, uint64_t start_time) {
  // The process check is skipped for our own pid; tgkill with signal 0 probes the thread within
  // that group, and only ESRCH counts as gone.
  if (pid != self_pid() && !process_alive(pid, start_time)) return false;
  return !(syscall(SYS_tgkill, pid, tid, 0) != 0 && errno == ESRCH);
}

// Registered so clock moves reach on_time_changed; the destructor unregisters before unmapping.
arena::arena(arena_layout* layout, size_t size) : layout_(layout), size_(size) { the_clock().add_listener(this); }

arena::~arena() {
  the_clock().remove_listener(this);
  munmap(layout_, size_);
}

std::shared_ptr<arena> arena::open(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  const size_t size = sizeof(arena_layout);
  // The first process sizes and initialises the table under the file lock.
  if (flock(fd, LOCK_EX) != 0) {
    close(fd);
    return nullptr;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  // Freshness is decided by size 0 while the file lock is held, so exactly one opener initialises.
  const bool fresh = ok && st.st_size == 0;
  if (fresh) ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  else if (ok) ok = static_cast<size_t>(st.st_size) == size;
  void* mapped = ok ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  auto* layout = mapped == MAP_FAILED ? nullptr : static_cast<arena_layout*>(mapped);
  if (layout != nullptr) {
    if (fresh) ok = init_layout(layout);
    else ok = layout->magic == arena_magic && layout->version == arena_version;
  }
  // The mapping stays valid after the descriptor is closed.
  flock(fd, LOCK_UN);
  close(fd);
  if (layout == nullptr) return nullptr;
  if (!ok) {
    munmap(layout, size);
    return nullptr;
  }
  return std::shared_ptr<arena>(new arena(layout, size));
}

std::shared_ptr<arena> arena::of_current_machine() {
  static std::mutex mutex;
  // Weak entries let the arena unmap when its last user drops it; a later call maps it again.
  static std::map<std::filesystem::path, std::weak_ptr<arena>> open_arenas;
  if (!machine_is_set_up()) return nullptr;
  const auto folder = machine_path("objects");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto file = folder / "arena";
  std::lock_guard lock(mutex);
  // The static mutex is held while opening, so two threads never map the same file twice; a failed
  // open stores null and the next call retries.
  if (auto existing = open_arenas[file].lock()) return existing;
  auto opened = open(file);
  open_arenas[file] = opened;
  return opened;
}

arena::guard::guard(arena& a) : arena_(a) { lock(); }

arena::guard::~guard() {
  if (locked_) unlock();
}

void arena::guard::lock() {
  const int rc = pthread_mutex_lock(&arena_.layout_->lock);
  // Without marking it consistent, unlocking would leave the mutex unrecoverable for every
  // process.
  if (rc == EOWNERDEAD) {
    // A process died inside the table; its half-made change stays, the
    // lock is usable again.
    pthread_mutex_consistent(&arena_.layout_->lock);
  }
  locked_ = true;
}

void arena::guard::unlock() {
  // A woken thread would only block on the lock we still held.
  uint64_t wakes[waiter_words];
  // The copy and clear happen while the lock is still held, so wakes requested by the next holder
  // are neither lost nor sent twice.
  std::memcpy(wakes, arena_.layout_->pending_wakes, sizeof wakes);
  std::memset(arena_.layout_->pending_wakes, 0, sizeof wakes);
  pthread_mutex_unlock(&arena_.layout_->lock);
  locked_ = false;
  arena_.send_wakes(wakes);
}

int arena::find(std::string_view name) const {
  // An empty name never matches, so unnamed objects (name_length 0) are never found.
  if (name.empty()) return -1;
  for (uint32_t i = 0; i < object_capacity; ++i) {
    const object_record& o = layout_->objects[i];
    if (o.kind != object_kind::none && o.name_length == name.size() &&
        std::memcmp(o.name, name.data(), name.size()) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

int arena::create(object_kind kind, std::string_view name) {
  // A name of exactly max_name_bytes fits, because names are stored by length with no terminator.
  if (name.size() > max_name_bytes) return -1;
  for (uint32_t i = 0; i < object_capacity; ++i) {
    object_record& o = layout_->objects[i];
    if (o.kind != object_kind::none) continue;
    // Zeroing drops the previous occupant's state; the new serial makes handles to that occupant
    // see a different object.
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    o.kind = kind;
    o.serial = layout_->next_serial++;
    // Example: after serial 0xFFFFFFFF, next_serial wraps to 0 and is set back to 1.
    if (layout_->next_serial == 0) layout_->next_serial = 1;
    o.name_length = static_cast<uint32_t>(name.size());
    std::memcpy(o.name, name.data(), name.size());
    return static_cast<int>(i);
  }
  return -1;
}

bool arena::add_reference(uint32_t index, int32_t pid, uint32_t process) {
  reference_record* free_record = nullptr;
  for (auto& r : layout_->references) {
    // One record per object, pid and simulated process carries a count; each repeat open raises
    // both it and the object's total.
    if (r.object_plus_one == index + 1 && r.pid == pid && r.process == process) {
      ++r.count;
      ++layout_->objects[index].references;
      return true;
    }
    if (r.object_plus_one == 0 && free_record == nullptr) free_record = &r;
  }
  // With no matching record and no free one, the call fails and the object's total is unchanged.
  if (free_record == nullptr) return false;
  *free_record = reference_record{index + 1, pid, process, 1, pid == self_pid() ? own_start_time() : process_start_time(pid)};
  ++layout_->objects[index].references;
  return true;
}

void arena::drop_reference(uint32_t index, int32_t pid, uint32_t process, uint32_t count) {
  for (auto& r : layout_->references) {
    if (r.object_plus_one != index + 1 || r.pid != pid || r.process != process) continue;
    // Example: dropping 5 from a record holding 2 drops 2 and frees the record; the object's total
    // is clamped the same way.
    const uint32_t dropped = std::min(count, r.count);
    r.count -= dropped;
    if (r.count == 0) r = reference_record{};
    object_record& o = layout_->objects[index];
    o.references -= std::min(dropped, o.references);
    if (o.references == 0) {
      // The last handle is gone: the name is free again and waiters must
      // not see the slot as their object.
      wake_all_waiters_of(o);
      std::memset(static_cast<void*>(&o), 0, sizeof o);
    }
    return;
  }
}

void arena::sweep_dead_processes() {
  const int32_t self = self_pid();
  struct checked_process {
    int32_t pid;
    uint64_t start;
    bool alive;
  };
  std::vector<checked_process> checked;
  // Results are cached per pid and start, so a dead process holding many records costs one /proc
  // read.
  auto alive = [&](int32_t pid, uint64_t start) {
    for (const checked_process& c : checked)
      if (c.pid == pid && c.start == start) return c.alive;
    const bool a = process_alive(pid, start);
    checked.push_back({pid, start, a});
    return a;
  };
  for (auto& r : layout_->references) {
    // Our own pid is never swept; dropping the whole dead count frees the record and, if it was
    // the last, the object.
    if (r.object_plus_one == 0 || r.pid == self || alive(r.pid, r.pid_start)) continue;
    const reference_record dead = r;
    drop_reference(dead.object_plus_one - 1, dead.pid, dead.process, dead.count);
  }
  // The shared slot has no single owner pid and is skipped; only its sharer count tracks it.
  for (uint32_t slot = 0; slot < shared_waiter_slot; ++slot) {
    if ((layout_->claimed_waiters[slot / 64] >> (slot % 64) & 1) == 0) continue;
    const waiter_record& w = layout_->waiters[slot];
    const int32_t pid = w.pid.load();
    if (pid != self && !alive(pid, w.pid_start)) free_waiter_slot(slot);
  }
}

void arena::check_owner(object_record& mutex) {
  if (mutex.kind != object_kind::mutex || mutex.owner_pid == 0) return;
  // A live owner thread in a process with the recorded start keeps the mutex.
  if (thread_alive(mutex.owner_pid, mutex.owner_tid, mutex.owner_start)) return;
  abandon(mutex);
}

void arena::abandon(object_record& mutex) {
  mutex.owner_pid = 0;
  mutex.owner_tid = 0;
  mutex.owner_start = 0;
  mutex.owner_process = 0;
  mutex.recursion = 0;
  mutex.abandoned = 1;
  // One unit is woken, because exactly one thread can now take the freed mutex.
  wake_waiters_for(mutex, 1);
}

void arena::abandon_mutexes_of(int32_t pid, uint32_t process) {
  for (auto& o : layout_->objects) {
    // Both pid and simulated process must match, so other simulated processes in the same pid keep
    // their mutexes.
    if (o.kind == object_kind::mutex && o.owner_pid == pid && o.owner_process == process) abandon(o);
  }
}

}  // namespace platform::objects
