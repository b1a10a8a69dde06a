/*
 * Tests common::replace_file_safely and common::copy_file_safely in a temporary machine folder.
 * Content and permission bits must survive a replacement, a missing target is created, and a
 * failure at any one system step leaves the old file and no extra directory entry. scripted_io
 * wraps the real file_io and fails or shortens a chosen call, so the test can check that each
 * step's error code comes back unchanged. files_in counts the folder's entries before and after a
 * call to show that no temporary file was left behind.
 */
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/safe_replace.h"
#include "tests/support/machine_fixture.h"

namespace {

// Reads the whole file in binary mode, so the comparisons below are byte for byte.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Counts entries one level deep only. The tests compare a count taken before a call with one taken
// after.
std::size_t files_in(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

enum class step { none, open, write, sync, close, rename };

// Real file operations that fail at one chosen step, and may write in small
// pieces and be interrupted, as a full disk or a signal would make them.
class scripted_io : public common::file_io {
 public:
  // Names the step that fails. With none, every call runs for real.
  step failing = step::none;
  // The errno each scripted failure sets. The function under test is expected to return this same
  // code.
  int error = EIO;
  std::size_t max_piece = 0;  // 0: no limit
  bool interrupt_first_write = false;

  int open_new(const char* path, int mode) override {
    return fail_at(step::open) ? -1 : file_io::open_new(path, mode);
  }
  // An interrupted first call answers EINTR once and clears its flag, so the caller's retry goes
  // through. When the write step is failing, the first call is cut to 3 bytes so part of the data
  // lands. Every later call then fails with error, or returns 0 with errno 0 when error is 0,
  // which models a write that makes no progress.
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (interrupt_first_write) {
      interrupt_first_write = false;
      errno = EINTR;
      return -1;
    }
    if (failing == step::write && written_ > 0) {
      errno = error;
      return error != 0 ? -1 : 0;
    }
    if (failing == step::write) size = std::min<std::size_t>(size, 3);  // a first piece lands
    // Applied after the 3-byte cap. Both caps only shorten a write, so the caller must loop to
    // write everything.
    if (max_piece != 0) size = std::min(size, max_piece);
    const ssize_t n = file_io::write(fd, data, size);
    // Grows only on real progress. This is what lets a failing write step pass its first piece
    // through before it fails.
    if (n > 0) written_ += static_cast<std::size_t>(n);
    return n;
  }
  int sync(int fd) override { return fail_at(step::sync) ? -1 : file_io::sync(fd); }
  // The real close runs before the scripted failure is reported, so the descriptor is released
  // either way.
  int close(int fd) override {
    const int result = file_io::close(fd);
    return fail_at(step::close) ? -1 : result;
  }
  int rename(const char* from, const char* to) override {
    return fail_at(step::rename) ? -1 : file_io::rename(from, to);
  }

 private:
  // Sets errno whenever it reports a failure, so the scripted error is the one errno carries back
  // to the caller.
  bool fail_at(step s) {
    if (failing != s) return false;
    errno = error;
    return true;
  }
  std::size_t written_ = 0;
};

class SafeReplace : public yelt::test::MachineTest {
 protected:
  std::filesystem::path folder() const { return machine_.root(); }
  std::filesystem::path target() const { return folder() / "Bank01.qvb"; }
};

TEST_F(SafeReplace, ReplacesContentAndKeepsPermissions) {
  // The old content is longer than the new, so reading back exactly "new" shows that no tail of
  // the old content remains.
  write_file(target(), "old contents that are longer");
  ::chmod(target().c_str(), 0640);
  EXPECT_EQ(common::replace_file_safely(target(), std::string_view("new")), 0);
  EXPECT_EQ(read_file(target()), "new");
  struct stat info {};
  ASSERT_EQ(::stat(target().c_str(), &info), 0);
  // The 07777 mask also compares the setuid, setgid and sticky bits, not only the 0640 permission
  // bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  const std::size_t before = files_in(folder());
  // Empty content still leaves a file. Comparing with the count taken after the first replacement
  // shows that no temporary stayed.
  EXPECT_EQ(common::replace_file_safely(target(), std::string_view("")), 0);
  EXPECT_EQ(read_file(target()), "");
  EXPECT_EQ(files_in(folder()), before);
}

TEST_F(SafeReplace, CreatesAMissingFile) {
  EXPECT_EQ(common::replace_file_safely(target(), std::string_view("fresh")), 0);
  EXPECT_EQ(read_file(target()), "fresh");
}

TEST_F(SafeReplace, AFailedStepLeavesTheOldFileAndNoTemporary) {
  struct row {
    step failing;
    int error;
  };
  // Each row pairs a step with its own errno, so the returned code shows which step's error came
  // through.
  for (const row r : {row{step::open, EACCES}, row{step::write, ENOSPC}, row{step::sync, EIO},
                      row{step::close, EDQUOT}, row{step::rename, EXDEV}}) {
    // Prints the step's enumerator value: 1 for open through 5 for rename.
    SCOPED_TRACE(static_cast<int>(r.failing));
    write_file(target(), "old");
    const std::size_t before = files_in(folder());
    scripted_io io;
    io.failing = r.failing;
    io.error = r.error;
    // 1000 bytes is more than the 3-byte first piece, so the write row always reaches a failing
    // second call.
    const std::string data(1000, 'n');
    EXPECT_EQ(common::replace_file_safely(target(), data.data(), data.size(), io), r.error);
    EXPECT_EQ(read_file(target()), "old");
    // An unchanged count means that any temporary made before the failing step was removed again.
    EXPECT_EQ(files_in(folder()), before);
  }
}

TEST_F(SafeReplace, WriteThatMakesNoProgressIsAFailure) {
  write_file(target(), "old");
  scripted_io io;
  io.failing = step::write;
  io.error = 0;  // a write answering 0 bytes without an error
  // Every write after the first 3-byte piece answers 0 without an error, so the call can only
  // finish by reporting failure.
  EXPECT_NE(common::replace_file_safely(target(), std::string_view("abcdefgh").data(), 8, io), 0);
  EXPECT_EQ(read_file(target()), "old");
}

TEST_F(SafeReplace, ShortAndInterruptedWritesAreCompleted) {
  write_file(target(), "old");
  scripted_io io;
  // 500 bytes in pieces of at most 7 take 72 writes (71 of 7 bytes and one of 3) after the single
  // interrupted attempt.
  io.max_piece = 7;
  io.interrupt_first_write = true;
  std::string data;
  // The pattern cycles through the alphabet, so a piece that is written twice or skipped changes
  // the content read back.
  for (int i = 0; i < 500; ++i) data += static_cast<char>('a' + i % 26);
  EXPECT_EQ(common::replace_file_safely(target(), data.data(), data.size(), io), 0);
  EXPECT_EQ(read_file(target()), data);
}

TEST_F(SafeReplace, MissingFolderFailsWithoutCreatingAnything) {
  // The target's folder does not exist. The call must return ENOENT without creating that folder
  // on the way.
  EXPECT_EQ(common::replace_file_safely(folder() / "absent" / "x.xml", std::string_view("x")), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(folder() / "absent"));
}

// A copy larger than the blocks it is read in, over an older file: whole,
// with the source's permission bits; a source that cannot be read leaves the
// target as it was.
TEST_F(SafeReplace, CopyReplacesTheTargetWithTheWholeSourceAndItsPermissions) {
  const auto source = folder() / "program";
  std::string data;
  // The data is 3 MiB plus 17 bytes. The pattern repeats every 251 bytes and so never lines up
  // with a power-of-two block size, which makes a block written at the wrong offset show up.
  for (int i = 0; i < 3 * (1 << 20) + 17; ++i) data += static_cast<char>(i * 7 % 251);
  write_file(source, data);
  ::chmod(source.c_str(), 0755);
  write_file(target(), "old");
  ::chmod(target().c_str(), 0600);
  const std::size_t before = files_in(folder());
  EXPECT_EQ(common::copy_file_safely(source, target()), 0);
  EXPECT_EQ(read_file(target()), data);
  struct stat info {};
  ASSERT_EQ(::stat(target().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // Source and target both existed before the copy, so an unchanged count means no temporary
  // remains.
  EXPECT_EQ(files_in(folder()), before);

  write_file(target(), "old");
  // A missing source gives ENOENT and a directory as the source gives EISDIR. In both cases the
  // old target stays as it was.
  EXPECT_EQ(common::copy_file_safely(folder() / "absent", target()), ENOENT);
  EXPECT_EQ(common::copy_file_safely(folder(), target()), EISDIR);
  EXPECT_EQ(read_file(target()), "old");
  EXPECT_EQ(files_in(folder()), before);
}

}  // namespace
