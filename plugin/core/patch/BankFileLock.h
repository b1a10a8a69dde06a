// An advisory lock on a bank file, held while one writer reads it again and
// replaces it, so that instances and processes storing into one bank take
// turns. Since a save replaces the file by a new one, the lock is taken on
// the file the path names at the moment it is held.
#pragma once

#include <sys/stat.h>

#include <juce_core/juce_core.h>

class BankFileLock {
public:
  // Blocks until the file is locked; not held when the file does not exist.
  explicit BankFileLock(const juce::File& file);
  ~BankFileLock();
  BankFileLock(const BankFileLock&) = delete;
  BankFileLock& operator=(const BankFileLock&) = delete;

  bool held() const { return fd >= 0; }

private:
  int fd = -1;
};

// What tells a bank file's versions apart: a save makes a new file.
struct BankFileStamp {
  ino_t inode = 0;
  off_t size = -1;
  std::int64_t modifiedNs = 0;
  bool operator==(const BankFileStamp&) const = default;
};
BankFileStamp stampOf(const juce::File& file);
