/*
 * Takes an exclusive flock on a bank file, retrying until the locked descriptor names the same
 * inode and device as the path does now, and reads a file's stamp with stat.
 */
#include "plugin/core/patch/BankFileLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

BankFileLock::BankFileLock(const juce::File& file) {
  const std::string path = file.getFullPathName().toStdString();
  for (;;) {
    const int candidate = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // An unopenable or missing file leaves fd at -1, so held() is false.
    if (candidate < 0) return;
    int locked = -1;
    // Only an interruption is retried; any other flock failure gives up unlocked.
    do locked = ::flock(candidate, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      ::close(candidate);
      return;
    }
    {
      // The holder before us may have replaced the file: lock the one the
      // path names now.
      struct stat locked {}, named {};
      if (::fstat(candidate, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_ino == named.st_ino &&
          locked.st_dev == named.st_dev) {
        // The descriptor, and with it the lock, is kept until the destructor.
        fd = candidate;
        return;
      }
    }
    ::close(candidate);
  }
}

BankFileLock::~BankFileLock() {
  if (fd >= 0) ::close(fd);  // closing drops the lock
}

BankFileStamp stampOf(const juce::File& file) {
  struct stat info {};
  if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0) return {};
  // The time is in nanoseconds, e.g. 2 s and 5 ns give 2000000005. A stat failure gives the
  // default stamp (inode 0, size -1).
  return {info.st_ino, info.st_size, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}
