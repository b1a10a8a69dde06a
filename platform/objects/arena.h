#pragma once
// The shared-memory table behind named and unnamed objects: one file under
// the machine root, mapped by every process of the machine. A robust
// process-shared mutex guards it; a futex word counts state changes, so
// waiters in any process sleep on it and look again when it moves.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/core/clock.h"

namespace platform::objects {

enum class object_kind : uint32_t { none = 0, mutex = 1, event = 2, semaphore = 3 };

inline constexpr size_t max_name_bytes = 256;
inline constexpr uint32_t object_capacity = 1024;
inline constexpr uint32_t reference_capacity = 4096;

struct object_record {
  object_kind kind;
  uint32_t serial;      // tells a reused slot from the object a handle named
  uint32_t references;  // over all processes
  uint32_t name_length; // 0: unnamed
  char name[max_name_bytes];
  // event
  uint32_t manual_reset;
  uint32_t signalled;
  uint32_t set_count;  // lets waiters present at a set see it after a reset
  // semaphore
  int32_t count;
  int32_t maximum;
  // mutex
  int32_t owner_pid;  // 0: free
  int32_t owner_tid;
  uint64_t owner_start;  // the owner process's start time: a reused pid is another process
  uint32_t owner_process;
  uint32_t recursion;
  uint32_t abandoned;  // the next acquirer is told
  uint32_t waiters;    // threads waiting now (a diagnostic; a dead waiter stays counted)
};

struct reference_record {
  uint32_t object_plus_one;  // 0: free record
  int32_t pid;
  uint32_t process;  // simulated process within pid
  uint32_t count;
  uint64_t pid_start;  // pid's start time: a reused pid is another process
};

struct arena_layout {
  uint64_t magic;
  uint32_t version;
  uint32_t next_serial;
  std::atomic<uint32_t> sequence;  // futex word, moves on every change
  pthread_mutex_t lock;
  object_record objects[object_capacity];
  reference_record references[reference_capacity];
};

class arena : public clock_listener {
 public:
  // The arena of the current machine root, shared by this process's users;
  // null when no machine is set up or the file cannot be mapped.
  static std::shared_ptr<arena> of_current_machine();

  ~arena() override;
  arena(const arena&) = delete;
  arena& operator=(const arena&) = delete;

  // Holds the table lock; repairs the lock when its holder died.
  class guard {
   public:
    explicit guard(arena& a);
    ~guard();
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;
    void unlock();
    void lock();

   private:
    arena& arena_;
    bool locked_ = false;
  };

  arena_layout& table() { return *layout_; }

  // Wakes every waiter in every process (after a change made under the lock).
  void changed();
  // Without the lock: sleeps until the change count moves from seen, or the
  // real-time slice passes.
  void wait_for_change(uint32_t seen, std::chrono::nanoseconds slice);

  // Under the lock: find, create and reference objects.
  int find(std::string_view name) const;
  int create(object_kind kind, std::string_view name);
  bool add_reference(uint32_t index, int32_t pid, uint32_t process);
  void drop_reference(uint32_t index, int32_t pid, uint32_t process, uint32_t count = 1);
  // Drops the references of dead processes and frees what they kept alive.
  void sweep_dead_processes();
  // Frees a mutex whose owning thread is gone and marks it abandoned.
  void check_owner(object_record& mutex);
  // Abandons the mutexes held by threads acting for a simulated process.
  void abandon_mutexes_of(int32_t pid, uint32_t process);

  void on_time_changed(int64_t now) override;

 private:
  arena(arena_layout* layout, size_t size);
  static std::shared_ptr<arena> open(const std::filesystem::path& file);
  void abandon(object_record& mutex);

  arena_layout* layout_;
  size_t size_;
};

// A process's start time (clock ticks since boot), 0 when it is gone; this
// process's own, read once.
uint64_t process_start_time(int32_t pid);
uint64_t own_start_time();
// Alive, and (for a start time other than 0) still the process that began then.
bool process_alive(int32_t pid, uint64_t start_time = 0);
bool thread_alive(int32_t pid, int32_t tid, uint64_t start_time = 0);

}  // namespace platform::objects
