// The system library "Avrt.dll" as the ASIO driver's buffer-switch thread
// uses it: loaded by name from the machine's system folder, it registers
// the thread with the "Audio" task and raises it, records the calls, and
// when the system refuses to raise the thread leaves it as it was.

#include <dlfcn.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "common/file_names.h"
#include "platform/avrt/avrt.h"
#include "platform/avrt/avrt_library.h"
#include "platform/core/machine_root.h"
#include "platform/core/thread.h"
#include "platform/user/file_api.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace avrt = platform::avrt;
using yelt::test::child_process;

// The built library, placed in the machine's system folder under the
// system's name, as an installed machine has it.
class AvrtLibrary {
 public:
  AvrtLibrary() {
    const auto folder = platform::system_folder();
    std::filesystem::create_directories(folder);
    path_ = folder / common::linux_file_name(avrt::library_name);
    std::filesystem::copy_file(YELT_AVRT_LIBRARY_FILE, path_, std::filesystem::copy_options::overwrite_existing);
    library_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    characteristics = reinterpret_cast<avrt::av_set_mm_thread_characteristics_a>(
        dlsym(library_, avrt::characteristics_export));
    priority = reinterpret_cast<avrt::av_set_mm_thread_priority>(dlsym(library_, avrt::priority_export));
  }
  ~AvrtLibrary() {
    if (library_ != nullptr) dlclose(library_);
  }
  bool loaded() const { return characteristics != nullptr && priority != nullptr; }

  avrt::av_set_mm_thread_characteristics_a characteristics = nullptr;
  avrt::av_set_mm_thread_priority priority = nullptr;

 private:
  std::filesystem::path path_;
  void* library_ = nullptr;
};

class AvrtTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.loaded()) << dlerror();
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

TEST_F(AvrtTest, AnAudioThreadAtPriorityTwoIsRecorded) {
  const registered_thread seen = register_audio_thread(platform_calls);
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

// Takes from this process every right to raise a thread's scheduling.
bool drop_scheduling_rights() {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_RTPRIO, &none) != 0 || setrlimit(RLIMIT_NICE, &none) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(AvrtTest, ARefusalBySystemLeavesTheThreadAtItsOldPriority) {
  child_process refused([this](child_process::link&) {
    if (!drop_scheduling_rights()) return 10;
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
