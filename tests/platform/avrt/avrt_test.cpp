// The system library "Avrt.dll" as the ASIO driver's buffer-switch thread
// uses it: loaded by name from the machine's system folder, it registers
// the thread with the "Audio" task and raises it, records the calls, and
// when the system refuses to raise the thread leaves it as it was.

#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "common/file_names.h"
#include "platform/avrt/avrt.h"
#include "platform/avrt/avrt_library.h"
#include "platform/core/machine_root.h"
#include "platform/core/platform_library.h"
#include "platform/core/thread.h"
#include "platform/user/file_api.h"
#include "tests/support/child_process.h"
#include "tests/support/deliverable_library.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/scheduling_rights.h"

namespace {

namespace avrt = platform::avrt;
using yelt::test::child_process;

// The system library as a prepared machine has it: placed in the machine's
// system folder beside the platform library, as machine init places them.
class AvrtLibrary {
 public:
  AvrtLibrary() {
    const auto folder = platform::system_folder();
    std::filesystem::create_directories(folder);
    placed_ = platform::place_system_libraries(folder);
    path_ = folder / common::linux_file_name(avrt::library_name);
    library_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    characteristics = reinterpret_cast<avrt::av_set_mm_thread_characteristics_a>(
        dlsym(library_, avrt::characteristics_export));
    priority = reinterpret_cast<avrt::av_set_mm_thread_priority>(dlsym(library_, avrt::priority_export));
  }
  ~AvrtLibrary() {
    if (library_ != nullptr) dlclose(library_);
  }
  bool loaded() const { return placed_ == 0 && characteristics != nullptr && priority != nullptr; }
  const std::filesystem::path& path() const { return path_; }

  avrt::av_set_mm_thread_characteristics_a characteristics = nullptr;
  avrt::av_set_mm_thread_priority priority = nullptr;

 private:
  int placed_ = -1;
  std::filesystem::path path_;
  void* library_ = nullptr;
};

class AvrtTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.loaded()) << library_.path() << ": " << dlerror();
    avrt::clear_recorded_calls();
  }
  AvrtLibrary library_;
};

// The two calls, through the system library or straight into the platform.
struct avrt_calls {
  avrt::av_set_mm_thread_characteristics_a characteristics;
  avrt::av_set_mm_thread_priority priority;
};

void* characteristics_in_platform(const char* task, std::uint32_t* index) {
  return reinterpret_cast<void*>(std::uintptr_t{avrt::set_mm_thread_characteristics(task, index)});
}
std::int32_t priority_in_platform(void* handle, std::int32_t priority) {
  return avrt::set_mm_thread_priority(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)), priority);
}
constexpr avrt_calls platform_calls{characteristics_in_platform, priority_in_platform};

// What one registering thread saw.
struct registered_thread {
  std::uint32_t thread_id = 0;
  avrt::scheduling before, after;
  void* handle = nullptr;
  std::uint32_t task_index = 0;
  std::int32_t priority_answer = 0;
};

// Registers a fresh thread with "Audio" and priority 2, as the buffer-switch thread does.
registered_thread register_audio_thread(const avrt_calls& calls) {
  registered_thread seen;
  std::thread([&] {
    seen.thread_id = platform::current_thread_id();
    seen.before = avrt::thread_scheduling(seen.thread_id);
    seen.handle = calls.characteristics("Audio", &seen.task_index);
    seen.priority_answer = calls.priority(seen.handle, avrt::priority_critical);
    seen.after = avrt::thread_scheduling(seen.thread_id);
  }).join();
  return seen;
}

// True when b is scheduled above a.
bool raised(const avrt::scheduling& a, const avrt::scheduling& b) {
  if (b.real_time != a.real_time) return b.real_time;
  return b.real_time ? b.real_time_priority > a.real_time_priority : b.nice < a.nice;
}

TEST_F(AvrtTest, TheSystemLibraryRaisesAnAudioThreadOrLeavesItAsItWas) {
  const registered_thread seen = register_audio_thread({library_.characteristics, library_.priority});
  if (seen.handle != nullptr) {
    EXPECT_GE(seen.task_index, 1u);
    EXPECT_EQ(seen.priority_answer, 1);
    EXPECT_TRUE(raised(seen.before, seen.after));
  } else {
    EXPECT_EQ(seen.priority_answer, 0);
    EXPECT_EQ(seen.after, seen.before);
  }
}

// The system library binds to this process's platform library: its calls
// land in the one registration table and record.
TEST_F(AvrtTest, AnAudioThreadAtPriorityTwoIsRecordedThroughTheSystemLibrary) {
  const registered_thread seen = register_audio_thread({library_.characteristics, library_.priority});
  const auto calls = avrt::recorded_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, avrt::call_record::call::characteristics);
  EXPECT_EQ(calls[0].thread_id, seen.thread_id);
  EXPECT_EQ(calls[0].task, "Audio");
  EXPECT_EQ(calls[1].kind, avrt::call_record::call::priority);
  EXPECT_EQ(calls[1].thread_id, seen.thread_id);
  EXPECT_EQ(calls[1].priority, 2);
  if (calls[0].succeeded) {
    EXPECT_NE(seen.handle, nullptr);
    EXPECT_EQ(seen.task_index, calls[0].task_index);
    ASSERT_TRUE(calls[1].succeeded) << calls[1].error;
    EXPECT_EQ(calls[1].task, "Audio");
    EXPECT_TRUE(raised(seen.before, calls[0].after));
    EXPECT_TRUE(raised(calls[0].after, calls[1].after) || calls[1].after == calls[0].after);
    EXPECT_EQ(calls[1].after, seen.after);
  } else {
    // This system raises nothing: both calls fail and the thread is as it was.
    EXPECT_EQ(calls[0].error, avrt::error_privilege_not_held);
    EXPECT_EQ(calls[1].error, avrt::error_invalid_handle);
    EXPECT_EQ(seen.after, seen.before);
  }
}

TEST_F(AvrtTest, BadArgumentsFailWithTheSystemsCodes) {
  std::uint32_t fresh = 0, never_given = 999;
  struct refusal {
    const char* what;
    std::function<bool()> call;
    std::uint32_t error;
  };
  const refusal cases[] = {
      {"unknown task", [&] { return avrt::set_mm_thread_characteristics("Spreadsheet", &fresh) != 0; },
       avrt::error_invalid_task_name},
      {"task index never given", [&] { return avrt::set_mm_thread_characteristics("Audio", &never_given) != 0; },
       avrt::error_invalid_task_index},
      {"no task index", [&] { return avrt::set_mm_thread_characteristics("Audio", nullptr) != 0; },
       avrt::error_invalid_parameter},
      {"no task", [&] { return avrt::set_mm_thread_characteristics(nullptr, &fresh) != 0; },
       avrt::error_invalid_parameter},
      {"unknown handle", [&] { return avrt::set_mm_thread_priority(0x7777, 0); }, avrt::error_invalid_handle},
      {"null handle", [&] { return avrt::set_mm_thread_priority(0, 0); }, avrt::error_invalid_handle},
  };
  for (const refusal& c : cases) {
    user::set_last_error(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(user::get_last_error(), c.error) << c.what;
  }
  EXPECT_EQ(fresh, 0u);
  EXPECT_EQ(never_given, 999u);
  const auto calls = avrt::recorded_calls();
  ASSERT_EQ(calls.size(), std::size(cases));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_FALSE(calls[i].succeeded) << cases[i].what;
    EXPECT_EQ(calls[i].error, cases[i].error) << cases[i].what;
  }
}

TEST_F(AvrtTest, APriorityOutsideTheRangeIsRefused) {
  std::thread([&] {
    std::uint32_t index = 0;
    const std::uint32_t handle = avrt::set_mm_thread_characteristics("Pro Audio", &index);
    if (handle == 0) {
      EXPECT_EQ(user::get_last_error(), avrt::error_privilege_not_held);
      return;
    }
    const auto before = avrt::thread_scheduling(platform::current_thread_id());
    for (std::int32_t priority : {-3, 3}) {
      EXPECT_FALSE(avrt::set_mm_thread_priority(handle, priority)) << priority;
      EXPECT_EQ(user::get_last_error(), avrt::error_invalid_parameter) << priority;
    }
    EXPECT_EQ(avrt::thread_scheduling(platform::current_thread_id()), before);
  }).join();
}

// Real-time scheduling where this process may use it: first-in first-out
// at the task's priority; elsewhere never real time.
TEST_F(AvrtTest, WhereTheProcessMayTheThreadRunsFirstInFirstOut) {
  const registered_thread seen = register_audio_thread(platform_calls);
  if (!yelt::test::may_use_real_time()) {
    EXPECT_FALSE(seen.after.real_time);
    EXPECT_NE(seen.after.policy, SCHED_FIFO);
    return;
  }
  ASSERT_NE(seen.handle, nullptr);
  EXPECT_EQ(seen.after.policy, SCHED_FIFO);
  EXPECT_TRUE(seen.after.real_time);
  EXPECT_GT(seen.after.real_time_priority, 0);
}

// A thin library over the process's platform library, found beside it.
TEST_F(AvrtTest, TheSystemLibraryExportsItsTwoCallsAndFindsThePlatformBesideIt) {
  const auto symbols = yelt::test::exported_symbols(library_.path());
  EXPECT_TRUE(yelt::test::unexpected_exports(symbols, {avrt::characteristics_export, avrt::priority_export}).empty());
  const auto dynamic = yelt::test::read_dynamic_section(library_.path());
  EXPECT_EQ(dynamic.runpath, "$ORIGIN");
  EXPECT_NE(std::find(dynamic.needed.begin(), dynamic.needed.end(), "libyelt_platform.so"), dynamic.needed.end());
}

TEST_F(AvrtTest, ARefusalBySystemLeavesTheThreadAtItsOldPriority) {
  child_process refused([this](child_process::link&) {
    if (!yelt::test::limit_scheduling_rights(0)) return 10;
    // Through the system library: nothing handed out, nothing changed.
    const registered_thread seen = register_audio_thread({library_.characteristics, library_.priority});
    if (seen.handle != nullptr || seen.priority_answer != 0) return 1;
    if (!(seen.after == seen.before)) return 2;
    // The platform's answer and record of the refusal.
    avrt::clear_recorded_calls();
    const registered_thread direct = register_audio_thread(platform_calls);
    const auto calls = avrt::recorded_calls();
    if (direct.handle != nullptr || !(direct.after == direct.before)) return 3;
    if (calls.size() != 2 || calls[0].succeeded || calls[0].error != avrt::error_privilege_not_held) return 4;
    if (calls[1].succeeded || calls[1].error != avrt::error_invalid_handle) return 5;
    return 0;
  });
  EXPECT_EQ(refused.finish(), 0);
}

}  // namespace
