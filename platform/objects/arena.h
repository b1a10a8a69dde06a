#pragma once
// The shared-memory table behind named and unnamed objects: one file under
// the machine root, mapped by every process of the machine. A robust,
// process-shared, priority-inheriting mutex guards it. A thread that blocks on objects takes a
// waiter slot with a futex word of its own and marks itself in each
// object's waiting set; a change to an object wakes only the slots marked
// in that object's set (every one, or as many as can take the object), so
// waiters of other objects sleep on. Wakes are sent after the lock is let
// go. Clock moves wake this process's waiters so they test their deadlines.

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
// Threads blocked at once on the machine's objects, each in its own slot;
// the last slot is shared by any further ones and woken by every change.
inline constexpr uint32_t waiter_capacity = 256;
inline constexpr uint32_t shared_waiter_slot = waiter_capacity - 1;
inline constexpr uint32_t waiter_words = waiter_capacity / 64;

// What a wait reads comes first, the name last.
struct object_record {
  object_kind kind;
  uint32_t serial;      // tells a reused slot from the object a handle named
  uint32_t references;  // over all processes
  // event
  uint32_t manual_reset;
  std::atomic<uint32_t> signalled;  // changed under the lock; a wait may take a set event without it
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
  uint32_t waiters;    // threads blocked on it now, in all processes
  uint64_t waiting[waiter_words];  // their slots (the shared slot never)
  uint32_t name_length;  // 0: unnamed
  char name[max_name_bytes];
};

struct waiter_record {
  std::atomic<uint32_t> wake;  // futex word: moves with every wake sent to the slot
  std::atomic<int32_t> pid;    // 0: free; read without the lock by clock moves
  int32_t tid;
  uint32_t woken;  // a wake was sent that the waiter has not looked at yet
  uint64_t pid_start;
  std::atomic<uint32_t> sharers;  // the shared slot: waiters in it
  uint32_t unused;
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
  pthread_mutex_t lock;
  uint64_t claimed_waiters[waiter_words];
  uint64_t pending_wakes[waiter_words];  // slots to wake once the lock is let go
  std::atomic<uint64_t> wakes_sent;      // every wake of a slot, machine-wide
  waiter_record waiters[waiter_capacity];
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
    // Letting go sends the wakes that changes under the lock asked for.
    void unlock();
    void lock();

   private:
    arena& arena_;
    bool locked_ = false;
  };

  arena_layout& table() { return *layout_; }

  // Under the lock, after a change to o: wakes every thread blocked on it
  // (a manual-reset event set, the object gone), or enough of them that as
  // many are woken as there are units to take (1 for an auto-reset event
  // set or a mutex freed, the count of a semaphore); a woken waiter that
  // leaves without its unit hands it on. Waiters of other processes are
  // woken by every such change: one whose process died in its wait would
  // take a wake and never hand it on.
  void wake_all_waiters_of(object_record& o);
  void wake_waiters_for(object_record& o, uint32_t units);

  // Under the lock: a slot for the calling thread to block in (the shared
  // slot when none is free), marked in the waiting set of each object;
  // unmark_waiter and release_waiter undo it.
  uint32_t claim_waiter(int32_t pid, int32_t tid);
  void mark_waiter(uint32_t slot, object_record& o);
  void unmark_waiter(uint32_t slot, object_record& o);
  void release_waiter(uint32_t slot);
  // Under the lock: the slot's word to sleep on, read before the waiter's
  // last look at its objects and deadline; and the waiter's note that it
  // has looked since its last wake.
  uint32_t wake_word(uint32_t slot) const;
  void looked(uint32_t slot);
  // Without the lock: sleeps until the slot's word moves from seen, or the
  // real-time slice passes (never for no_time_limit).
  static constexpr std::chrono::nanoseconds no_time_limit = std::chrono::nanoseconds::max();
  void sleep_waiter(uint32_t slot, uint32_t seen, std::chrono::nanoseconds slice);
  // Wakes sent to blocked threads on this machine (lets tests see who was woken).
  uint64_t wakes_sent() const;

  // Under the lock: find, create and reference objects.
  int find(std::string_view name) const;
  int create(object_kind kind, std::string_view name);
  bool add_reference(uint32_t index, int32_t pid, uint32_t process);
  void drop_reference(uint32_t index, int32_t pid, uint32_t process, uint32_t count = 1);
  // Drops the references of dead processes, frees what they kept alive and
  // the waiter slots their threads left.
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
  void wake_slot(uint32_t slot);
  void send_wakes(const uint64_t (&slots)[waiter_words]);
  void free_waiter_slot(uint32_t slot);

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
