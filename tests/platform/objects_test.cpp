/*
 * Tests the named events, mutexes and semaphores that live in one table shared under the machine
 * root and are reached through per-process handles. Each test gets a fresh machine from
 * MachineTest, and the event and mutex helpers record a failed create as a test failure.
 * forked_holder runs a real child process that takes objects and keeps them until told to end, so
 * the table's handling of dead processes can be seen. simulated_process with process_scope stands
 * for other programs inside this process, and ScopedVirtualClock makes timed waits end when the
 * test advances the clock rather than on real time.
 */
#include "platform/objects/objects.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/process.h"
#include "platform/core/thread.h"
#include "platform/objects/arena.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace obj = platform::objects;
using platform::handle;
using platform::status_success;
using platform::wait_abandoned_0;
using platform::wait_signalled_0;
using platform::wait_timeout;

// The handles a test leaves open in the real process go with its machine:
// their numbers would name that test's objects in the next one when the
// whole suite runs in one process.
class Objects : public yelt::test::MachineTest {
 protected:
  void TearDown() override { platform::simulated_process::real().handles().take_all(); }
};

handle event(std::string_view name, obj::event_reset reset = obj::event_reset::manual, bool set = false) {
  handle h = 0;
  // EXPECT rather than ASSERT: a failed create is recorded, but the helper still returns, with h
  // left at 0.
  EXPECT_EQ(obj::create_event(name, reset, set, h), status_success);
  return h;
}

handle mutex(std::string_view name, bool owned = false) {
  handle h = 0;
  EXPECT_EQ(obj::create_mutex(name, owned, h), status_success);
  return h;
}

// A forked child that runs body, reports, and ends (without closing
// anything) when told to.
class forked_holder {
 public:
  // Makes two pipes and forks; the child runs body, writes one ready byte, then blocks reading
  // until end() writes. The parent blocks until the ready byte arrives, so after construction the
  // child has finished body and holds whatever it took. If a pipe cannot be made, no child is
  // forked and ready() stays false.
  explicit forked_holder(void (*body)()) {
    if (pipe(to_parent_) != 0 || pipe(to_child_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      body();
      char byte = 1;
      // _exit skips the atexit handlers and static destructors the child inherited, so nothing
      // body opened is closed on the way out; code 2 means the pipe exchange failed.
      if (write(to_parent_[1], &byte, 1) != 1 || read(to_child_[0], &byte, 1) != 1) _exit(2);
      _exit(0);
    }
    char byte = 0;
    ready_ = read(to_parent_[0], &byte, 1) == 1;
  }
  // Ends and reaps the child first, then closes all four pipe ends; an end still at -1 after a
  // failed pipe just makes close return an error that is ignored.
  ~forked_holder() {
    end();
    for (int fd : {to_parent_[0], to_parent_[1], to_child_[0], to_child_[1]}) close(fd);
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  // Lets the child end and reaps it.
  void end() {
    // Nothing to do when no child was forked (-1), the fork failed (-1), or end already ran (0).
    if (pid_ <= 0) return;
    char byte = 1;
    (void)!write(to_child_[1], &byte, 1);
    int status = 0;
    // Blocks until the child has exited, so once end returns that process is gone, which the
    // dead-process tests rely on.
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  int to_parent_[2] = {-1, -1};
  int to_child_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST_F(Objects, CreateOrOpenSharesOneObjectByNameAndTellsItExisted) {
  bool existed = true;
  handle first = 0;
  handle second = 0;
  // existed starts true to show the call writes it: the first create made the object, so it
  // answers false.
  ASSERT_EQ(obj::create_event("YELT::e_buffer_size", obj::event_reset::manual, false, first, &existed), status_success);
  EXPECT_FALSE(existed);
  // The second create's initial state is ignored: the object already exists.
  ASSERT_EQ(obj::create_event("YELT::e_buffer_size", obj::event_reset::manual, true, second, &existed), status_success);
  EXPECT_TRUE(existed);
  // Two handles to one object carry different numbers, yet a set through second is seen through
  // first.
  EXPECT_NE(first, second);
  EXPECT_EQ(obj::wait_one(first, 0), wait_timeout);
  EXPECT_EQ(obj::set_event(second), status_success);
  EXPECT_EQ(obj::wait_one(first, 0), wait_signalled_0);

  handle other = 0;
  // A name an event holds can be neither created nor opened as a mutex, and an unknown name
  // answers not found; each failure leaves other at null_handle.
  EXPECT_EQ(obj::create_mutex("YELT::e_buffer_size", false, other), platform::status_object_type_mismatch);
  EXPECT_EQ(obj::open_mutex("YELT::e_buffer_size", other), platform::status_object_type_mismatch);
  EXPECT_EQ(obj::open_event("YELT::e_sample_rate", other), platform::status_object_name_not_found);
  EXPECT_EQ(other, platform::null_handle);
}

TEST_F(Objects, NamesAreOpaqueKeysNeverPaths) {
  // Names with path pieces, both kinds of slash, non-ASCII bytes, a tab, or exactly 256 characters
  // are all accepted and can be opened again.
  const std::string names[] = {"../../escape", "serial/ABC\\123", "user text: \xC3\xA9\t*?", std::string(256, 'x')};
  for (const auto& name : names) {
    mutex(name);
    handle again = 0;
    EXPECT_EQ(obj::open_mutex(name, again), status_success) << name;
  }
  handle h = 0;
  // 257 characters or an embedded NUL is invalid, and so is opening by the empty name, which
  // create accepts as an unnamed object.
  EXPECT_EQ(obj::create_mutex(std::string(257, 'x'), false, h), platform::status_object_name_invalid);
  EXPECT_EQ(obj::create_mutex(std::string("a\0b", 3), false, h), platform::status_object_name_invalid);
  EXPECT_EQ(obj::open_mutex("", h), platform::status_object_name_invalid);
  // Nothing but the shared table appears under the root.
  size_t files = 0;
  // Exactly one entry under objects means no name became a file or folder of its own.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machine_.root() / "objects")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
  EXPECT_FALSE(std::filesystem::exists(machine_.root().parent_path() / "escape"));
}

TEST_F(Objects, ObjectVanishesWithItsLastHandleAndUnnamedOnesAreSeparate) {
  handle a = event("gone");
  handle b = 0;
  ASSERT_EQ(obj::open_event("gone", b), status_success);
  // Closing a while b stays open keeps the object, so the name still opens as c.
  EXPECT_TRUE(platform::close_handle(a));
  handle c = 0;
  EXPECT_EQ(obj::open_event("gone", c), status_success);
  EXPECT_TRUE(platform::close_handle(b));
  EXPECT_TRUE(platform::close_handle(c));
  // With b and c closed the last handle is gone and the name is free; a's old number no longer
  // names anything.
  EXPECT_EQ(obj::open_event("gone", c), platform::status_object_name_not_found);
  EXPECT_EQ(obj::set_event(a), platform::status_invalid_handle);

  // Each empty-name create makes a separate unnamed event, so setting u1 leaves u2 unset.
  handle u1 = event("");
  handle u2 = event("");
  EXPECT_EQ(obj::set_event(u1), status_success);
  EXPECT_EQ(obj::wait_one(u2, 0), wait_timeout);
}

TEST_F(Objects, HandlesBelongToTheirSimulatedProcess) {
  platform::simulated_process client("client");
  handle h = 0;
  {
    platform::process_scope scope(client);
    h = event("per-process", obj::event_reset::manual, true);
  }
  // The handle was made inside client's scope, so the same number in the real process answers
  // wait_failed.
  EXPECT_EQ(obj::wait_one(h, 0), platform::wait_failed);
  handle mine = 0;
  ASSERT_EQ(obj::open_event("per-process", mine), status_success);
  // Ending client closes its handle, while the real process's handle keeps the object and its set
  // state; the name goes only when that last handle closes.
  client.end();
  EXPECT_EQ(obj::wait_one(mine, 0), wait_signalled_0);
  platform::close_handle(mine);
  EXPECT_EQ(obj::open_event("per-process", mine), platform::status_object_name_not_found);
}

TEST_F(Objects, MutexIsRecursiveThreadOwnedAndReleasedOnlyByItsOwner) {
  handle m = mutex("YELT_PLUGINS", true);
  EXPECT_TRUE(obj::mutex_held_by_this_thread(m));
  // The owner's wait succeeds at once and adds a second level, so two releases are now needed.
  EXPECT_EQ(obj::wait_one(m, 0), wait_signalled_0);  // second level
  std::atomic<uint32_t> other_wait{0};
  std::atomic<uint32_t> other_release{0};
  std::atomic<bool> other_holds{true};
  // Another thread can neither take nor release the mutex while this thread owns it.
  std::thread([&] {
    other_wait = obj::wait_one(m, 0);
    other_release = obj::release_mutex(m);
    other_holds = obj::mutex_held_by_this_thread(m);
  }).join();
  EXPECT_EQ(other_wait, wait_timeout);
  EXPECT_EQ(other_release, platform::status_mutant_not_owned);
  EXPECT_FALSE(other_holds);
  EXPECT_EQ(obj::release_mutex(m), status_success);
  EXPECT_TRUE(obj::mutex_held_by_this_thread(m));
  EXPECT_EQ(obj::release_mutex(m), status_success);
  EXPECT_FALSE(obj::mutex_held_by_this_thread(m));
  // After two releases the level is zero, so a third release is refused.
  EXPECT_EQ(obj::release_mutex(m), platform::status_mutant_not_owned);
  // This thread takes the now free mutex and ends without releasing it.
  std::thread([&] { other_wait = obj::wait_one(m, 0); }).join();
  // Its owner thread ended: the next taker hears the mutex was abandoned, once.
  EXPECT_EQ(obj::wait_one(m, 0), wait_abandoned_0);
  EXPECT_TRUE(obj::mutex_held_by_this_thread(m));
  EXPECT_EQ(obj::release_mutex(m), status_success);
  // Abandonment is reported only once: after a release, the next take is a plain signal.
  EXPECT_EQ(obj::wait_one(m, 0), wait_signalled_0);
}

TEST_F(Objects, MutexHeldByADeadChildProcessIsHandedToTheWaiterAsAbandoned) {
  handle m = mutex("::DEVICE::RESET_MUTEX");
  forked_holder child([] {
    handle h = 0;
    if (obj::open_mutex("::DEVICE::RESET_MUTEX", h) != status_success) _exit(3);
    // The child takes the mutex and, being forked_holder's body, keeps it until end() lets it
    // exit.
    if (obj::wait_one(h, 0) != wait_signalled_0) _exit(4);
  });
  ASSERT_TRUE(child.ready());
  // The child holds it until it ends; this waiter is blocked, then handed it.
  EXPECT_EQ(obj::wait_one(m, 0), wait_timeout);
  std::atomic<uint32_t> result{0xFFFF};
  // result holds 0xFFFF until wait_one returns; the loop below ensures the thread is already
  // blocked before the child dies, so the hand-over to a waiter is what gets tested.
  std::thread waiter([&] { result = obj::wait_one(m, 5000); });
  while (obj::waiter_count(m) < 1) std::this_thread::yield();
  EXPECT_EQ(result, 0xFFFFu);
  child.end();
  waiter.join();
  EXPECT_EQ(result, wait_abandoned_0);
}

TEST_F(Objects, LastCloseDeletesTheObjectWhenTheOtherHandleWasInADeadChild) {
  handle h = event("kept-by-child");
  forked_holder child([] {
    handle mine = 0;
    if (obj::open_event("kept-by-child", mine) != status_success) _exit(3);
  });
  ASSERT_TRUE(child.ready());
  // The child's second handle was never closed; the table must drop it with the dead child, or
  // this close would not be the last.
  child.end();
  EXPECT_TRUE(platform::close_handle(h));
  EXPECT_EQ(obj::open_event("kept-by-child", h), platform::status_object_name_not_found);
}

// The child lives on, but its records now carry another start time: as if
// it had died and a new process had been given its pid.
void pretend_pid_was_reused(pid_t pid) {
  // Under the arena guard, bumps pid_start on each live reference (object_plus_one not 0) and
  // owner_start on each mutex the pid owns, so no stored pid and start pair matches the running
  // child.
  auto a = obj::arena::of_current_machine();
  obj::arena::guard g(*a);
  for (auto& r : a->table().references)
    if (r.object_plus_one != 0 && r.pid == pid) ++r.pid_start;
  for (auto& o : a->table().objects)
    if (o.kind == obj::object_kind::mutex && o.owner_pid == pid) ++o.owner_start;
}

TEST_F(Objects, AReusedPidKeepsNeitherTheDeadProcessesObjectsNorItsMutexes) {
  handle owned_elsewhere = mutex("held-by-child");
  forked_holder child([] {
    handle h = 0;
    if (obj::create_event("only-the-child-holds-it", obj::event_reset::manual, false, h) != status_success) _exit(3);
    if (obj::open_mutex("held-by-child", h) != status_success || obj::wait_one(h, 0) != wait_signalled_0) _exit(4);
  });
  ASSERT_TRUE(child.ready());
  handle probe = 0;
  ASSERT_EQ(obj::open_event("only-the-child-holds-it", probe), status_success) << "alive: its objects stay";
  EXPECT_TRUE(platform::close_handle(probe));
  EXPECT_EQ(obj::wait_one(owned_elsewhere, 0), wait_timeout);

  // After the bump, the event only the child held is gone and its mutex passes to the next waiter
  // as abandoned, though the child still runs.
  pretend_pid_was_reused(child.pid());
  EXPECT_EQ(obj::open_event("only-the-child-holds-it", probe), platform::status_object_name_not_found);
  EXPECT_EQ(obj::wait_one(owned_elsewhere, 0), wait_abandoned_0);
}

TEST_F(Objects, AFullTableAnswersInsufficientResourcesAndADeadProcessesObjectsAreReclaimed) {
  forked_holder child([] {
    // Fill the table to the brim and keep it so.
    handle h = 0;
    uint32_t status = status_success;
    // Creates unnamed events until create fails, so the table is full and stays full while the
    // child waits to be ended.
    while ((status = obj::create_event("", obj::event_reset::manual, false, h)) == status_success) {
    }
    if (status != platform::status_insufficient_resources) _exit(3);
  });
  ASSERT_TRUE(child.ready());
  handle h = 0;
  // The table is shared, so the parent is refused too.
  EXPECT_EQ(obj::create_event("", obj::event_reset::manual, false, h), platform::status_insufficient_resources);
  child.end();
  // Reaping the child frees its slots for the next create.
  EXPECT_EQ(obj::create_event("", obj::event_reset::manual, false, h), status_success);
}

TEST_F(Objects, SimulatedProcessEndAbandonsTheMutexesItsThreadsHold) {
  platform::simulated_process client("client");
  std::atomic<bool> holding{false};
  std::atomic<bool> stop{false};
  platform::thread client_thread;
  {
    platform::process_scope scope(client);
    ASSERT_TRUE(client_thread.start("client", [&] {
      mutex("held-at-end", true);
      holding = true;
      while (!stop) std::this_thread::yield();
    }));
  }
  while (!holding) std::this_thread::yield();
  handle mine = 0;
  ASSERT_EQ(obj::open_mutex("held-at-end", mine), status_success);
  EXPECT_EQ(obj::wait_one(mine, 0), wait_timeout);
  // The thread still runs, but the program it stood for has ended.
  client.end();
  EXPECT_EQ(obj::wait_one(mine, 0), wait_abandoned_0);
  stop = true;
  client_thread.wait_for_end(platform::infinite_ms);
}

TEST_F(Objects, ManualResetEventReleasesEveryWaiterPresentEvenWhenResetAtOnce) {
  handle e = event("manual");
  constexpr int waiters = 4;
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < waiters; ++i)
    threads.emplace_back([&] {
      if (obj::wait_one(e, 5000) == wait_signalled_0) ++released;
    });
  while (obj::waiter_count(e) < waiters) std::this_thread::yield();
  ASSERT_EQ(obj::set_event(e), status_success);
  ASSERT_EQ(obj::reset_event(e), status_success);
  for (auto& t : threads) t.join();
  EXPECT_EQ(released, waiters);
  EXPECT_EQ(obj::wait_one(e, 0), wait_timeout);  // a waiter arriving later is not released
}

TEST_F(Objects, AutoResetEventReleasesExactlyOneWaiterPerSet) {
  yelt::test::ScopedVirtualClock virtual_clock;
  handle e = event("auto", obj::event_reset::automatic);
  std::atomic<int> released{0};
  std::atomic<int> timed_out{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      const uint32_t r = obj::wait_one(e, 1000);
      (r == wait_signalled_0 ? released : timed_out)++;
    });
  while (obj::waiter_count(e) < 3) std::this_thread::yield();
  // Each set releases exactly one of three waiters; waiting for released to grow before the next
  // set keeps two sets from merging into one pending state. Advancing 1000 virtual ms then times
  // out the third.
  ASSERT_EQ(obj::set_event(e), status_success);
  while (released < 1) std::this_thread::yield();
  ASSERT_EQ(obj::set_event(e), status_success);
  while (released < 2) std::this_thread::yield();
  virtual_clock.advance_ms(1000);
  for (auto& t : threads) t.join();
  EXPECT_EQ(released, 2);
  EXPECT_EQ(timed_out, 1);
  // A set with nobody waiting stays until one wait takes it.
  ASSERT_EQ(obj::set_event(e), status_success);
  EXPECT_EQ(obj::wait_one(e, 0), wait_signalled_0);
  EXPECT_EQ(obj::wait_one(e, 0), wait_timeout);
}

TEST_F(Objects, GenerationWaitSeesSetsSinceTheRecordedGenerationThatAPlainWaitMisses) {
  struct generation_case {
    const char* what;
    int sets;
    bool reset_after;
    uint32_t plain;  // what a plain wait answers
  };
  const generation_case cases[] = {
      {"no set", 0, false, wait_timeout},
      {"set and left signalled", 1, false, wait_signalled_0},
      {"set and reset", 1, true, wait_timeout},
      {"set twice and reset", 2, true, wait_timeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    handle e = event("generation");
    uint32_t recorded = 0;
    // The generation is read before any set, as a baseline for wait_any_since.
    ASSERT_EQ(obj::event_generation(e, recorded), status_success);
    {
      // Another process sets it, after the generation was read but before
      // anyone waits.
      platform::simulated_process other("other");
      platform::process_scope scope(other);
      handle mine = 0;
      ASSERT_EQ(obj::open_event("generation", mine), status_success);
      // Every set bumps the generation, even when a reset follows.
      for (int i = 0; i < c.sets; ++i) obj::set_event(mine);
      if (c.reset_after) obj::reset_event(mine);
      platform::close_handle(mine);
    }
    EXPECT_EQ(obj::wait_one(e, 0), c.plain);
    const handle set[] = {e};
    uint32_t since[] = {recorded};
    EXPECT_EQ(obj::wait_any_since(set, since, 0), c.sets > 0 ? wait_signalled_0 : wait_timeout);
    // wait_any_since writes the current generation back into since: for set twice and reset it
    // answers signalled and since[0] becomes recorded + 2, where a plain wait timed out.
    EXPECT_EQ(since[0], recorded + static_cast<uint32_t>(c.sets));
    // The entry is up to date: the same sets are not seen twice.
    obj::reset_event(e);
    EXPECT_EQ(obj::wait_any_since(set, since, 0), wait_timeout);
    platform::close_handle(e);
  }
}

TEST_F(Objects, GenerationWaitBlocksUntilALaterSetAndLeavesOtherObjectsAlone) {
  yelt::test::ScopedVirtualClock virtual_clock;
  handle e = event("");
  handle stop = event("", obj::event_reset::automatic);
  uint32_t recorded = 0;
  ASSERT_EQ(obj::event_generation(e, recorded), status_success);
  const handle set[] = {e, stop};
  // 77 is an arbitrary entry for stop, which is unset; because e answered first, stop's entry
  // comes back unchanged.
  uint32_t since[] = {recorded, 77};
  std::atomic<uint32_t> result{0xFFFF};
  std::thread waiter([&] { result = obj::wait_any_since(set, since, 5000); });
  while (obj::waiter_count(e) < 1) std::this_thread::yield();
  ASSERT_EQ(obj::set_event(e), status_success);
  // The set is undone at once, but the generation moved, so the blocked waiter still answers index
  // 0.
  ASSERT_EQ(obj::reset_event(e), status_success);
  waiter.join();
  EXPECT_EQ(result, wait_signalled_0);
  EXPECT_EQ(since[0], recorded + 1);
  EXPECT_EQ(since[1], 77u);

  // An auto-reset event is counted by its state only: a set that another
  // wait took is gone.
  uint32_t stop_since[] = {0, 0};
  ASSERT_EQ(obj::event_generation(stop, stop_since[1]), status_success);
  ASSERT_EQ(obj::set_event(stop), status_success);
  ASSERT_EQ(obj::wait_one(stop, 0), wait_signalled_0);
  stop_since[0] = since[0];
  EXPECT_EQ(obj::wait_any_since(set, stop_since, 0), wait_timeout);

  uint32_t too_few[] = {since[0]};
  // A since array shorter than the handle array fails the whole wait.
  EXPECT_EQ(obj::wait_any_since(set, too_few, 0), platform::wait_failed);
  handle m = mutex("");
  uint32_t ignored = 0;
  // Generations exist for events only; a mutex is a type mismatch.
  EXPECT_EQ(obj::event_generation(m, ignored), platform::status_object_type_mismatch);
}

TEST_F(Objects, WaitAnyAnswersTheLowestReadyIndexAndTakesOnlyThatObject) {
  struct wait_case {
    const char* what;
    bool first_set;
    int32_t semaphore_count;
    bool mutex_free;
    uint32_t expected;
  };
  // expected is wait_signalled_0 plus the lowest ready index; for event and semaphore it answers 0
  // and leaves the semaphore's one unit and the free mutex untaken.
  const wait_case cases[] = {
      {"nothing ready", false, 0, false, wait_timeout},
      {"semaphore only", false, 1, false, wait_signalled_0 + 1},
      {"mutex only", false, 0, true, wait_signalled_0 + 2},
      {"event and semaphore", true, 1, true, wait_signalled_0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    handle e = event("");
    handle s = 0;
    ASSERT_EQ(obj::create_semaphore("", c.semaphore_count, 4, s), status_success);
    handle m = mutex("");
    if (c.first_set) obj::set_event(e);
    std::atomic<bool> holding{false};
    std::atomic<bool> done{false};
    std::thread owner;
    // For the not-free cases another thread takes the mutex and keeps it until done is set.
    if (!c.mutex_free) {
      owner = std::thread([&] {
        obj::wait_one(m, 0);
        holding = true;
        while (!done) std::this_thread::yield();
        obj::release_mutex(m);
      });
      while (!holding) std::this_thread::yield();
    }
    const handle set[] = {e, s, m};
    EXPECT_EQ(obj::wait_any(set, 0), c.expected);
    int32_t previous = -1;
    // Releasing one unit shows what the wait took: previous is 0 only when the semaphore answered
    // and consumed its unit, otherwise it is still the starting count.
    ASSERT_EQ(obj::release_semaphore(s, 1, &previous), status_success);
    EXPECT_EQ(previous, c.expected == wait_signalled_0 + 1 ? 0 : c.semaphore_count);
    // This thread owns the mutex only when the mutex was the one that answered.
    EXPECT_EQ(obj::mutex_held_by_this_thread(m), c.expected == wait_signalled_0 + 2);
    done = true;
    if (owner.joinable()) owner.join();
    for (handle h : set) platform::close_handle(h);
  }
}

TEST_F(Objects, SemaphoreCountsAndRefusesToPassItsMaximum) {
  handle s = 0;
  // Starting count 3 above maximum 2 is refused.
  EXPECT_EQ(obj::create_semaphore("sem", 3, 2, s), platform::status_invalid_parameter);
  ASSERT_EQ(obj::create_semaphore("sem", 1, 2, s), status_success);
  // 1 + 2 would reach 3, above 2, so the whole release is refused and the count stays 1; after the
  // release of 1 it is 2, so two waits succeed and a third times out.
  EXPECT_EQ(obj::release_semaphore(s, 2), platform::status_semaphore_limit_exceeded);
  EXPECT_EQ(obj::release_semaphore(s, 1), status_success);
  EXPECT_EQ(obj::wait_one(s, 0), wait_signalled_0);
  EXPECT_EQ(obj::wait_one(s, 0), wait_signalled_0);
  EXPECT_EQ(obj::wait_one(s, 0), wait_timeout);
  EXPECT_EQ(obj::set_event(s), platform::status_object_type_mismatch);
}

TEST_F(Objects, VirtualTimeWaitOfFiveSecondsEndsWhenTheTestAdvancesTheClock) {
  yelt::test::ScopedVirtualClock virtual_clock;
  handle m = mutex("held", true);
  std::atomic<uint32_t> result{0xFFFF};
  std::thread waiter([&] { result = obj::wait_one(m, 5000); });
  while (obj::waiter_count(m) < 1) std::this_thread::yield();
  const auto real_start = std::chrono::steady_clock::now();
  // At 4999 virtual ms the wait must still block; the 20 ms real sleep gives it time to return too
  // early, and the last 1 ms reaches exactly 5000, which ends it with wait_timeout.
  virtual_clock.advance_ms(4999);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result, 0xFFFFu);
  virtual_clock.advance_ms(1);
  waiter.join();
  EXPECT_EQ(result, wait_timeout);
  // Ended by the clock, not by five real seconds, however loaded the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::milliseconds(5000));
}

TEST(ObjectsWithoutMachine, AreRefused) {
  yelt::test::ScopedMachine machine;
  // With the variable unset the default root applies, which this fixture never set up, so creating
  // an object answers path not found.
  unsetenv("YELT_MACHINE_ROOT");
  handle h = 0;
  EXPECT_EQ(obj::create_event("x", obj::event_reset::manual, false, h), platform::status_object_path_not_found);
}

}  // namespace
