#include "platform/user/program_start.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/core/machine_root.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/stand_in_program.h"

namespace {

namespace fs = std::filesystem;
using yelt::test::install_stand_in_program;
using yelt::test::wait_for_stand_in_record;

// Keeps an inheritable descriptor open at the probe number for the test's life.
class InheritableDescriptor {
 public:
  // Opens /dev/null and duplicates it to the lowest free descriptor at or above the probe number,
  // then closes the original; the test asserts it landed exactly on that number, since a taken
  // number would push it higher.
  InheritableDescriptor() {
    int fd = open("/dev/null", O_RDONLY);
    fd_ = fcntl(fd, F_DUPFD, yelt::test::stand_in_probe_descriptor);
    close(fd);
  }
  ~InheritableDescriptor() { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class ProgramStart : public yelt::test::MachineTest {
 protected:
  fs::path record() const { return machine_.root() / "started.txt"; }
};

TEST_F(ProgramStart, StartsFromTheSystemFolderWithArgumentsTheRootAndNoDescriptors) {
  InheritableDescriptor probe;
  ASSERT_EQ(probe.fd(), yelt::test::stand_in_probe_descriptor);
  install_stand_in_program(platform::system_folder(), "tool", record());

  // The doubled and leading spaces in the arguments are expected back single-spaced in the record,
  // as args=-asio -x.
  ASSERT_TRUE(platform::user::start_system_program("tool.exe", " -asio  -x"));
  auto line = wait_for_stand_in_record(record());
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "args=-asio -x root=yes probe=closed");

  // The caller's own child is reaped at once; the program belongs to no one here.
  errno = 0;
  int status = 0;
  // With pid -1 and WNOHANG, waitpid gives -1 with ECHILD only when the caller has no child at
  // all, so an unreaped child of the start call would fail this check.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProgramStart, NeverFindsTheProgramOutsideTheSystemFolder) {
  // A program of the same name in the current folder must not run.
  const fs::path planted = machine_.root() / "host";
  install_stand_in_program(planted, "tool", record());
  // The current folder is restored right after the call, before any check runs.
  const fs::path previous = fs::current_path();
  fs::current_path(planted);
  const bool started = platform::user::start_system_program("tool.exe", "");
  fs::current_path(previous);
  EXPECT_FALSE(started);
  EXPECT_FALSE(wait_for_stand_in_record(record(), std::chrono::milliseconds(200)).has_value());
}

TEST_F(ProgramStart, RefusesMissingFilesAndNamesThatLeaveTheFolder) {
  install_stand_in_program(machine_.root() / "outside", "tool", record());
  for (const char* name : {"missing.exe", "../outside/tool.exe", "..", "", "sub/tool.exe"}) {
    EXPECT_FALSE(platform::user::start_system_program(name, "")) << name;
  }
  EXPECT_FALSE(wait_for_stand_in_record(record(), std::chrono::milliseconds(200)).has_value());
}

TEST_F(ProgramStart, AFileThatCannotBeExecutedIsAFailure) {
  const fs::path path = platform::system_folder() / "plain";
  { std::ofstream(path) << "not a program\n"; }
  // Read and write for the owner only, so the file exists but cannot be executed.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(platform::user::start_system_program("plain.exe", ""));
}

}  // namespace
